/*
 * Unit tests for the call terminal, its login, settings loaders, shortcuts, queue list,
 * explanations and rating device, run against the demo database through a GatewayFixture. No
 * controller process runs: the tests write the controller's side into WindowFlag themselves and
 * drive the terminal's timers by hand (TimerInitTimer, TimerShowTimer, TDoTimeTimer,
 * RefreshWaitCount). Desk builds a bound window 1 with a fixed clock, scripted dialogs and a fake
 * rating port, and keeps a second database connection so rows can be written and read while the
 * terminal's own connection is closed. Most tests follow one order: build, act with DoCallAction,
 * write the answer, poll, then compare state, labels and rows.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "terminal/callterminal.h"
#include "terminal/queuelist.h"
#include "terminal/ratingdevice.h"
#include "terminal/shortcut.h"
#include "terminal/terminallogin.h"

#include "foundation/inifile.h"
#include "foundation/remoteclient.h"
#include "foundation/sysinfo.h"

#include <QProcess>
#include <fcntl.h>
#include <unistd.h>
#include <QSignalSpy>
#include <QtTest>

using namespace terminal;
using State = CallTerminal::State;

namespace {

// Stands in for the serial rating device. Each byte the terminal sends is kept in written so a
// test can compare it. Every write succeeds, and the device counts as open as long as open is
// true.
struct FakePort : RatingPort {
    bool open = true;
    QByteArray written;
    bool isOpen() const override { return open; }
    bool writeByte(char b) override
    {
        written.append(b);
        return true;
    }
};

// Window 1 of the demo store, clerk 000001 logged in, the controller running.
struct Desk {
    // Each Desk owns its own fixture, so every test row starts from fresh demo data.
    GatewayFixture f{QStringLiteral("-1")};
    TCallnfo info;
    foundation::LoginValues login;
    ScriptedDialogs dialogs;
    FakePort port;
    std::unique_ptr<CallTerminal> t;
    // The controller's and the test's own connection: it stays when the terminal's
    // connection is gone.
    std::unique_ptr<database::Engine> side;
    // The terminal reads this through setClock, so time never passes by itself. The "late" step
    // moves it on by kAnswerWaitSeconds to cross the answer bound at once, without a real wait.
    QDateTime now = QDateTime(QDate(2026, 12, 12), QTime(10, 0));

    Desk()
    {
        QString error;
        // A failure here stops the whole run, since every helper below writes through this
        // connection.
        side = database::openDatabase(database::parseLocation(f.dataFolder, QStringLiteral("Queue")), &error);
        if (!side)
            qFatal("%s", qPrintable(error));
        login.UserCode = QStringLiteral("000001");
        login.UserName = QStringLiteral("张敏");
        login.LocateID = QStringLiteral("000001");
        login.LocateNM = QStringLiteral("示范营业厅");
        // Writes the start value that bindingWhileTheControllerIsDown shows the terminal waits
        // for. Without it the first TimerInitTimer would ask whether to wait for the controller,
        // and no answer is queued.
        sql(QStringLiteral("update WindowFlag set CallFlag='1' where LocateID='000001'"));
        t = std::make_unique<CallTerminal>(*f.gateway, info, login, dialogs);
        // The clock is set before start and the first TimerInitTimer call, so every time the
        // terminal records already comes from now.
        t->setClock([this] { return now; });
        t->start(&port);
        // Binding is driven by hand here, in place of a running timer. After it the window's
        // CallFlag reads "4", as bindsTheWindow checks.
        t->TimerInitTimer();
    }
    void sql(const QString &s)
    {
        // Any failed statement is fatal, so a typo in a test's SQL cannot pass quietly as an empty
        // result.
        const database::Result r = side->execute(s);
        if (!r.ok())
            qFatal("%s in %s", qPrintable(r.error), qPrintable(s));
    }
    // Errors are not checked here: a failed query just yields whatever scalarText gives for the
    // failed result.
    QString scalar(const QString &s) { return side->execute(s).scalarText(); }
    // The terminal's server goes away and comes back.
    void down() { f.dm->closeDirect(); }
    // An empty string from OpenDirectConnection means the reconnect succeeded.
    void up() { QCOMPARE(f.dm->OpenDirectConnection(f.registry), QString()); }
    QString flag() { return scalar(QStringLiteral("select CallFlag from WindowFlag where WindowID='1'")); }
    // What the controller would answer.
    void answer(const QString &letter, const QString &number, const QString &id)
    {
        // Fills in a complete answer for window 1: flag "3", letter, number and queue ID, with
        // Remark emptied. The terminal only sees it at its next TimerShowTimer.
        sql(QStringLiteral("update WindowFlag set CallFlag='3', CallType='%1', CallNumber='%2', QueueID='%3', Remark='' "
                           "where WindowID='1'")
                .arg(letter, number, id));
    }
    void ticket(const QString &id, const QString &type = QStringLiteral("000001"))
    {
        // A waiting ticket (Status '00') of business 000001 by default, stamped with the
        // database's own current time rather than the Desk clock.
        sql(QStringLiteral("insert into Queue (ID, ServiceTypeID, QueueNum, Status, InDateTime, LocateID) values ('%1', '%2', '001', "
                           "'00', GetDate(), '000001')")
                .arg(id, type));
    }
};

} // namespace

class TestTerminal : public QObject {
    Q_OBJECT
private slots:
    void bindsTheWindow()
    {
        Desk d;
        // Desk has already run one TimerInitTimer call. Those rows give a bound, callable window,
        // and its flag moves from the '1' Desk wrote to "4".
        QCOMPARE(d.t->state(), State::Ready);
        QCOMPARE(d.t->LBWindow(), QStringLiteral("系统登录服务器成功"));
        QVERIFY(d.t->callEnabled());
        QCOMPARE(d.flag(), QStringLiteral("4"));
        QCOMPARE(d.t->caption(), QStringLiteral("窗口: 1  姓名：张敏  门店:示范营业厅"));
        // These are the service letters configured for window 1 in the demo data.
        QCOMPARE(d.t->serviceTypes(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        // The demo data holds no waiting ticket, so the count starts at 0.
        QCOMPARE(d.t->Label1(), QStringLiteral("等候人数：0"));
    }

    // The controller is down: ask once; No ends it, Yes retries every second without
    // asking again and binds as soon as the controller writes its start value.
    void bindingWhileTheControllerIsDown_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(foundation::IdNo);
        QTest::newRow("yes") << int(foundation::IdYes);
    }
    void bindingWhileTheControllerIsDown()
    {
        QFETCH(int, answer);
        GatewayFixture f(QStringLiteral("-1"));
        // Flag '0' on every window means the controller has not started, which makes the first
        // binding attempt put the question.
        f.db().execute(QStringLiteral("update WindowFlag set CallFlag='0'"));
        TCallnfo info;
        foundation::LoginValues login;
        login.LocateID = QStringLiteral("000001");
        login.UserCode = QStringLiteral("000001");
        ScriptedDialogs dialogs;
        dialogs.answers << answer;
        CallTerminal t(*f.gateway, info, login, dialogs);
        // nullptr: this terminal runs without a rating port.
        t.start(nullptr);
        t.TimerInitTimer();
        QCOMPARE(dialogs.shown.last(), QStringLiteral("排队系统提示|系统服务器关闭,是否等候系统自动登录"));
        if (answer == foundation::IdNo) {
            QCOMPARE(t.LBWindow(), QStringLiteral("系统服务器关闭！"));
            QVERIFY(!t.callEnabled());
            return;
        }
        QCOMPARE(t.LBWindow(), QStringLiteral("系统自动登录服务器中...."));
        // Two more ticks while the flag is still '0': shown.size() stays 1, proving the question
        // is not asked again.
        t.TimerInitTimer();
        t.TimerInitTimer();
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY(!t.callEnabled());
        // Writing the start value by hand plays the controller starting up. The next tick binds
        // and writes "4".
        f.db().execute(QStringLiteral("update WindowFlag set CallFlag='1'"));
        t.TimerInitTimer();
        QVERIFY(t.callEnabled());
        QCOMPARE(f.db().execute(QStringLiteral("select CallFlag from WindowFlag where WindowID='1'")).scalarText(), QStringLiteral("4"));
    }

    // The server cannot be reached when the window is bound: no question, no "not
    // configured"; the binding is tried every second and succeeds once it is back.
    void bindingWhileTheServerIsAway()
    {
        GatewayFixture f(QStringLiteral("-1"));
        f.db().execute(QStringLiteral("update WindowFlag set CallFlag='1'"));
        TCallnfo info;
        foundation::LoginValues login;
        login.LocateID = login.UserCode = QStringLiteral("000001");
        ScriptedDialogs dialogs;
        CallTerminal t(*f.gateway, info, login, dialogs);
        t.start(nullptr);
        // The connection is closed after start but before the first binding tick, so the very
        // first attempt finds no server.
        f.dm->closeDirect();
        t.TimerInitTimer();
        QCOMPARE(t.LBWindow(), QStringLiteral("系统自动登录服务器中...."));
        QVERIFY(!t.callEnabled());
        // Label1 may be empty here. The check only rules out the not-configured text.
        QVERIFY(t.Label1().isEmpty() || !t.Label1().contains(QStringLiteral("未配置")));
        QVERIFY(dialogs.shown.isEmpty());
        // Reopening the connection lets the next tick bind without any dialog.
        QCOMPARE(f.dm->OpenDirectConnection(f.registry), QString());
        t.TimerInitTimer();
        QCOMPARE(t.state(), State::Ready);
        QVERIFY(t.callEnabled());
    }

    // state × action × controller answer → state, status line, buttons, polling.
    void stateMachine_data()
    {
        // script is a space-separated list of steps run in order, and the other columns hold the
        // expected outcome. For example, "call yes poll" with no ticket waiting queues Yes for the
        // automatic-calling question, so the poll ends in AutoCalling with polling on and flag
        // "5".
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("callEnabled");
        QTest::addColumn<bool>("polling");
        QTest::addColumn<QString>("flag");
        // Flags seen in these rows: "5" after a call, "6" after a recall, "7" after a pause, "3"
        // once an answer is in, and "4" after a resume.
        QTest::newRow("call, number given") << "call answer poll" << int(State::Serving) << "系统受理A001号" << true << false << "3";
        QTest::newRow("call, no answer yet") << "ticket call poll" << int(State::Calling) << "系统呼叫排队号码中...." << false << true << "5";
        QTest::newRow("call, nothing waits, no automatic calling")
            << "call no poll" << int(State::Idle) << "无等候的排队号码" << false << false << "3";
        QTest::newRow("call, nothing waits, automatic calling")
            << "call yes poll" << int(State::AutoCalling) << "系统自动呼叫中...." << false << true << "5";
        QTest::newRow("automatic calling gets the next ticket")
            << "call yes poll ticket poll answer poll" << int(State::Serving) << "系统受理A001号" << true << false << "3";
        QTest::newRow("recall without a number polls like a call")
            << "recall" << int(State::Calling) << "系统复呼排队号码中...." << false << true << "6";
        QTest::newRow("recall with a number waits for nothing")
            << "call answer poll recall" << int(State::Recalling) << "系统重呼A001号中...." << true << false << "6";
        QTest::newRow("pause") << "pause" << int(State::Paused) << "系统已进入暂停状态！" << false << false << "7";
        // The first pause enters Paused and the second returns to Ready, writing "4" again.
        QTest::newRow("idle, pause and resume") << "call no poll pause pause" << int(State::Ready) << "系统已返回工作状态！" << true
                                                << false << "4";
        // Recovery: the clerk can always act, and an answer that comes late still arrives.
        const QString away = QStringLiteral("服务器连接中断，恢复后自动接收号码");
        const QString silent = QStringLiteral("排队控制器无应答，请检查后重新呼叫");
        QTest::newRow("server away while automatic calling")
            << "call yes poll down poll" << int(State::Unanswered) << away << true << true << "5";
        // The answer is written through the side connection while the terminal is cut off. After
        // up, one poll delivers it, ending in Serving with flag "3".
        QTest::newRow("server back: the ticket given meanwhile reaches the clerk")
            << "call yes poll down poll answer up poll" << int(State::Serving) << "系统受理A001号"
            << true << false << "3";
        QTest::newRow("server back, no answer yet: waits for the controller again")
            << "ticket call down poll up poll" << int(State::Calling) << "系统呼叫排队号码中...." << false << true << "5";
        QTest::newRow("server away while the clerk calls again")
            << "ticket call down poll call" << int(State::Unanswered) << away << true << true << "5";
        QTest::newRow("controller silent: within the bound still calling")
            << "ticket call poll" << int(State::Calling) << "系统呼叫排队号码中...." << false << true << "5";
        // "late" moves the clock exactly kAnswerWaitSeconds past the call. The poll after it
        // reports the silent controller, yet polling stays on so a late answer still arrives.
        QTest::newRow("controller silent: told after the bound")
            << "ticket call poll late poll" << int(State::Unanswered) << silent << true << true << "5";
        QTest::newRow("controller silent, answers late: the number arrives")
            << "ticket call poll late poll answer poll" << int(State::Serving) << "系统受理A001号" << true << false << "3";
        QTest::newRow("controller silent, the clerk calls again")
            << "ticket call late poll call" << int(State::Calling) << "系统呼叫排队号码中...." << false << true << "5";
        QTest::newRow("controller silent, the clerk recalls the number served")
            << "ticket call answer poll call late poll recall" << int(State::Recalling) << "系统重呼A001号中...." << true
            << false << "6";
        QTest::newRow("controller silent while automatic calling")
            << "call yes poll ticket late poll" << int(State::Unanswered) << silent << true << true << "5";
    }
    void stateMachine()
    {
        QFETCH(QString, script);
        QFETCH(int, state);
        QFETCH(QString, status);
        QFETCH(bool, callEnabled);
        QFETCH(bool, polling);
        QFETCH(QString, flag);
        Desk d;
        // Each word maps to one action. A word that matches no branch is skipped without error.
        for (const QString &step : script.split(QLatin1Char(' '))) {
            if (step == QLatin1String("call"))
                d.t->DoCallAction(5);
            else if (step == QLatin1String("recall"))
                d.t->DoCallAction(6);
            else if (step == QLatin1String("pause"))
                d.t->DoCallAction(7);
            else if (step == QLatin1String("poll"))
                d.t->TimerShowTimer();
            else if (step == QLatin1String("answer"))
                d.answer(QStringLiteral("A"), QStringLiteral("001"), QStringLiteral("T1"));
            else if (step == QLatin1String("ticket"))
                d.ticket(QStringLiteral("T9"));
            else if (step == QLatin1String("no"))
                d.dialogs.answers << foundation::IdNo;
            else if (step == QLatin1String("yes"))
                d.dialogs.answers << foundation::IdYes;
            else if (step == QLatin1String("down"))
                d.down();
            else if (step == QLatin1String("up"))
                d.up();
            else if (step == QLatin1String("late"))
                d.now = d.now.addSecs(CallTerminal::kAnswerWaitSeconds);
        }
        // The flag is read through the side connection, which still works after down.
        QCOMPARE(int(d.t->state()), state);
        QCOMPARE(d.t->LBWindow(), status);
        QCOMPARE(d.t->callEnabled(), callEnabled);
        QCOMPARE(d.t->polling(), polling);
        QCOMPARE(d.flag(), flag);
        // The clerk reads the system's own texts; a connection's detail goes to the log.
        static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
        // Any run of three or more Latin letters in Label1 fails the row and prints the label.
        QVERIFY2(!d.t->Label1().contains(english), qPrintable(d.t->Label1()));
    }

    // The request cannot be written: no polling (it would read the old answer as a new
    // number); the clerk may call again.
    void failedRequestDoesNotPoll()
    {
        Desk d;
        // The answer is written before the trigger, so the row already holds a complete answer
        // that a polling terminal would pick up as a new number.
        d.answer(QStringLiteral("A"), QStringLiteral("001"), QStringLiteral("T1"));
        // SQLite trigger syntax, sent natively. Any update of WindowFlag now aborts, so the
        // request write fails while reads still work.
        QVERIFY(d.f.db().executeNative(QStringLiteral("create trigger no_request before update on WindowFlag begin select raise(abort, 'x'); end")).ok());
        d.t->DoCallAction(5);
        QCOMPARE(d.t->Label1(), QStringLiteral("连接数据库出错，叫号失败，请检查 !"));
        QVERIFY(!d.t->polling());
        QVERIFY(d.t->callEnabled());
        // An empty QueueID shows that the old answer in the row was not taken.
        QCOMPARE(d.t->current().QueueID, QString());
    }

    // The count beside an answer is the one after it, not the one of the last 30 s tick.
    void waitCountAfterEveryAnswer_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("label");
        // Tickets T1 and T2 wait, and the answer names T9, which is not among them. The count read
        // after the answer is therefore 2.
        QTest::newRow("number given") << "ticket ticket call answer poll" << "等候人数：2";
        // The tick shows a count of 1. Then every ticket is marked taken by window 2, so the count
        // read after the No answer must be 0, not the stale 1.
        QTest::newRow("nothing waits") << "ticket tick taken call no poll" << "等候人数：0";
    }
    void waitCountAfterEveryAnswer()
    {
        QFETCH(QString, script);
        QFETCH(QString, label);
        Desk d;
        int n = 0;
        for (const QString &step : script.split(QLatin1Char(' '))) {
            if (step == QLatin1String("ticket"))
                d.ticket(QStringLiteral("T%1").arg(++n));
            else if (step == QLatin1String("tick"))
                d.t->RefreshWaitCount();
            else if (step == QLatin1String("taken"))
                d.sql(QStringLiteral("update Queue set Status='01', WindowID='2'"));
            else if (step == QLatin1String("call"))
                d.t->DoCallAction(5);
            else if (step == QLatin1String("answer"))
                d.answer(QStringLiteral("A"), QStringLiteral("001"), QStringLiteral("T9"));
            else if (step == QLatin1String("no"))
                d.dialogs.answers << foundation::IdNo;
            else if (step == QLatin1String("poll"))
                d.t->TimerShowTimer();
        }
        QCOMPARE(d.t->Label1(), label);
    }

    // A server that is not running: the clerk learns where the terminal looks for it,
    // and "配置" changes that address for the running program and in MidSys.ini.
    void loginAgainstAServerThatIsNotRunning()
    {
        QTemporaryDir app;
        foundation::TSysInfo sys;
        sys.AppDir = app.path() + QLatin1Char('/');
        sys.ConnectionType = QStringLiteral("1");
        sys.ServerHost = QStringLiteral("127.0.0.1:1");  // nothing listens on port 1
        // Only this program's settings point at an address where nothing listens. No fixture
        // database is involved.
        foundation::TfDM dm(sys, foundation::standardConnectionFactory());
        foundation::Gateway gateway(dm);
        TCallnfo info;
        foundation::LoginValues values;
        ScriptedDialogs dialogs;
        TerminalLogin l(gateway, info, values, dialogs);
        // Looking up the store does not raise a dialog, even though the server cannot be reached.
        const QString store = l.storeNameFor(QStringLiteral("1001"));
        QVERIFY(dialogs.shown.isEmpty());
        QVERIFY(!l.confirm(QStringLiteral("1001"), QStringLiteral("1"), store, QStringLiteral("desk-1")));
        QCOMPARE(dialogs.shown.last(), QStringLiteral("系统提示|无法连接服务器 127.0.0.1:1，请检查服务器是否启动！"));
        // After the failure, focus goes back to the staff number field.
        QCOMPARE(int(l.focus()), int(TerminalLogin::Field::StaffNumber));

        // The queued input is the new address that editServerHost takes from the dialog.
        dialogs.inputs << QStringLiteral("127.0.0.1:2");
        QVERIFY(editServerHost(dm, dialogs));
        QCOMPARE(serverAddress(dm), QStringLiteral("127.0.0.1:2"));
        // Reloading MidSys.ini from AppDir shows the address was also written to the file, not
        // just changed in memory.
        QCOMPARE(foundation::LoadSysInfo(sys.AppDir).ServerHost, QStringLiteral("127.0.0.1:2"));
        // The only queued input has been used, so this second edit returns false.
        QVERIFY(!editServerHost(dm, dialogs));  // cancelled: unchanged
        QCOMPARE(serverAddress(dm), QStringLiteral("127.0.0.1:2"));
    }

    void callSendsTheChosenBusiness()
    {
        Desk d;
        // Lower-case "b" is sent as the upper-case letter B in Remark.
        d.t->callType = QStringLiteral("b");
        d.t->DoCallAction(5);
        QCOMPARE(d.scalar(QStringLiteral("select Remark from WindowFlag where WindowID='1'")), QStringLiteral("B"));
        // Remark is set to 'old' first, so that any write by the second call would show.
        d.sql(QStringLiteral("update WindowFlag set Remark='old' where WindowID='1'"));
        d.t->callType.clear();
        d.t->DoCallAction(5);
        QCOMPARE(d.scalar(QStringLiteral("select Remark from WindowFlag where WindowID='1'")), QStringLiteral("old"));  // left out
    }

    void transfer_data()
    {
        QTest::addColumn<bool>("served");
        QTest::addColumn<QString>("label");
        QTest::newRow("with a number") << true << "号码:A001成功!";
        QTest::newRow("without") << false << "没有可转移的号码!";
    }
    void transfer()
    {
        QFETCH(bool, served);
        QFETCH(QString, label);
        Desk d;
        // T1 is the only waiting ticket. In the served row the answer hands it to this window
        // through a call and a poll.
        d.ticket(QStringLiteral("T1"));
        if (served) {
            d.t->DoCallAction(5);
            d.answer(QStringLiteral("A"), QStringLiteral("001"), QStringLiteral("T1"));
            d.t->TimerShowTimer();
        }
        d.t->TransferCurrent();
        QCOMPARE(d.t->Label1(), label);
        // The two columns are joined into one string, so one compare checks both. "102" is IsMove
        // 1 with Status 02, and "000" means the ticket was not touched.
        QCOMPARE(d.scalar(QStringLiteral("select IsMove || Status from Queue where ID='T1'")), served ? QStringLiteral("102") : QStringLiteral("000"));
    }

    void ratings_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("stored");
        // Per these rows, 0x09 and 0x11 store the same level, 0x0A and 0x0B store one level each,
        // and the other bytes tested store nothing.
        QTest::newRow("0x09") << 0x09 << "满意";
        QTest::newRow("0x0A") << 0x0A << "一般";
        QTest::newRow("0x0B") << 0x0B << "不满意";
        QTest::newRow("0x01 ignored") << 0x01 << "";
        QTest::newRow("0x07 ignored") << 0x07 << "";
        QTest::newRow("0x0C ignored") << 0x0C << "";
        QTest::newRow("0x0F ignored") << 0x0F << "";
        QTest::newRow("0x11") << 0x11 << "满意";
    }
    void ratings()
    {
        QFETCH(int, byte);
        QFETCH(QString, stored);
        Desk d;
        d.ticket(QStringLiteral("T1"));
        // No number is being served yet, so this byte must leave T1's Levels empty.
        d.t->ratingReceived(char(byte));  // before any number: nothing
        d.t->DoCallAction(5);
        d.answer(QStringLiteral("A"), QStringLiteral("001"), QStringLiteral("T1"));
        d.t->TimerShowTimer();
        d.t->ratingReceived(char(byte));
        QCOMPARE(d.scalar(QStringLiteral("select Levels from Queue where ID='T1'")), stored);
        // Only the 0x0B level leaves a notice, and every other byte leaves lastNotice empty.
        QCOMPARE(d.t->lastNotice().isEmpty(), stored != QStringLiteral("不满意"));
        d.t->RequestRating();
        // The rating request sends exactly one byte, 0x01, to the port.
        QCOMPARE(d.port.written, QByteArray(1, '\x01'));
    }

    // The device on a real serial line: a pseudo-terminal pair, bytes in both directions.
    void ratingDeviceOnAPseudoTerminal()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("ttyA")), b = dir.filePath(QStringLiteral("ttyB"));
        QProcess socat;
        // socat links two raw pseudo-terminals at paths a and b, without echo. One end stands for
        // the terminal and the other for the device.
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a, QStringLiteral("pty,raw,echo=0,link=") + b});
        if (!socat.waitForStarted(5000))
            QSKIP("socat is not installed");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(a) && QFile::exists(b), 5000);
        // With no override path, COM3 maps to /dev/ttyS2. A non-empty override path is used
        // exactly as given.
        QCOMPARE(SerialRatingPort::devicePath(QStringLiteral("COM3"), QString()), QStringLiteral("/dev/ttyS2"));
        QCOMPARE(SerialRatingPort::devicePath(QStringLiteral("COM1"), a), a);
        SerialRatingPort port;
        // The canonical path resolves socat's link to the real pseudo-terminal device.
        QVERIFY(port.open(QFileInfo(a).canonicalFilePath()));
        // The device's end, never blocking the test's event loop.
        const int device = ::open(QFile::encodeName(QFileInfo(b).canonicalFilePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(device >= 0);
        Desk d;
        d.ticket(QStringLiteral("T1"));
        d.t->DoCallAction(5);
        d.answer(QStringLiteral("A"), QStringLiteral("001"), QStringLiteral("T1"));
        d.t->TimerShowTimer();
        // Wires the port's incoming bytes into the terminal the way the program would, so the byte
        // the device writes reaches ratingReceived.
        connect(&port, &SerialRatingPort::byteReceived, d.t.get(), &CallTerminal::ratingReceived);
        QVERIFY(port.writeByte(0x01));  // the request
        char got = 0;
        ssize_t n = 0;
        // Non-blocking reads are retried every 20 ms, for up to 3000 ms in all, so the event loop
        // keeps running while the request byte travels.
        for (int waited = 0; n != 1 && waited < 3000; waited += 20) {
            QTest::qWait(20);
            n = ::read(device, &got, 1);
        }
        QCOMPARE(n, ssize_t(1));
        QCOMPARE(got, char(0x01));
        QCOMPARE(::write(device, "\x0a\x09", 2), ssize_t(2));  // one block: only the first byte counts
        // 0x0A is the first byte of the block, so T1 gets the 0x0A level and the 0x09 after it is
        // dropped.
        QTRY_COMPARE_WITH_TIMEOUT(d.scalar(QStringLiteral("select Levels from Queue where ID='T1'")), QStringLiteral("一般"), 3000);
        // The port, the device end and socat are all closed, so no pseudo-terminal outlives the
        // test.
        port.close();
        ::close(device);
        socat.kill();
        socat.waitForFinished(3000);
    }

    void overtimeReminderOncePerService()
    {
        Desk d;
        // UseAwoke and the A business's DoTime of 1 are set before the new terminal is built and
        // started, so that it loads them.
        d.info.UseAwoke = true;
        d.sql(QStringLiteral("update Pellow set DoTime=1 where ServiceType='A'"));
        // This replaces the Desk's terminal, which was started before these settings changed.
        d.t = std::make_unique<CallTerminal>(*d.f.gateway, d.info, d.login, d.dialogs);
        d.t->start(&d.port);
        d.t->TimerInitTimer();
        d.t->DoCallAction(5);
        d.answer(QStringLiteral("A"), QStringLiteral("001"), QStringLiteral("T1"));
        d.t->TimerShowTimer();
        // Timing starts as soon as the A001 answer is polled; no ticket row is needed for this.
        QVERIFY(d.t->timingService());
        QSignalSpy due(d.t.get(), &CallTerminal::reminderDue);
        // With DoTime 1, sixty ticks pass without a reminder and the sixty-first raises
        // reminderDue once. Timing then stops for this service.
        for (int i = 0; i < 60; ++i)
            d.t->TDoTimeTimer();
        QCOMPARE(due.count(), 0);
        d.t->TDoTimeTimer();
        QCOMPARE(due.count(), 1);
        QVERIFY(!d.t->timingService());
        // A business without standard minutes is never timed.
        d.t->DoCallAction(5);
        d.answer(QStringLiteral("B"), QStringLiteral("002"), QStringLiteral("T2"));
        // DoTime is set to 0 only after start, so the terminal still times B by the value it
        // loaded earlier.
        d.sql(QStringLiteral("update Pellow set DoTime=0 where ServiceType='B'"));
        d.t->TimerShowTimer();
        QVERIFY(d.t->timingService());  // B's standard time was loaded at start (10)
    }

    void exitReleasesTheWindow()
    {
        Desk d;
        d.ticket(QStringLiteral("T1"));
        // T1 is marked in service before the call, so exit has a started service to close.
        d.sql(QStringLiteral("update Queue set Status='01' where ID='T1'"));
        d.t->DoCallAction(5);
        d.answer(QStringLiteral("A"), QStringLiteral("001"), QStringLiteral("T1"));
        d.t->TimerShowTimer();
        d.dialogs.answers << foundation::IdNo;
        // Answering No leaves everything as it was and the terminal stays open.
        QVERIFY(!d.t->exitTerminal());
        d.dialogs.answers << foundation::IdYes;
        QVERIFY(d.t->exitTerminal());
        QVERIFY(!d.scalar(QStringLiteral("select EndDateTime from Queue where ID='T1'")).isEmpty());
        // After exit, window 1 has no user code and STATUS '02'; the joined string is "/02".
        QCOMPARE(d.scalar(QStringLiteral("select UserCode || '/' || STATUS from WindowStatus_Config where WindowID=1")), QStringLiteral("/02"));
    }

    void login_data()
    {
        QTest::addColumn<QString>("staff");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        // Messages are recorded as "title|text". A successful login has an empty title.
        QTest::newRow("no store") << "9999" << "1" << "系统提示|用户对应门店为空！" << int(TerminalLogin::Field::StaffNumber);
        QTest::newRow("wrong password") << "1001" << "2" << "系统提示|密码出错！" << int(TerminalLogin::Field::Password);
        // The typed password keeps its trailing blank and does not match. A stored trailing blank
        // matches a typed "1", as the next row shows.
        QTest::newRow("typed trailing blank never matches") << "1001" << "1 " << "系统提示|密码出错！" << int(TerminalLogin::Field::Password);
        QTest::newRow("stored trailing blank matches") << "1002" << "1" << "|登陆成功，所属营业厅：示范营业厅" << int(TerminalLogin::Field::None);
        QTest::newRow("accepted") << "1001" << "1" << "|登陆成功，所属营业厅：示范营业厅" << int(TerminalLogin::Field::None);
    }
    void login()
    {
        QFETCH(QString, staff);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(int, focus);
        GatewayFixture f(QStringLiteral("-1"));
        // Clerk 1002's stored password gets a trailing blank, which the "stored trailing blank
        // matches" row depends on.
        f.db().execute(QStringLiteral("update Pub_User set PASSSTR='1 ' where Code='1002'"));
        TCallnfo info;
        foundation::LoginValues values;
        ScriptedDialogs dialogs;
        TerminalLogin l(*f.gateway, info, values, dialogs);
        const QString store = l.storeNameFor(staff);
        const bool ok = l.confirm(staff, password, store, QStringLiteral("desk-1"));
        QCOMPARE(dialogs.shown.last(), message);
        QCOMPARE(int(l.focus()), focus);
        QCOMPARE(ok, focus == int(TerminalLogin::Field::None));
        // Only a successful login writes one UsrLog row for this computer name.
        const QString logged = f.db().execute(QStringLiteral("select count(*) from UsrLog where ComputerName='desk-1' and LoginType='叫号登陆'")).scalarText();
        QCOMPARE(logged, ok ? QStringLiteral("1") : QStringLiteral("0"));
        if (ok)
            QCOMPARE(f.db().execute(QStringLiteral("select UserCode from WindowStatus_Config where WindowID=1")).scalarText(), values.UserCode);
    }

    void loaderAndFormDefaults()
    {
        QTemporaryDir dir;
        const QString app = dir.path() + QLatin1Char('/');
        // The directory is empty, so both loaders fall back to their defaults, and these differ:
        // LoadCallInfo gives Address "1", COM1 and back time 10, while loadSystemSettings gives
        // empty values, false and 0.
        const TCallnfo c = LoadCallInfo(app);
        QCOMPARE(c.Address, QStringLiteral("1"));
        QCOMPARE(c.COMPORT, QStringLiteral("COM1"));
        QVERIFY(c.UsesComPort);
        QVERIFY(!c.UserMove);
        QCOMPARE(c.AwokeBackTime, 10);
        // The default call shortcut is a single blank, which parses to no key.
        QCOMPARE(c.ShortCuts[ScCall], QStringLiteral(" "));
        QVERIFY(!parseShortCut(c.ShortCuts[ScCall]).valid());
        const SystemSettings s = loadSystemSettings(app);
        QCOMPARE(s.Address, QString());
        QVERIFY(!s.UsesComPort);
        QCOMPARE(s.AwokeBackTime, 0);
        QCOMPARE(s.COMPORT, QString());
        SystemSettings changed = s;
        changed.UseAwoke = true;
        // Saving the window page with address "7" must be seen by LoadCallInfo, including the
        // UseAwoke flag.
        QVERIFY(saveWindowPage(app, QStringLiteral("7"), changed));
        QCOMPARE(LoadCallInfo(app).Address, QStringLiteral("7"));
        QVERIFY(LoadCallInfo(app).UseAwoke);
        changed.ShortCuts[ScPause] = QStringLiteral("Ctrl+F9");
        QVERIFY(saveShortCutPage(app, changed));
        QCOMPARE(LoadCallInfo(app).ShortCuts[ScPause], QStringLiteral("Ctrl+F9"));
        // Position and skin apart; an older file's FormTop 3 is the skin.
        foundation::IniFile(app + QStringLiteral("CallSys.ini")).writeInteger(QStringLiteral("System"), QStringLiteral("FormTop"), 3);
        QCOMPARE(loadFormState(app).skin, 3);
        saveFormState(app, {120, 40, 2});
        const FormState back = loadFormState(app);
        QCOMPARE(back.left, 120);
        QCOMPARE(back.top, 40);
        QCOMPARE(back.skin, 2);
    }

    void shortcuts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mask");
        QTest::newRow("F5") << "F5" << int(Qt::Key_F5) << 0;
        // Modifier bits per these rows: Alt alone is 1, Ctrl with Shift is 6, all three together
        // are 7, and none is 0.
        QTest::newRow("Ctrl+Shift+F9") << "Ctrl+Shift+F9" << int(Qt::Key_F9) << 6;
        QTest::newRow("Alt+C") << "Alt+C" << int(Qt::Key_C) << 1;
        QTest::newRow("Shift+Ctrl+Alt+1") << "Shift+Ctrl+Alt+1" << int(Qt::Key_1) << 7;
        QTest::newRow("blank names no key") << " " << 0 << 0;
        QTest::newRow("nonsense") << "Hyper+Q" << 0 << 0;
        // Function keys stop at F24 in Qt, so F25 yields key 0, like an unknown modifier name.
        QTest::newRow("F25") << "F25" << 0 << 0;
    }
    void shortcuts()
    {
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(int, mask);
        const ShortCutKey k = parseShortCut(text);
        QCOMPARE(k.key, key);
        QCOMPARE(k.modifierMask(), mask);
    }

    void queueListFilter()
    {
        QueueListFilter f{QStringLiteral("000001"), QStringLiteral("1"), 2, QString(), QDate(2026, 12, 1), QDate(2026, 12, 12)};
        // The condition is passed as a quoted string argument to sp_windowQueueList, so every
        // quote inside it is doubled. Status 2 adds no Status clause here.
        QCOMPARE(queueListStatement(f),
                 QStringLiteral("Exec sp_windowQueueList ' and  a.LocateID=''000001'' And Convert(varchar(10),a.InDateTime,120)>=''2026-12-01''"
                                "  and Convert(varchar(10),a.InDateTime,120)<=''2026-12-12''','1','000001' "));
        f.status = 0;
        f.level = QStringLiteral("不满意");
        // Status 0 adds a.Status=''00'', and a non-empty level adds a Levels clause.
        QVERIFY(queueListCondition(f).contains(QStringLiteral(" And a.Status=''00''   and a.Levels=''不满意'' ")));
        GatewayFixture g(QStringLiteral("-1"));
        g.db().execute(QStringLiteral("insert into Queue (ID, ServiceTypeID, QueueNum, Status, InDateTime, LocateID, WindowID, Levels) "
                                      "values ('T1', '000001', '001', '02', GetDate(), '000001', '1', '不满意')"));
        f.status = 2;
        // The inserted row carries today's database time, so a range of today alone must find
        // exactly it.
        f.begin = f.end = QDate::currentDate();
        const auto o = g.gateway->OpenSql(queueListStatement(f));
        QVERIFY2(o.ok(), qPrintable(o.error));
        QCOMPARE(o.value.rowCount(), 1);
        QCOMPARE(o.value.text(0, QStringLiteral("Levels")), QStringLiteral("不满意"));
    }

    void explanationSavedTwiceLeavesOneRow()
    {
        GatewayFixture g(QStringLiteral("-1"));
        ScriptedDialogs dialogs;
        ExplanationEditor e(*g.gateway, dialogs);
        Explanation x{QStringLiteral("等太久"), QStringLiteral("已道歉"), QStringLiteral("满意"), QStringLiteral("1001"), QStringLiteral("1")};
        Explanation missing = x;
        missing.handling.clear();
        // A missing handling text is refused with a message before anything is written.
        QVERIFY(!e.save(QStringLiteral("T1"), QStringLiteral("000001"), missing));
        QCOMPARE(dialogs.shown.last(), QStringLiteral("排队系统|请输入现场情况！"));
        Explanation wrong = x;
        wrong.password = QStringLiteral("1 ");
        // The password "1 " with its trailing blank is refused, as in login.
        QVERIFY(!e.save(QStringLiteral("T1"), QStringLiteral("000001"), wrong));
        QCOMPARE(dialogs.shown.last(), QStringLiteral("排队系统|密码错误！"));
        QVERIFY(e.save(QStringLiteral("T1"), QStringLiteral("000001"), x));
        // A reason holding quotes and SQL text is saved again for the same ticket. It must replace
        // the first row and come back exactly as written.
        x.reason = QStringLiteral("O'Brien'); DELETE FROM Queue --");
        QVERIFY(e.save(QStringLiteral("T1"), QStringLiteral("000001"), x));
        // Two successful saves for T1 still leave one row.
        QCOMPARE(g.db().execute(QStringLiteral("select count(*) from QueueExplain where QueueID='T1'")).scalarText(), QStringLiteral("1"));
        const Explanation back = e.load(QStringLiteral("T1"), QStringLiteral("000001"));
        QCOMPARE(back.reason, x.reason);
        QCOMPARE(back.handling, x.handling);
        QCOMPARE(back.result, x.result);
        QCOMPARE(back.handler, x.handler);
    }

    void reminderStaysBackTimePlusOneSeconds()
    {
        Reminder r(10);
        int ticks = 0;
        // ticks counts the calls that return false. With back time 10 the eleventh call is the
        // first to return true.
        while (!r.tick())
            ++ticks;
        QCOMPARE(ticks + 1, 11);
    }
};

QTEST_GUILESS_MAIN(TestTerminal)
#include "tst_terminal.moc"
