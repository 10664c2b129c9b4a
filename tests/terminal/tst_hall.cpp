#include "scripteddialogs.h"
#include "serverprocess.h"

#include "terminal/callterminal.h"
#include "terminal/terminallogin.h"

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/remoteclient.h"

#include <QProcess>
#include <QtTest>

using namespace terminal;

// The whole road with real processes: queue-server, Ondrell (offscreen, through the
// server) and a terminal logging in, binding its window, calling, being given the
// number of a ticket issued with queue-sql, and storing the customer's rating.
class TestHall : public QObject {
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
    void customerRoad()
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
              QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n[LED]\nFrameDir=frames\nUsedLed=1\n"
                             "[SmallLed]\nLedWidth=96\nLedHeight=16\n"));
        QProcess ondrell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HALLQUEUE_AUDIO_LOG"), dir.filePath(QStringLiteral("audio.log")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("HALLQUEUE_INSTANCE"), QFileInfo(dir.path()).fileName());
        ondrell.setProcessEnvironment(env);
        ondrell.start(bin(QStringLiteral("Ondrell")), {QStringLiteral("--app-dir"), app});
        QVERIFY(ondrell.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(sql(data, QStringLiteral("select count(*) from WindowFlag where CallFlag='1'")).contains(QLatin1String("\n20")),
                                 15000);

        // The terminal of window 2, through the server like the controller.
        foundation::TSysInfo sys;
        sys.ConnectionType = QStringLiteral("1");
        sys.ServerHost = server.tcpAddress();
        foundation::TfDM dm(sys, foundation::standardConnectionFactory());
        foundation::Gateway gateway(dm);
        TCallnfo info;
        info.Address = QStringLiteral("2");
        foundation::LoginValues login;
        ScriptedDialogs dialogs;
        TerminalLogin l(gateway, info, login, dialogs);
        QVERIFY(l.confirm(QStringLiteral("1002"), QStringLiteral("1"), l.storeNameFor(QStringLiteral("1002")), QStringLiteral("desk-2")));
        CallTerminal t(gateway, info, login, dialogs);
        t.start(nullptr);
        t.TimerInitTimer();
        QCOMPARE(t.state(), CallTerminal::State::Ready);
        // "4" → the controller shows the welcome text and answers.
        QTRY_VERIFY_WITH_TIMEOUT(sql(data, QStringLiteral("select CallFlag from WindowFlag where WindowID='2'")).contains(QLatin1String("\n3")),
                                 3000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(app + QStringLiteral("frames/window-2.png")), 3000);

        sql(data, QStringLiteral("Exec sp_InsertQueue '20261212100000B001000001','000002','001','000001',''"));
        t.DoCallAction(5);
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Serving, 5000);
        QCOMPARE(t.LBWindow(), QStringLiteral("系统受理B001号"));
        QCOMPARE(t.current().QueueID, QStringLiteral("20261212100000B001000001"));
        QVERIFY(sql(data, QStringLiteral("select Status, WindowID, UserCode from Queue")).contains(QLatin1String("01\t2\t000002")));

        t.ratingReceived(char(0x09));
        QVERIFY(sql(data, QStringLiteral("select Levels from Queue")).contains(QStringLiteral("满意")));

        // Nothing else waits: the clerk declines automatic calling.
        dialogs.answers << foundation::IdNo;
        t.DoCallAction(5);
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Idle, 5000);
        QVERIFY(sql(data, QStringLiteral("select Status from Queue")).contains(QLatin1String("\n02")));
        ondrell.terminate();
        QVERIFY(ondrell.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestHall)
#include "tst_hall.moc"
