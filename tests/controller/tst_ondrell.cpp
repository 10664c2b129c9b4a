#include "serverprocess.h"

#include <QProcess>
#include <QtTest>

// Ondrell as a process: its own application folder, offscreen, screens to a frame
// folder, voice to a log. Requests written with queue-sql are answered within two ticks.
class TestOndrell : public QObject {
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
    void answersRequests_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::newRow("direct") << false;
        QTest::newRow("through queue-server") << true;
    }
    void answersRequests()
    {
        QFETCH(bool, remote);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data/"));
        const QString app = dir.filePath(QStringLiteral("app/"));
        QDir().mkpath(app);
        QProcess init;
        init.start(bin(QStringLiteral("queue-sql")), {QStringLiteral("--database"), data, QStringLiteral("--init"), QStringLiteral("--demo")});
        QVERIFY(init.waitForFinished(20000) && init.exitCode() == 0);

        ServerProcess server;
        if (remote) {
            QVERIFY2(server.start({QStringLiteral("--database"), data}), qPrintable(server.log));
            // The controller's connections go through its broker entry, not HostName.
            write(app + QStringLiteral("MidSys.ini"),
                  QStringLiteral("[Connect]\nConnectType=1\nHostName=nowhere.invalid\nBrokerHost=%1\n").arg(server.tcpAddress()));
        } else {
            write(app + QStringLiteral("MidSys.ini"), QStringLiteral("[Connect]\nConnectType=-1\n"));
        }
        write(dir.filePath(QStringLiteral("registry.ini")),
              QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\ODBC\\ODBC.INI\\Queue]\nServer=%1\nDatabase=Queue\n").arg(data));
        write(app + QStringLiteral("QueueSys.ini"),
              QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n[LED]\nFrameDir=frames\nUsedBigLed=1\nUsedLed=1\n"
                             "ShowLine=3\n[BigLed]\nLedWidth=192\nLedHeight=48\nLine1=欢迎光临\n[SmallLed]\nLedWidth=96\nLedHeight=16\n"));

        QProcess ondrell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HALLQUEUE_REGISTRY"), dir.filePath(QStringLiteral("registry.ini")));
        env.insert(QStringLiteral("HALLQUEUE_AUDIO_LOG"), dir.filePath(QStringLiteral("audio.log")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("HALLQUEUE_INSTANCE"), QFileInfo(dir.path()).fileName());
        ondrell.setProcessEnvironment(env);
        ondrell.start(bin(QStringLiteral("Ondrell")), {QStringLiteral("--app-dir"), app});
        QVERIFY(ondrell.waitForStarted(10000));

        // Started: every window row of the store says "1".
        QTRY_VERIFY_WITH_TIMEOUT(sql(data, QStringLiteral("select count(*) from WindowFlag where LocateID='000001' and CallFlag='1'"))
                                     .contains(QLatin1String("\n20")),
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(app + QStringLiteral("frames/big-2.png")), 5000);  // start lines

        sql(data, QStringLiteral("Exec sp_InsertQueue '20261212093000A001000001','000001','001','000001',''"));
        QElapsedTimer t;
        t.start();
        sql(data, QStringLiteral("Update WindowFlag Set CallFlag='5', Remark='' Where WindowID='1' and LocateID='000001'"));
        QTRY_VERIFY_WITH_TIMEOUT(sql(data, QStringLiteral("select CallFlag, CallType, CallNumber from WindowFlag where WindowID='1'"))
                                     .contains(QLatin1String("3\tA\t001")),
                                 5000);
        qInfo("answered after %lld ms (request written to answer read, including queue-sql start-ups)", t.elapsed());
        QVERIFY(QFile::exists(app + QStringLiteral("frames/window-1.png")));
        QFile audio(dir.filePath(QStringLiteral("audio.log")));
        QVERIFY(audio.open(QIODevice::ReadOnly));
        const QString said = QString::fromUtf8(audio.readAll());
        QVERIFY2(said.contains(QStringLiteral("/sounds/prompt.wav")) && said.contains(QStringLiteral("/DATA0/请A.wav"))
                     && said.contains(QStringLiteral("/DATA0/号窗口办理业务.wav")),
                 qPrintable(said));

        // A pause is answered too; SIGTERM is an orderly exit that tells the terminals.
        sql(data, QStringLiteral("Update WindowFlag Set CallFlag='7' Where WindowID='2' and LocateID='000001'"));
        QTRY_VERIFY_WITH_TIMEOUT(sql(data, QStringLiteral("select CallFlag from WindowFlag where WindowID='2'")).contains(QLatin1String("\n3")),
                                 5000);
        ondrell.terminate();
        QVERIFY(ondrell.waitForFinished(10000));
        QCOMPARE(ondrell.exitCode(), 0);
        QVERIFY(sql(data, QStringLiteral("select count(*) from WindowFlag where LocateID='000001' and CallFlag<>'0'")).contains(QLatin1String("\n0")));
    }
};

QTEST_GUILESS_MAIN(TestOndrell)
#include "tst_ondrell.moc"
