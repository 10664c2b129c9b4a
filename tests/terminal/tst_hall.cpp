#include "clerk.h"
#include "hallprocess.h"
#include "programclient.h"
#include "scripteddialogs.h"

#include "terminal/callterminal.h"
#include "terminal/terminallogin.h"

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/remoteclient.h"

#include <QProcess>
#include <QtTest>
#include <signal.h>

using namespace terminal;

namespace {


// queue-server with a key per program and Ondrell (offscreen, through the server) on the
// demo store, and the terminal of window 2 logged in through the server like the
// controller, each with the key of its class.
struct Hall {
    HallProcesses processes;
    std::unique_ptr<ServerProcess> server = std::make_unique<ServerProcess>();
    QString address;
    std::unique_ptr<ProgramClient> terminalProgram;
    Clerk clerk;

    // False when a process did not start or the clerk was not logged in; the terminal
    // is then created and its window bound.
    bool start(const QString &queueSys, const QString &setup = QString())
    {
        if (!processes.initDemo() || !startServer({}))
            return false;
        if (!setup.isEmpty())
            processes.sql(setup);
        address = server->tcpAddress();
        if (!processes.startOndrellThrough(*server, queueSys))
            return false;
        for (QDeadlineTimer deadline(30000); !processes.controllerRunning(); QTest::qWait(200))
            if (deadline.hasExpired())
                return false;
        terminalProgram = std::make_unique<ProgramClient>(address, QStringLiteral("terminal"));
        if (!clerk.logIn(*terminalProgram->gateway, QStringLiteral("2"), QStringLiteral("1002"), QStringLiteral("1")))
            return false;
        // The controller answers the terminal's greeting ("4") by writing "3" over the row,
        // whatever the row holds by then: a request written before that answer would be lost.
        const QString flag = QStringLiteral("select CallFlag from WindowFlag where LocateID='000001' and WindowID='2'");
        for (QDeadlineTimer deadline(30000); processes.sql(flag).split(QLatin1Char('\n')).value(1).trimmed()
                                             != QLatin1String("3");
             QTest::qWait(100))
            if (deadline.hasExpired())
                return false;
        return true;
    }

    // The clerk takes automatic calling while nothing waits: true once the window waits
    // for an announced ticket.
    bool awaitAutomaticCall()
    {
        clerk.dialogs.answers << foundation::IdYes;
        clerk.t->DoCallAction(5);
        return QTest::qWaitFor(
            [this] { return clerk.t->state() == CallTerminal::State::AutoCalling && clerk.t->awaitingTicket(); }, 5000);
    }

    bool startServer(const QStringList &extra)
    {
        return server->startKeyed(processes.data, processes.dir.path(), extra);
    }

    // True when no program sent a statement outside its list.
    bool onlyListedStatements() { return !server->stop().contains(QLatin1String("not listed")); }
};

} // namespace

