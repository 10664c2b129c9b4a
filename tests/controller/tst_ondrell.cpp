/*
 * Runs Ondrell as a real process on a demo hall and checks that requests written to WindowFlag are
 * answered, once with a direct connection and once through a started queue-server broker.
 * HallProcesses prepares the folder and data, then the test writes the ODBC registry entry, starts
 * the controller with a middle-tier config and a QueueSys config, and writes requests only after
 * the controller runs and its start frame exists. Answers are read back from the WindowFlag rows,
 * the frame folder and the audio log. The last step sends SIGTERM and expects exit code 0 with
 * every flag of the store back at 0.
 */
#include "hallprocess.h"

#include <QProcess>
#include <QtTest>

// Ondrell as a process: its own application folder, offscreen, screens to a frame
// folder, voice to a log. Requests written with queue-sql are answered within two ticks.
class TestOndrell : public QObject {
    Q_OBJECT

private slots:
    void answersRequests_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::newRow("direct") << false;
        QTest::newRow("through queue-server") << true;
    }
    void answersRequests()
    {
        QFETCH(bool, remote);
        HallProcesses hall;
        QVERIFY(hall.initDemo());
        ServerProcess server;
        // Used as-is in the direct row; the remote row replaces the whole section, so HostName
        // there points nowhere and only BrokerHost can reach the data.
        QString midSys = QStringLiteral("[Connect]\nConnectType=-1\n");
        if (remote) {
            // The server must be running before tcpAddress() is read for BrokerHost; its log is
            // printed if it fails to start.
            QVERIFY2(server.start({QStringLiteral("--database"), hall.data}), qPrintable(server.log));
            // The controller's connections go through its broker entry, not HostName.
            midSys = QStringLiteral("[Connect]\nConnectType=1\nHostName=nowhere.invalid\nBrokerHost=%1\n").arg(server.tcpAddress());
        }
        // Written before the controller starts, naming the demo data as the Server of the Queue
        // data source.
        QVERIFY(HallProcesses::write(hall.dir.filePath(QStringLiteral("registry.ini")),
                                     QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\ODBC\\ODBC.INI\\Queue]\nServer=%1\nDatabase=Queue\n")
                                         .arg(hall.data)));
        QVERIFY(hall.startOndrell(midSys,
                                  QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n[LED]\nFrameDir=frames\nUsedBigLed=1\nUsedLed=1\n"
                                                 "ShowLine=3\n[BigLed]\nLedWidth=192\nLedHeight=48\nLine1=欢迎光临\n[SmallLed]\n"
                                                 "LedWidth=96\nLedHeight=16\n")));

        // Started: every window row of the store says "1".
        QTRY_VERIFY_WITH_TIMEOUT(hall.controllerRunning(), 30000);
        // Waiting for this frame keeps the timed request from being written before the start
        // screens are drawn.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hall.app + QStringLiteral("frames/big-2.png")), 5000);  // start lines

        // A waiting A001 ticket is inserted first so the call request below has a ticket to take.
        hall.sql(QStringLiteral("Exec sp_InsertQueue '20261212093000A001000001','000001','001','000001',''"));
        QElapsedTimer t;
        t.start();
        // CallFlag 5 asks for a call; the expected answer is CallFlag 3 with letter A and number
        // 001 written into the same row.
        hall.sql(QStringLiteral("Update WindowFlag Set CallFlag='5', Remark='' Where WindowID='1' and LocateID='000001'"));
        QTRY_VERIFY_WITH_TIMEOUT(hall.sql(QStringLiteral("select CallFlag, CallType, CallNumber from WindowFlag where WindowID='1'"))
                                     .contains(QLatin1String("3\tA\t001")),
                                 5000);
        qInfo("answered after %lld ms (request written to answer read, including queue-sql start-ups)", t.elapsed());
        QVERIFY(QFile::exists(hall.app + QStringLiteral("frames/window-1.png")));
        QFile audio(hall.dir.filePath(QStringLiteral("audio.log")));
        QVERIFY(audio.open(QIODevice::ReadOnly));
        const QString said = QString::fromUtf8(audio.readAll());
        // The prompt sound is followed by the letter clip and the window phrase clip from DATA0.
        QVERIFY2(said.contains(QStringLiteral("/sounds/prompt.wav")) && said.contains(QStringLiteral("/DATA0/请A.wav"))
                     && said.contains(QStringLiteral("/DATA0/号窗口办理业务.wav")),
                 qPrintable(said));

        // A pause is answered too; SIGTERM is an orderly exit that tells the terminals.
        hall.sql(QStringLiteral("Update WindowFlag Set CallFlag='7' Where WindowID='2' and LocateID='000001'"));
        // The leading newline skips the header line of the sql() output, so only a value row of 3
        // matches.
        QTRY_VERIFY_WITH_TIMEOUT(hall.sql(QStringLiteral("select CallFlag from WindowFlag where WindowID='2'")).contains(QLatin1String("\n3")),
                                 5000);
        hall.ondrell.terminate();
        QVERIFY(hall.ondrell.waitForFinished(10000));
        QCOMPARE(hall.ondrell.exitCode(), 0);
        // A count of 0 shows the orderly exit reset the CallFlag of every row of the store.
        QVERIFY(hall.sql(QStringLiteral("select count(*) from WindowFlag where LocateID='000001' and CallFlag<>'0'")).contains(QLatin1String("\n0")));
    }
};

QTEST_GUILESS_MAIN(TestOndrell)
#include "tst_ondrell.moc"
