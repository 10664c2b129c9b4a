/*
 * Runs two end-to-end scenarios against real processes: one customer driven in-process through
 * KioskCore, a logged-in Clerk's CallTerminal and the ExplanationEditor, and a busy hall played by
 * the queue-sim executable. Each scenario seeds a demo database through HallProcesses, starts the
 * server with ServerProcess::startKeyed, launches Ondrell through it and waits for the controller
 * before acting. Results are read back through hall.sql, the kiosk's dialog log, Ondrell's
 * audio.log and frame files. Last, the stopped server's log must not contain "not listed".
 */
#include "clerk.h"
#include "hallprocess.h"
#include "programclient.h"
#include "scripteddialogs.h"
#include "server/tlssupport.h"

#include "kiosk/kioskcore.h"
#include "terminal/callterminal.h"
#include "terminal/queuelist.h"
#include "terminal/terminallogin.h"

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/inifile.h"
#include "foundation/remoteclient.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// The whole hall with real processes: queue-server, Ondrell (offscreen, virtual screens,
// recorded voice) and queue-sim's kiosk and clerks for the demo store.
namespace {


// Ticket printer that prints nothing and returns an empty string from both overrides, so KioskCore
// can issue tickets with no device attached.
struct NoPaper : kiosk::TicketPrinter {
    QString printFixedPage(const kiosk::TicketData &) override { return {}; }
    QString printTemplate(const kiosk::TicketData &, const QString &) override { return {}; }
};

} // namespace