// The whole road with real processes: queue-server, Ondrell (offscreen, through the
// server) and a terminal logging in, binding its window, calling, being given the
// number of a ticket issued with queue-sql, and storing the customer's rating.
class TestHall : public QObject {
    Q_OBJECT

private slots:
    void customerRoad()
    {
        Hall h;
        QVERIFY2(h.start(QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n[LED]\nFrameDir=frames\nUsedLed=1\n"
                                        "[SmallLed]\nLedWidth=96\nLedHeight=16\n")),
                 qPrintable(h.server->log));
        HallProcesses &hall = h.processes;
        CallTerminal &t = *h.clerk.t;
        QCOMPARE(t.state(), CallTerminal::State::Ready);
        // "4" → the controller shows the welcome text and answers.
        QTRY_VERIFY_WITH_TIMEOUT(hall.sql(QStringLiteral("select CallFlag from WindowFlag where WindowID='2'")).contains(QLatin1String("\n3")),
                                 3000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hall.app + QStringLiteral("frames/window-2.png")), 3000);

        hall.sql(QStringLiteral("Exec sp_InsertQueue '20261212100000B001000001','000002','001','000001',''"));
        t.callType = QStringLiteral("b");  // the clerk asks for a business by its letter
        t.DoCallAction(5);
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Serving, 5000);
        t.callType.clear();
        QCOMPARE(t.LBWindow(), QStringLiteral("系统受理B001号"));
        QCOMPARE(t.current().QueueID, QStringLiteral("20261212100000B001000001"));
        QVERIFY(hall.sql(QStringLiteral("select Status, WindowID, UserCode from Queue")).contains(QLatin1String("01\t2\t000002")));

        t.ratingReceived(char(0x09));
        QVERIFY(hall.sql(QStringLiteral("select Levels from Queue")).contains(QStringLiteral("满意")));

        // Nothing else waits: the clerk declines automatic calling.
        h.clerk.dialogs.answers << foundation::IdNo;
        t.DoCallAction(5);
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Idle, 5000);
        QVERIFY(hall.sql(QStringLiteral("select Status from Queue")).contains(QLatin1String("\n02")));
        hall.ondrell.terminate();
        QVERIFY(hall.ondrell.waitForFinished(10000));
        QVERIFY2(h.onlyListedStatements(), qPrintable(h.server->log));
    }

    // The controller's ways of choosing the next ticket for a window that calls its
    // businesses in order and takes over-waited tickets first ("[System] First" 1–3).
    void callModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("slot");  // which of the window's ten businesses is B
        for (int mode : {1, 2, 3})
            QTest::addRow("mode %d", mode) << mode << 1;
        QTest::newRow("mode 2, sixth business") << 2 << 5;
        QTest::newRow("mode 2, ninth business") << 2 << 8;
        QTest::newRow("mode 3, ninth business") << 3 << 8;
    }
    void callModes()
    {
        QFETCH(int, mode);
        QFETCH(int, slot);
        QString businesses;
        for (int i = 0; i < 10; ++i)
            businesses += QStringLiteral(",ServiceType%1='%2'").arg(i).arg(i == slot ? QStringLiteral("000002") : QString());
        Hall h;
        QVERIFY2(h.start(QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\nFirst=%1\n").arg(mode),
                         QStringLiteral("Update WindowStatus_Config Set First='1',IsAcceptNum='1'%1 Where WindowID=2").arg(businesses)),
                 qPrintable(h.server->log));
        h.processes.sql(QStringLiteral("Exec sp_InsertQueue '20261212100000B001000001','000002','001','000001',''"));
        h.clerk.t->DoCallAction(5);
        QTRY_COMPARE_WITH_TIMEOUT(h.clerk.t->state(), CallTerminal::State::Serving, 5000);
        QCOMPARE(h.clerk.t->LBWindow(), QStringLiteral("系统受理B001号"));
        // Nothing waits: every statement of the mode is tried; the clerk declines automatic calling.
        h.clerk.dialogs.answers << foundation::IdNo;
        h.clerk.t->DoCallAction(5);
        QTRY_COMPARE_WITH_TIMEOUT(h.clerk.t->state(), CallTerminal::State::Idle, 5000);
        QVERIFY2(h.onlyListedStatements(), qPrintable(h.server->log));
    }

    // Pushed automatic calling hears of the tickets of its window's businesses (window 2:
    // B and C) at once, not at the waiting count's 30 s pace; a ticket of another business
    // leaves it waiting.
    void automaticCallHearsItsBusinesses()
    {
        if (!pushAnswers())
            QSKIP("automatic calling polls without pushed answers");
        Hall h;
        QVERIFY2(h.start(QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n")), qPrintable(h.server->log));
        CallTerminal &t = *h.clerk.t;
        QVERIFY(h.awaitAutomaticCall());
        // Through the server, as a kiosk issues them: a ticket written beside the server
        // into an embedded database is heard of at the 30 s pace only.
        ProgramClient kiosk(h.address, QStringLiteral("kiosk"));
        QVERIFY(kiosk.gateway->ExecSql(
            QStringLiteral("Exec sp_InsertQueue '20261212100000A001000001','000001','001','000001',''")));
        QTest::qWait(1500);
        QVERIFY(t.awaitingTicket());
        QVERIFY(kiosk.gateway->ExecSql(
            QStringLiteral("Exec sp_InsertQueue '20261212100100C001000001','000003','001','000001',''")));
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Serving, 5000);
        QCOMPARE(t.LBWindow(), QStringLiteral("系统受理C001号"));

        // Waiting again. A ticket written beside the server is found by the count's
        // refresh, which a waiting window reads at every fourth tick (announced tickets
        // bring it at once). PostgreSQL announces every writer's tickets.
        t.DoCallAction(5);
        QTRY_VERIFY_WITH_TIMEOUT(t.state() == CallTerminal::State::AutoCalling && t.awaitingTicket(), 5000);
        h.processes.sql(QStringLiteral("Exec sp_InsertQueue '20261212100200B001000001','000002','001','000001',''"));
        if (!h.processes.data.startsWith(QLatin1String("postgres"))) {
            QTest::qWait(1000);
            for (int tick = 1; tick < CallTerminal::kQuietWaitTicks; ++tick) {
                t.TimerWaitTimer();
                QVERIFY(t.awaitingTicket());
            }
            t.TimerWaitTimer();
        }
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Serving, 5000);
        QCOMPARE(t.LBWindow(), QStringLiteral("系统受理B001号"));
        QVERIFY2(h.onlyListedStatements(), qPrintable(h.server->log));
    }

    // A ticket announced while the window's request is out, which the controller's "No
    // Queue" does not cover (it looked before the ticket came, and the ticket that brought
    // the request went to another window): the window looks at its count when it starts
    // waiting, rather than waiting for an announcement already past.
    void ticketHeardDuringARequest()
    {
        if (!pushAnswers())
            QSKIP("automatic calling polls without pushed answers");
        Hall h;
        QVERIFY2(h.start(QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n")), qPrintable(h.server->log));
        CallTerminal &t = *h.clerk.t;
        QVERIFY(h.awaitAutomaticCall());
        const pid_t controller = pid_t(h.processes.ondrell.processId());
        QCOMPARE(::kill(controller, SIGSTOP), 0);
        ProgramClient kiosk(h.address, QStringLiteral("kiosk"));
        QVERIFY(kiosk.gateway->ExecSql(
            QStringLiteral("Exec sp_InsertQueue '20261212100000B001000001','000002','001','000001',''")));
        QTRY_VERIFY_WITH_TIMEOUT(!t.awaitingTicket(), 3000); // its request is out
        QTest::qWait(300);
        QCOMPARE(t.state(), CallTerminal::State::AutoCalling);
        h.processes.sql(QStringLiteral("Update Queue Set Status='01' Where ID='20261212100000B001000001'"));
        QVERIFY(kiosk.gateway->ExecSql(
            QStringLiteral("Exec sp_InsertQueue '20261212100100B002000001','000002','002','000001',''")));
        QTest::qWait(300);
        // The row as the controller's answer leaves it (written in a shape the terminal's
        // key may send).
        ProgramClient answer(h.address, QStringLiteral("terminal"));
        QVERIFY(answer.gateway->ExecSql(QStringLiteral("Update Windowflag Set CallFlag='3',Remark='No Queue',"
                                                       "CallTime=GetDate() Where WindowID='2' and LocateID='000001' ")));
        QTest::qWait(1000);
        QCOMPARE(::kill(controller, SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Serving, 5000);
        QCOMPARE(t.LBWindow(), QStringLiteral("系统受理B002号"));
    }

    // The controller answers the requests of one round from one empty reading of the line,
    // but a request of a later round reads it again: a ticket may have come meanwhile
    // whose announcement is still on its way. Here the ticket is written beside the
    // server, which on SQLite nobody announces at all.
    void laterRoundReadsTheLineAgain()
    {
        if (!pushAnswers())
            QSKIP("without pushed answers the controller reads the line at every request");
        Hall h;
        QVERIFY2(h.start(QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n")), qPrintable(h.server->log));
        CallTerminal &t = *h.clerk.t;
        QVERIFY(h.awaitAutomaticCall()); // "No Queue": the line was read empty
        h.processes.sql(QStringLiteral("Exec sp_InsertQueue '20261212100000B001000001','000002','001','000001',''"));
        t.DoCallAction(5);
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Serving, 5000);
        QCOMPARE(t.LBWindow(), QStringLiteral("系统受理B001号"));
    }

    // A call request the controller read while nothing waited stands unanswered (its
    // window's own reading answers "No Queue", but not while a ticket it may take waits,
    // which is how it stands when another window took the ticket that brought it). The
    // next ticket announced is given to it at once, not at the controller's slow reading.
    void standingCallTakesTheNextTicket()
    {
        if (!pushAnswers())
            QSKIP("without pushed answers the controller reads the requests at every tick");
        Hall h;
        QVERIFY2(h.start(QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n")), qPrintable(h.server->log));
        // Written as the terminal writes it, without its reading after it.
        ProgramClient terminal(h.address, QStringLiteral("terminal"));
        QVERIFY(terminal.gateway->ExecSql(QStringLiteral(
            "Update Windowflag Set CallFlag='5',CallTime=GetDate() Where WindowID='2' and LocateID='000001' ")));
        QTest::qWait(1000); // read by now, and found nothing
        const auto column = [&h](const char *name) {
            return h.processes
                .sql(QStringLiteral("select %1 from WindowFlag where LocateID='000001' and WindowID='2'")
                         .arg(QLatin1String(name)))
                .split(QLatin1Char('\n'))
                .value(1)
                .trimmed();
        };
        QCOMPARE(column("CallFlag"), QStringLiteral("5"));
        ProgramClient kiosk(h.address, QStringLiteral("kiosk"));
        QVERIFY(kiosk.gateway->ExecSql(
            QStringLiteral("Exec sp_InsertQueue '20261212100000B001000001','000002','001','000001',''")));
        // Well inside the controller's reading of every kPushedReadMs.
        QTRY_COMPARE_WITH_TIMEOUT(column("QueueID"), QStringLiteral("20261212100000B001000001"), 2500);
        QCOMPARE(column("CallFlag"), QStringLiteral("3"));
        QVERIFY2(h.onlyListedStatements(), qPrintable(h.server->log));
    }

    // The clerk's faults with real processes: the server stops and starts again while
    // the terminal calls automatically, then the controller stops answering (SIGSTOP).
    // Each time the clerk may act, and the number the controller gives arrives.
    void terminalRecovers()
    {
        Hall h;
        QVERIFY2(h.start(QStringLiteral("[System]\nLocateID=000001\nPlayMediaTime=0\n")), qPrintable(h.server->log));
        HallProcesses &hall = h.processes;
        CallTerminal &t = *h.clerk.t;
        int skew = 0;  // seconds the terminal's clock is ahead
        t.setClock([&skew] { return QDateTime::currentDateTimeUtc().addSecs(skew); });
        QCOMPARE(t.state(), CallTerminal::State::Ready);

        h.clerk.dialogs.answers << foundation::IdYes;
        t.DoCallAction(5);
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::AutoCalling, 5000);
        // Pushed: it waits for a ticket instead of asking again and again.
        if (pushAnswers())
            QTRY_VERIFY_WITH_TIMEOUT(t.awaitingTicket() && !t.polling(), 5000);
        h.server->stop();
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Unanswered, 5000);
        QVERIFY(t.callEnabled());
        QCOMPARE(t.Label1(), QStringLiteral("连接数据库出错，叫号失败，请检查 !"));
        h.server = std::make_unique<ServerProcess>();
        QVERIFY2(h.startServer({QStringLiteral("--listen"), h.address}),
                 qPrintable(h.server->log));
        hall.sql(QStringLiteral("Exec sp_InsertQueue '20261212100000B001000001','000002','001','000001',''"));
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Serving, 15000);
        QCOMPARE(t.LBWindow(), QStringLiteral("系统受理B001号"));

        hall.sql(QStringLiteral("Exec sp_InsertQueue '20261212100100B002000001','000002','002','000001',''"));
        QCOMPARE(::kill(pid_t(hall.ondrell.processId()), SIGSTOP), 0);
        t.DoCallAction(5);
        QTest::qWait(1000);
        QCOMPARE(t.state(), CallTerminal::State::Calling);
        skew = CallTerminal::kAnswerWaitSeconds;
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Unanswered, 3000);
        QCOMPARE(t.LBWindow(), QStringLiteral("排队控制器无应答，请检查后重新呼叫"));
        QVERIFY(t.callEnabled());
        QCOMPARE(::kill(pid_t(hall.ondrell.processId()), SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), CallTerminal::State::Serving, 10000);
        QCOMPARE(t.LBWindow(), QStringLiteral("系统受理B002号"));
        QVERIFY2(h.onlyListedStatements(), qPrintable(h.server->log));
    }
};

QTEST_GUILESS_MAIN(TestHall)
#include "tst_hall.moc"
