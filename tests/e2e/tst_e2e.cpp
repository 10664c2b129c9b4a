#include "hallprocess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// The whole hall with real processes: queue-server, Ondrell (offscreen, virtual screens,
// recorded voice) and queue-sim's kiosk and clerks for the demo store.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void busyHall()
    {
        HallProcesses hall;
        QVERIFY(hall.initDemo());
        ServerProcess server;
        // A key per program, each sending only its listed statements.
        QVERIFY2(server.start(QStringList{QStringLiteral("--database"), hall.data} + ServerProcess::perProgramKeys(hall.dir.path())),
                 qPrintable(server.log));
        QVERIFY(hall.startOndrell(QStringLiteral("[Connect]\nConnectType=1\nBrokerHost=%1\nAccessKey=%2\n")
                                      .arg(server.tcpAddress(), ServerProcess::keyFor(QStringLiteral("controller"))),
                                  QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n[LED]\nFrameDir=frames\nUsedBigLed=1\n"
                                                 "UsedLed=1\nShowLine=3\n[BigLed]\nLedWidth=192\nLedHeight=48\n[SmallLed]\nLedWidth=96\n"
                                                 "LedHeight=16\n")));
        QTRY_VERIFY_WITH_TIMEOUT(hall.controllerRunning(), 30000);

        QProcess sim;
        sim.start(HallProcesses::bin(QStringLiteral("queue-sim")),
                  {QStringLiteral("--server"), server.tcpAddress(), QStringLiteral("--access-key"),
                   ServerProcess::keyFor(QStringLiteral("kiosk+terminal+queuesim")), QStringLiteral("--stores"), QStringLiteral("0"),
                   QStringLiteral("--no-controllers"), QStringLiteral("--minutes"), QStringLiteral("0.4"), QStringLiteral("--arrivals"),
                   QStringLiteral("8"), QStringLiteral("--service"), QStringLiteral("2"), QStringLiteral("--quiet")});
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
            QCOMPARE(c.value(1), QStringLiteral("02"));
            QVERIFY(!c.value(2).isEmpty());
            numbers << c.value(0);
        }
        QVERIFY(hall.sql(QStringLiteral("select count(*) from Queue where not (InDateTime <= StartDateTime and StartDateTime <= EndDateTime)"))
                    .contains(QLatin1String("\n0")));
        QVERIFY(summary.contains(QStringLiteral("tickets issued %1, called %1, served %1").arg(tickets.size())));

        // Every call was announced once with the clips of its number, and shown.
        QFile audio(hall.dir.filePath(QStringLiteral("audio.log")));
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
            QVERIFY2(QFile::exists(hall.app + QLatin1String(frame)), frame);
        // No program sent a statement outside its list.
        const QString log = server.stop();
        QVERIFY2(!log.contains(QLatin1String("not listed")), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
