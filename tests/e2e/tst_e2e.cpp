#include "serverprocess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// The whole hall with real processes: queue-server, Ondrell (offscreen, virtual screens,
// recorded voice) and queue-sim's kiosk and clerks for the demo store.
class TestEndToEnd : public QObject {
    Q_OBJECT

    QString bin(const QString &name) const { return qEnvironmentVariable("HQ_BIN_DIR") + QLatin1Char('/') + name; }
    QString sql(const QString &data, const QString &statement)
    {
        QProcess p;
        p.start(bin(QStringLiteral("queue-sql")), {QStringLiteral("--database"), data, statement});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static void write(const QString &path, const QString &text)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

private slots:
    void busyHall()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data/"));
        const QString app = dir.filePath(QStringLiteral("ondrell/"));
        QDir().mkpath(app);
        QProcess init;
        init.start(bin(QStringLiteral("queue-sql")), {QStringLiteral("--database"), data, QStringLiteral("--init"), QStringLiteral("--demo")});
        QVERIFY(init.waitForFinished(20000) && init.exitCode() == 0);
        ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--database"), data}), qPrintable(server.log));
        write(app + QStringLiteral("MidSys.ini"), QStringLiteral("[Connect]\nConnectType=1\nBrokerHost=%1\n").arg(server.tcpAddress()));
        write(app + QStringLiteral("QueueSys.ini"),
              QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n[LED]\nFrameDir=frames\nUsedBigLed=1\nUsedLed=1\nShowLine=3\n"
                             "[BigLed]\nLedWidth=192\nLedHeight=48\n[SmallLed]\nLedWidth=96\nLedHeight=16\n"));
        QProcess ondrell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HALLQUEUE_AUDIO_LOG"), dir.filePath(QStringLiteral("audio.log")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("HALLQUEUE_INSTANCE"), QFileInfo(dir.path()).fileName());
        ondrell.setProcessEnvironment(env);
        ondrell.start(bin(QStringLiteral("Ondrell")), {QStringLiteral("--app-dir"), app});
        QVERIFY(ondrell.waitForStarted(10000));
        QTRY_VERIFY2_WITH_TIMEOUT(sql(data, QStringLiteral("select count(*) from WindowFlag where CallFlag='1'")).contains(QLatin1String("\n20")),
                                  qPrintable(QString::fromUtf8(ondrell.readAllStandardError()) + sql(data, QStringLiteral("select CallFlag, count(*) from WindowFlag group by CallFlag"))),
                                  30000);

        QProcess sim;
        sim.start(bin(QStringLiteral("queue-sim")),
                  {QStringLiteral("--server"), server.tcpAddress(), QStringLiteral("--stores"), QStringLiteral("0"),
                   QStringLiteral("--no-controllers"), QStringLiteral("--minutes"), QStringLiteral("0.4"), QStringLiteral("--arrivals"),
                   QStringLiteral("8"), QStringLiteral("--service"), QStringLiteral("2"), QStringLiteral("--quiet")});
        QVERIFY(sim.waitForFinished(150000));
        const QString summary = QString::fromUtf8(sim.readAllStandardOutput());
        qInfo("%s", qPrintable(summary.mid(summary.indexOf(QLatin1String("== summary")))));
        QCOMPARE(sim.exitCode(), 0);
        ondrell.terminate();
        QVERIFY(ondrell.waitForFinished(10000));

        // Every issued ticket was served, once, with its times in order.
        const QStringList tickets = sql(data, QStringLiteral("select p.ServiceType || q.QueueNum, q.Status, q.WindowID from Queue q, Pellow p "
                                                             "where p.ServiceTypeID=q.ServiceTypeID and p.LocateID=q.LocateID order by q.ID"))
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                        .mid(1);
        QVERIFY(tickets.size() >= 5);
        QStringList numbers;
        for (const QString &row : tickets) {
            const QStringList c = row.split(QLatin1Char('\t'));
            QCOMPARE(c.value(1), QStringLiteral("02"));
            QVERIFY(!c.value(2).isEmpty());
            numbers << c.value(0);
        }
        QVERIFY(sql(data, QStringLiteral("select count(*) from Queue where not (InDateTime <= StartDateTime and StartDateTime <= EndDateTime)"))
                    .contains(QLatin1String("\n0")));
        QVERIFY(summary.contains(QStringLiteral("tickets issued %1, called %1, served %1").arg(tickets.size())));

        // Every call was announced once with the clips of its number, and shown.
        QFile audio(dir.filePath(QStringLiteral("audio.log")));
        QVERIFY(audio.open(QIODevice::ReadOnly));
        QStringList announced;
        QString current;
        for (const QString &line : QString::fromUtf8(audio.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.endsWith(QLatin1String("/prompt.wav"))) {
                if (!current.isEmpty())
                    announced << current;
                current.clear();
                continue;
            }
            if (!line.contains(QLatin1String("/DATA0/")))
                continue;  // the second language repeats the first
            static const QRegularExpression part(QStringLiteral("/DATA0/(?:请([A-Z])|(\\d))\\.wav$"));
            const QRegularExpressionMatch m = part.match(line);
            if (m.hasMatch() && current.size() < 4)
                current += m.captured(1) + m.captured(2);
        }
        if (!current.isEmpty())
            announced << current;
        numbers.sort();
        announced.sort();
        QCOMPARE(announced, numbers);
        for (const char *frame : {"frames/big-2.png", "frames/window-1.png", "frames/window-2.png"})
            QVERIFY2(QFile::exists(app + QLatin1String(frame)), frame);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