// Each slot builds its own HallProcesses and ServerProcess as locals, so both are destroyed when
// the slot returns, including when a QVERIFY returns early.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    // One customer's road with the real kiosk, terminal and controller logic, each
    // program with its own key and statement list: issue, call, rate, recall, transfer,
    // pause, resume, close.
    void roadWithAKeyPerProgram()
    {
        HallProcesses hall;
        QVERIFY(hall.initDemo());
        // Setting AMStartTime to 00:00:00 and PMEndTime to 23:59:59 keeps the scenario independent
        // of the hour it runs at.
        hall.sql(QStringLiteral("Update QueueSys Set TheNumber='00:00:00' Where TheName='AMStartTime'"));
        hall.sql(QStringLiteral("Update QueueSys Set TheNumber='23:59:59' Where TheName='PMEndTime'"));
        ServerProcess server;
        QVERIFY2(server.startKeyed(hall.data, hall.dir.path()), qPrintable(server.log));
        QVERIFY(hall.startOndrellThrough(server, QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n")));
        // Waits up to 30 s for the controller to report running before any program connects.
        QTRY_VERIFY_WITH_TIMEOUT(hall.controllerRunning(), 30000);

        // The kiosk issues a ticket of its first business.
        ProgramClient kioskProgram(server.tcpAddress(), QStringLiteral("kiosk"));
        // The kiosk's working directory sits inside the hall's directory; mkpath creates it
        // because the ini below is written there.
        const QString kioskDir = hall.dir.filePath(QStringLiteral("pellow/"));
        QDir().mkpath(kioskDir);
        {
            // For n from 1 to 12, section Number n gets keys ID1 to IDn with values 1 to n, e.g.
            // Number3 holds ID1=1, ID2=2, ID3=3: 78 entries in all. The block ends the IniFile's
            // lifetime before KioskCore is built.
            foundation::IniFile ini(kioskDir + QStringLiteral("PrintSys.ini"));
            for (int n = 1; n <= 12; ++n)
                for (int k = 1; k <= n; ++k)
                    ini.writeInteger(QStringLiteral("Number%1").arg(n), QStringLiteral("ID%1").arg(k), k);
        }
        // LocateID 000001 matches the store used in every SQL statement of this scenario.
        kiosk::KioskSettings settings;
        settings.LocateID = QStringLiteral("000001");
        kiosk::KioskLayout layout;
        ScriptedDialogs kioskDialogs;
        NoPaper paper;
        // A ticket left from an earlier day: the kiosk's start moves the day's queue aside.
        hall.sql(QStringLiteral("Insert Into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID) "
                                "Values ('old','000001','009','00','2020-01-01 09:00:00','000001')"));
        QDateTime kioskNow = QDateTime::currentDateTime();
        // The clock lambda captures kioskNow by reference, so assigning to kioskNow later moves
        // the kiosk's time without waiting.
        kiosk::KioskCore kiosk(*kioskProgram.gateway, settings, layout, kioskDialogs, paper, kioskDir, [&kioskNow] { return kioskNow; });
        QVERIFY(kiosk.createService());
        // hall.sql returns a header line followed by result rows, so the count is matched just
        // after a newline.
        QVERIFY(hall.sql(QStringLiteral("select count(*) from QueueBackup where ID='old'")).contains(QLatin1String("\n1")));
        // slot is 1-based and stays 0 until a visible, enabled button is found; with buttons 0 and
        // 1 hidden and 2 enabled, slot becomes 3.
        int slot = 0;
        for (int i = 0; i < 12 && !slot; ++i)
            if (kiosk.buttonSlots().at(i).enabled && kiosk.buttonSlots().at(i).visible)
                slot = i + 1;
        QVERIFY(slot > 0);
        // Two tickets are taken before any clerk logs in, so the second must not name window 1.
        kiosk.TakeTicketed(slot);
        kiosk.TakeTicketed(slot);
        // On failure the message is every dialog text the kiosk showed.
        QVERIFY2(!kiosk.lastTicket().id.isEmpty(), qPrintable(kioskDialogs.shown.join(QLatin1Char('\n'))));
        QVERIFY2(!kiosk.lastTicket().windows.contains(QLatin1String("1、")), qPrintable(kiosk.lastTicket().windows));
        // The id of the second ticket is kept for the explanation editor below.
        const QString servedLast = kiosk.lastTicket().id;

        // The terminal of window 1 serves them.
        ProgramClient terminalProgram(server.tcpAddress(), QStringLiteral("terminal"));
        // Clerk logs into window 1 and exposes the resulting CallTerminal and its scripted
        // dialogs, referenced below as t and dialogs.
        Clerk clerk;
        QVERIFY(
            clerk.logIn(*terminalProgram.gateway, QStringLiteral("1"), QStringLiteral("1001"), QStringLiteral("1")));
        terminal::CallTerminal &t = *clerk.t;
        ScriptedDialogs &dialogs = clerk.dialogs;
        // Polls for up to 5 s until window 1's CallFlag reads 3 after the login.
        QTRY_VERIFY_WITH_TIMEOUT(hall.sql(QStringLiteral("select CallFlag from WindowFlag where WindowID='1'")).contains(QLatin1String("\n3")),
                                 5000);
        // The kiosk's next ticket names window 1, staffed since the tickets before: the
        // kiosk keeps what it read only until a clerk comes or goes. (With answers pushed
        // the news may take a moment; another ticket is issued until it has come.)
        for (QDeadlineTimer deadline(5000);; QTest::qWait(100)) {
            // A ticket is issued every 100 ms until one names window 1 or 5 s pass; the QCOMPARE
            // after the loop fails if the deadline ran out first.
            kiosk.TakeTicketed(slot);
            if (kiosk.lastTicket().windows.contains(QLatin1String("1、")) || deadline.hasExpired())
                break;
        }
        QCOMPARE(kiosk.lastTicket().windows, QStringLiteral("1、号窗口"));
        // The actions are given by number; the state checks after each show their effect: 5 leads
        // to Serving, 6 to Recalling, and 7 waits for polling to stop.
        t.DoCallAction(5);
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), terminal::CallTerminal::State::Serving, 5000);
        // The rating arrives as a single byte, as it would from the rating device.
        t.ratingReceived(char(0x09));
        t.DoCallAction(6);
        QCOMPARE(t.state(), terminal::CallTerminal::State::Recalling);
        t.RefreshWaitCount();
        t.DoCallAction(5);
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), terminal::CallTerminal::State::Serving, 5000);
        // After the transfer, action 7 is sent twice, each time waiting up to 5 s for polling to
        // stop.
        t.TransferCurrent();
        t.DoCallAction(7);
        QTRY_VERIFY_WITH_TIMEOUT(!t.polling(), 5000);
        t.DoCallAction(7);
        QTRY_VERIFY_WITH_TIMEOUT(!t.polling(), 5000);
        // The window's list and a dissatisfied customer's explanation.
        terminal::QueueListFilter filter;
        filter.store = QStringLiteral("000001");
        filter.window = QStringLiteral("1");
        filter.status = 2;
        filter.begin = filter.end = QDate::currentDate();
        const auto list = terminalProgram.gateway->OpenSql(terminal::queueListStatement(filter));
        QVERIFY2(list.ok(), qPrintable(list.error));
        // Loads and then saves an explanation for the second ticket; save takes its five values in
        // a fixed order.
        terminal::ExplanationEditor explanations(*terminalProgram.gateway, dialogs);
        explanations.load(servedLast, QStringLiteral("000001"));
        QVERIFY(explanations.save(servedLast, QStringLiteral("000001"),
                                  {QStringLiteral("等太久"), QStringLiteral("道歉"), QStringLiteral("满意"), QStringLiteral("1001"),
                                   QStringLiteral("1")}));
        // Queued before exitTerminal so a question it puts through the scripted dialogs finds an
        // answer waiting.
        dialogs.answers << foundation::IdYes;
        t.exitTerminal();
        hall.ondrell.terminate();
        QVERIFY(hall.ondrell.waitForFinished(10000));

        // Exactly two rows must end with Status '02'; on failure every Queue row's ID, Status,
        // WindowID and IsMove is printed.
        QVERIFY2(hall.sql(QStringLiteral("select count(*) from Queue where Status='02'")).contains(QLatin1String("\n2")), qPrintable(hall.sql(QStringLiteral("select ID, Status, WindowID, IsMove from Queue"))));
        // The ticket template editor's sample, and the kiosk's clock passing noon or midnight.
        QVERIFY(!kiosk.sampleTicket().number.isEmpty());
        // setTime keeps the date: 09:15 becomes 12:30, while 15:00 becomes 00:30 of the same date.
        kioskNow.setTime(kioskNow.time() < QTime(12, 0) ? QTime(12, 30) : QTime(0, 30));
        // Calls the kiosk's timer handler directly instead of waiting for its timer to fire.
        kiosk.TimerTimeTimer();
        // filter keeps every shown text containing the given word; the list must be empty.
        QCOMPARE(kioskDialogs.shown.filter(QStringLiteral("出错")), QStringList());
        // stop returns the server's log.
        const QString log = server.stop();
        QVERIFY2(!log.contains(QLatin1String("not listed")), qPrintable(log));
    }

    void busyHall()
    {
        HallProcesses hall;
        QVERIFY(hall.initDemo());
        ServerProcess server;
        // A key per program, each sending only its listed statements. With pushed answers
        // the simulated kiosk and clerks reach the server over TLS (as from another
        // computer), the controller plain on loopback.
        QStringList tls, simTls;
        // Only with pushed answers is a certificate made; its fingerprint goes to queue-sim, and
        // tls and simTls stay empty otherwise.
        if (pushAnswers()) {
            const QString certDir = hall.dir.filePath(QStringLiteral("tls"));
            const QString fingerprint = makeServerCertificate(certDir);
            QVERIFY(!fingerprint.isEmpty());
            tls = QStringList{QStringLiteral("--tls-cert"), certDir + QStringLiteral("/server.crt"),
                              QStringLiteral("--tls-key"), certDir + QStringLiteral("/server.key")};
            simTls = QStringList{QStringLiteral("--fingerprint"), fingerprint};
        }
        QVERIFY2(server.startKeyed(hall.data, hall.dir.path(), tls), qPrintable(server.log));
        // The LED settings make Ondrell write frames under "frames", which are checked at the end.
        QVERIFY(hall.startOndrellThrough(
            server,
            QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n[LED]\nFrameDir=frames\nUsedBigLed=1\n"
                           "UsedLed=1\nShowLine=3\n[BigLed]\nLedWidth=192\nLedHeight=48\n[SmallLed]\nLedWidth=96\n"
                           "LedHeight=16\n")));
        QTRY_VERIFY_WITH_TIMEOUT(hall.controllerRunning(), 30000);

        QProcess sim;
        // queue-sim connects with one key covering kiosk, terminal and queuesim, and gets either
        // the TLS fingerprint or --poll.
        sim.start(HallProcesses::bin(QStringLiteral("queue-sim")),
                  QStringList{QStringLiteral("--server"), server.tcpAddress(), QStringLiteral("--access-key"),
                   ServerProcess::keyFor(QStringLiteral("kiosk+terminal+queuesim")), QStringLiteral("--stores"), QStringLiteral("0"),
                   QStringLiteral("--no-controllers"), QStringLiteral("--minutes"), QStringLiteral("0.4"), QStringLiteral("--arrivals"),
                   QStringLiteral("8"), QStringLiteral("--service"), QStringLiteral("2"), QStringLiteral("--quiet")}
                      + (pushAnswers() ? simTls : QStringList{QStringLiteral("--poll")}));
        // Fails if queue-sim has not exited within 150 s.
        QVERIFY(sim.waitForFinished(150000));
        const QString summary = QString::fromUtf8(sim.readAllStandardOutput());
        qInfo("%s", qPrintable(summary.mid(summary.indexOf(QLatin1String("== summary")))));
        QCOMPARE(sim.exitCode(), 0);
        hall.ondrell.terminate();
        QVERIFY(hall.ondrell.waitForFinished(10000));

        // Every issued ticket was served, once, with its times in order.
        const QStringList tickets = hall.sql(QStringLiteral("select p.ServiceType || q.QueueNum, q.Status, q.WindowID from Queue q, Pellow p "
                                                             "where p.ServiceTypeID=q.ServiceTypeID and p.LocateID=q.LocateID order by q.ID"))
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                        .mid(1);
        QVERIFY(tickets.size() >= 5);
        QStringList numbers;
        for (const QString &row : tickets) {
            const QStringList c = row.split(QLatin1Char('\t'));
            // Every ticket must have reached Status '02' at some window.
            QCOMPARE(c.value(1), QStringLiteral("02"));
            QVERIFY(!c.value(2).isEmpty());
            numbers << c.value(0);
        }
        // Counts rows whose In, Start and End times are out of order; the count must be 0.
        QVERIFY(hall.sql(QStringLiteral("select count(*) from Queue where not (InDateTime <= StartDateTime and StartDateTime <= EndDateTime)"))
                    .contains(QLatin1String("\n0")));
        // The same count fills all three %1 places, so issued, called and served must all equal
        // the number of Queue rows.
        QVERIFY(summary.contains(QStringLiteral("tickets issued %1, called %1, served %1").arg(tickets.size())));

        // Every call was announced once with the clips of its number, and shown.
        QFile audio(hall.dir.filePath(QStringLiteral("audio.log")));
        QVERIFY(audio.open(QIODevice::ReadOnly));
        QStringList announced;
        QString current;
        // Each line ending in prompt.wav starts a new announcement and closes the previous one;
        // the digit and letter clips between build the number.
        for (const QString &line : QString::fromUtf8(audio.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.endsWith(QLatin1String("/prompt.wav"))) {
                if (!current.isEmpty())
                    announced << current;
                current.clear();
                continue;
            }
            if (!line.contains(QLatin1String("/DATA0/")))
                continue;  // the second language repeats the first
            // A clip names either a letter after 请 or a single digit; lines with /DATA0/ followed
            // by 请A.wav, 0.wav, 1.wav and 2.wav build "A012".
            static const QRegularExpression part(QStringLiteral("/DATA0/(?:请([A-Z])|(\\d))\\.wav$"));
            const QRegularExpressionMatch m = part.match(line);
            // At most four characters are kept, one letter and three digits, matching numbers such
            // as '009'.
            if (m.hasMatch() && current.size() < 4)
                current += m.captured(1) + m.captured(2);
        }
        // The last announcement has no prompt after it, so it is added here.
        if (!current.isEmpty())
            announced << current;
        numbers.sort();
        announced.sort();
        // Both lists are sorted, so equality means each served number was announced exactly once,
        // in any order.
        QCOMPARE(announced, numbers);
        // Frame files are looked up under hall.app.
        for (const char *frame : {"frames/big-2.png", "frames/window-1.png", "frames/window-2.png"})
            QVERIFY2(QFile::exists(hall.app + QLatin1String(frame)), frame);
        // No program sent a statement outside its list.
        const QString log = server.stop();
        QVERIFY2(!log.contains(QLatin1String("not listed")), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
