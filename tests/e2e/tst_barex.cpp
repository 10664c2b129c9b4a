#include "hallprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <functional>

// The hall as it runs on a kiosk or hall computer: the real Ondrell, Pellow and two
// Corvin processes on an X server without a window manager (Xvfb), driven with xdotool
// as a customer and a clerk would, checked in the database, the ticket PDF, the LED
// frames and the announcement log. HQ_SCREENSHOT_DIR=DIR keeps screenshots of the screen.
class TestBareX : public QObject {
    Q_OBJECT

    QProcess m_xvfb;
    QString m_display;
    QString m_xdotool;
    QRect m_screen{0, 0, 1280, 800};

    // Waits for a condition, checking every 100 ms; false when time ran out.
    static bool waitFor(const std::function<bool()> &condition, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(100);
        }
        return true;
    }

    QProcessEnvironment displayEnv(const HallProcesses &hall) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HALLQUEUE_REGISTRY"), hall.dir.filePath(QStringLiteral("registry.ini")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), hall.dir.path());
        return env;
    }

    QString xdotool(const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(m_xdotool, args);
        if (!p.waitForFinished(10000))
            p.kill();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The first visible window whose title matches; empty when there is none (yet).
    QString window(const QString &titlePattern) const
    {
        return xdotool(
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern})
            .section(QLatin1Char('\n'), 0, 0);
    }
    QString waitWindow(const QString &titlePattern, int ms = 20000) const
    {
        QString id;
        waitFor([&] { return !(id = window(titlePattern)).isEmpty(); }, ms);
        return id;
    }
    QRect geometry(const QString &id) const
    {
        QRect r;
        for (const QString &line :
             xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(QLatin1Char('\n'))) {
            const QString key = line.section(QLatin1Char('='), 0, 0), value = line.section(QLatin1Char('='), 1);
            if (key == QLatin1String("X"))
                r.moveLeft(value.toInt());
            else if (key == QLatin1String("Y"))
                r.moveTop(value.toInt());
            else if (key == QLatin1String("WIDTH"))
                r.setWidth(value.toInt());
            else if (key == QLatin1String("HEIGHT"))
                r.setHeight(value.toInt());
        }
        return r;
    }
    void tap(int x, int y) const
    {
        xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                 QStringLiteral("1")});
    }
    void typeInto(const QString &id, const QString &text) const
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }
    void screenshot(const QString &name) const
    {
        const QString dir = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
        const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
        if (dir.isEmpty() || import.isEmpty())
            return;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(import, {QStringLiteral("-window"), QStringLiteral("root"),
                         dir + QLatin1Char('/') + name + QStringLiteral(".png")});
        p.waitForFinished(20000);
    }
    static void startProgram(QProcess &p, const QString &name, const QString &appDir, const QProcessEnvironment &env)
    {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(HallProcesses::bin(name), {QStringLiteral("--app-dir"), appDir});
    }
    static void stop(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(10000))
            p.kill();
    }
    // Counts the pixels of a colour in a frame (0 when the frame cannot be read).
    static int pixels(const QString &file, QRgb colour)
    {
        const QImage img(file);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += (img.pixel(x, y) & 0xffffff) == (colour & 0xffffff) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || m_xdotool.isEmpty())
            QSKIP("Xvfb or xdotool is not installed (scripts/debian-packages lists them)");
        // A display nobody uses: the X server refuses a taken one and ends at once.
        for (int n = 80 + int(QCoreApplication::applicationPid() % 100); n < 400; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            m_xvfb.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (waitFor([&] { return QFile::exists(socket) || m_xvfb.state() == QProcess::NotRunning; }, 10000)
                && m_xvfb.state() == QProcess::Running) {
                m_display = QStringLiteral(":%1").arg(n);
                break;
            }
            stop(m_xvfb);
        }
        QVERIFY2(!m_display.isEmpty(), "no X server could be started");
        // The server takes connections once it answers a query.
        QVERIFY(waitFor([&] { return !xdotool({QStringLiteral("getdisplaygeometry")}).isEmpty(); }, 10000));
        QCOMPARE(xdotool({QStringLiteral("getdisplaygeometry")}), QStringLiteral("1280 800"));
    }

    void cleanupTestCase() { stop(m_xvfb); }

    void wholeHall()
    {
        HallProcesses hall;
        QVERIFY(hall.initDemo());
        ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--database"), hall.data}), qPrintable(server.log));
        const QString midSys =
            QStringLiteral("[Connect]\nConnectType=1\nHostName=%1\nBrokerHost=%1\n").arg(server.tcpAddress());
        const QProcessEnvironment env = displayEnv(hall);

        // Ondrell on the display: its window inside the screen, the controller answering.
        QVERIFY(hall.startOndrell(
            midSys,
            QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n[LED]\nFrameDir=frames\nUsedBigLed=1\n"
                           "UsedLed=1\nShowLine=3\n[BigLed]\nLedWidth=192\nLedHeight=48\n[SmallLed]\nLedWidth=96\n"
                           "LedHeight=16\n"),
            env));
        QTRY_VERIFY_WITH_TIMEOUT(hall.controllerRunning(), 30000);
        const QString ondrell = waitWindow(QStringLiteral("^排队系统控制后台"));
        QVERIFY(!ondrell.isEmpty());
        QVERIFY(m_screen.contains(geometry(ondrell)));

        // Two terminals: each login names its window, and they do not cover each other.
        QProcess corvin[2];
        for (int w = 1; w <= 2; ++w) {
            const QString dir = hall.dir.filePath(QStringLiteral("corvin%1/").arg(w));
            QDir().mkpath(dir);
            QVERIFY(HallProcesses::write(dir + QStringLiteral("MidSys.ini"), midSys));
            QVERIFY(HallProcesses::write(
                dir + QStringLiteral("CallSys.ini"),
                QStringLiteral("[System]\nAddress=%1\n[SYSTEM]\nUsesComPort=0\n[ShortCut]\nCall=F5\nPause=F7\n")
                    .arg(w)));
            startProgram(corvin[w - 1], QStringLiteral("Corvin"), dir, env);
        }
        const QString login1 = waitWindow(QStringLiteral("^排队系统呼叫终端 - 1号窗口"));
        const QString login2 = waitWindow(QStringLiteral("^排队系统呼叫终端 - 2号窗口"));
        QVERIFY2(!login1.isEmpty() && !login2.isEmpty(), qPrintable(QString::fromUtf8(corvin[0].readAll())));
        QVERIFY(!geometry(login1).intersects(geometry(login2)));
        QVERIFY(m_screen.contains(geometry(login2)));
        screenshot(QStringLiteral("barex-corvin-logins"));

        // The clerks (staff numbers 1001 and 1002, password 1) log in by typing. A box
        // "登陆成功，所属营业厅：…" comes first and takes the focus: confirmed with Return
        // (it has no title xdotool could search for).
        const auto logIn = [&](const QString &login, const QString &staff, const QString &window) {
            typeInto(login, staff);
            typeInto(login, QStringLiteral("1"));
            QString terminal;
            waitFor(
                [&] {
                    if (!(terminal = this->window(QStringLiteral("^窗口: %1 ").arg(window))).isEmpty())
                        return true;
                    const QString focused = xdotool({QStringLiteral("getwindowfocus")});
                    if (!focused.isEmpty() && focused != login1 && focused != login2)
                        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                    return false;
                },
                20000);
            return terminal;
        };
        const QString terminal1 = logIn(login1, QStringLiteral("1001"), QStringLiteral("1"));
        QVERIFY2(!terminal1.isEmpty(), qPrintable(QString::fromUtf8(corvin[0].readAll())));
        const QString terminal2 = logIn(login2, QStringLiteral("1002"), QStringLiteral("2"));
        QVERIFY2(!terminal2.isEmpty(), qPrintable(QString::fromUtf8(corvin[1].readAll())));
        QTRY_VERIFY_WITH_TIMEOUT(
            hall.sql(QStringLiteral("select count(*) from WindowStatus_Config where LocateID='000001' and "
                                    "WindowID in (1, 2) and UserCode<>''"))
                .contains(QLatin1String("\n2")),
            10000);
        QVERIFY(!geometry(terminal1).intersects(geometry(terminal2)));
        QVERIFY(m_screen.contains(geometry(terminal2)));
        screenshot(QStringLiteral("barex-corvin-main"));

        // The kiosk: its whole screen, the business buttons on it (pictures from the programs'
        // folder, since its own has none).
        const QString kioskDir = hall.dir.filePath(QStringLiteral("pellow/"));
        const QString tickets = hall.dir.filePath(QStringLiteral("tickets"));
        QDir().mkpath(kioskDir);
        QVERIFY(HallProcesses::write(kioskDir + QStringLiteral("MidSys.ini"), midSys));
        QVERIFY(HallProcesses::write(
            kioskDir + QStringLiteral("PrintSys.ini"),
            QStringLiteral("[System]\nLocateID=000001\nPrintDir=%1\n[Number3]\nID1=1\nID2=2\nID3=3\n").arg(tickets)));
        QProcess pellow;
        startProgram(pellow, QStringLiteral("Pellow"), kioskDir, env);
        // (Its screen has no title of its own: found by program and size.)
        QString kiosk;
        QVERIFY2(waitFor(
                     [&] {
                         const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                          QStringLiteral("--class"), QStringLiteral("Pellow")})
                                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                         for (const QString &id : ids)
                             if (geometry(id) == m_screen)
                                 return !(kiosk = id).isEmpty();
                         return false;
                     },
                     30000),
                 qPrintable(QString::fromUtf8(pellow.readAll())));
        screenshot(QStringLiteral("barex-pellow"));

        // A customer taps the first business button (three columns of 275 × 80 centred on
        // the screen, as the kiosk lays them out): a ticket for A, printed within 80 mm.
        const int left = (m_screen.width() - 3 * 275 - 2 * 30) / 2,
                  top = qMax(190, (m_screen.height() - 4 * 80 - 3 * 24) / 2 + 40);
        tap(left + 137, top + 40);
        const QString ticketQuery =
            QStringLiteral("select q.ID, p.ServiceType, q.QueueNum, q.Status, q.WindowID from Queue q, Pellow p "
                           "where p.ServiceTypeID=q.ServiceTypeID and p.LocateID=q.LocateID");
        QTRY_VERIFY_WITH_TIMEOUT(hall.sql(ticketQuery).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() == 2, 15000);
        const QStringList ticket =
            hall.sql(ticketQuery).split(QLatin1Char('\n'), Qt::SkipEmptyParts).at(1).split(QLatin1Char('\t'));
        QCOMPARE(ticket.value(1), QStringLiteral("A"));
        QCOMPARE(ticket.value(3), QStringLiteral("00"));
        screenshot(QStringLiteral("barex-pellow-prompt"));
        const QString pdf = tickets + QStringLiteral("/ticket-") + ticket.value(0) + QStringLiteral(".pdf");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pdf), 10000);
        QFile pdfFile(pdf);
        QVERIFY(pdfFile.open(QIODevice::ReadOnly));
        static const QRegularExpression mediaBox(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
        const QRegularExpressionMatch box = mediaBox.match(QString::fromLatin1(pdfFile.readAll()));
        QVERIFY(box.hasMatch());
        QVERIFY2(box.captured(1).toDouble() <= 80 / 25.4 * 72 + 0.5, qPrintable(box.captured(1)));

        // The clerk calls with the hotkey: the ticket goes to window 1, is announced and shown.
        const QString frame = hall.app + QStringLiteral("frames/window-1.png");
        xdotool({QStringLiteral("key"), QStringLiteral("F5")});
        QTRY_VERIFY_WITH_TIMEOUT(hall.sql(ticketQuery).contains(QStringLiteral("\t01\t1")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile(hall.dir.filePath(QStringLiteral("audio.log"))).size() > 0, 10000);
        QFile audio(hall.dir.filePath(QStringLiteral("audio.log")));
        QVERIFY(audio.open(QIODevice::ReadOnly));
        const QString clips = QString::fromUtf8(audio.readAll());
        QVERIFY2(clips.contains(QLatin1String("/prompt.wav")) && clips.contains(QStringLiteral("/DATA0/请A.wav")),
                 qPrintable(clips));
        QVERIFY(QFile::exists(hall.app + QStringLiteral("frames/big-2.png")));
        // The call on the window's screen: "办理" in green, the number in red.
        QTRY_VERIFY_WITH_TIMEOUT(pixels(frame, qRgb(0, 255, 0)) > 0 && pixels(frame, qRgb(255, 0, 0)) > 0, 10000);
        xdotool({QStringLiteral("windowraise"), terminal1});
        screenshot(QStringLiteral("barex-corvin-called"));

        // A pause: the customer is finished and the screen says so, in red only.
        xdotool({QStringLiteral("key"), QStringLiteral("F7")});
        QTRY_VERIFY_WITH_TIMEOUT(hall.sql(ticketQuery).contains(QStringLiteral("\t02\t1")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(pixels(frame, qRgb(0, 255, 0)) == 0 && pixels(frame, qRgb(255, 0, 0)) > 0, 10000);

        // The clerk of window 2 leaves: Corvin's exit closes the window's row, and within a
        // few seconds the window's screen says so, in red only.
        const QString frame2 = hall.app + QStringLiteral("frames/window-2.png");
        QTRY_VERIFY_WITH_TIMEOUT(pixels(frame2, qRgb(0, 255, 0)) > 0, 10000); // the welcome
        hall.sql(QStringLiteral(
            "UPDATE WINDOWSTATUS_CONFIG SET UserCode='',STATUS='02' WHERE (WINDOWID='2')and (LocateID='000001')"));
        QTRY_VERIFY_WITH_TIMEOUT(pixels(frame2, qRgb(0, 255, 0)) == 0 && pixels(frame2, qRgb(255, 0, 0)) > 0, 10000);

        // The exit gesture opens the keypad over the kiosk; Escape does not close it.
        xdotool({QStringLiteral("windowraise"), kiosk});
        for (const QPoint &corner : {QPoint(5, 5), QPoint(1275, 5), QPoint(5, 795), QPoint(1275, 795)})
            tap(corner.x(), corner.y());
        const QString keypad = waitWindow(QStringLiteral("^身份验证"), 10000);
        QVERIFY(!keypad.isEmpty());
        QVERIFY(m_screen.contains(geometry(keypad)));
        screenshot(QStringLiteral("barex-keypad"));
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), keypad});
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTest::qWait(500); // nothing is to happen: a short look suffices
        QCOMPARE(window(QStringLiteral("^身份验证")), keypad);
        QCOMPARE(pellow.state(), QProcess::Running);

        for (QProcess &p : corvin)
            stop(p);
        stop(pellow);
    }
};

QTEST_GUILESS_MAIN(TestBareX)
#include "tst_barex.moc"
