/*
 * Qt tests that drive the terminal's main window and system form against a fixture database, using
 * scripted dialog answers. Each test builds a Desk with one Queue row, then steps the terminal's
 * timers by hand instead of waiting. The tests check window text, button state and database rows
 * after each step. When HQ_SCREENSHOT_DIR is set, they also save screenshots.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "terminal/ui/tfmain.h"
#include "terminal/ui/tfsystem.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace terminal;

namespace {

// Reports itself open and accepts every byte, so the main window sees a working port.
struct OpenPort : RatingPort {
    bool isOpen() const override { return true; }
    bool writeByte(char) override { return true; }
};

void keep(QWidget &w, const QString &name)
{
    // Screenshots are written only when the variable is set; otherwise nothing touches the disk.
    const QString dir = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// 张敏 of the demo store, logged in.
foundation::LoginValues clerk()
{
    foundation::LoginValues login;
    // UserCode and LocateID share one code, matching the LocateID given to each test's Queue row.
    login.UserCode = login.LocateID = QStringLiteral("000001");
    login.UserName = QStringLiteral("张敏");
    login.LocateNM = QStringLiteral("示范营业厅");
    return login;
}

// The demo store with every window listening and one ticket (its Queue row), and 张敏's
// terminal settings in a folder of their own.
struct Desk {
    GatewayFixture f{QStringLiteral("-1")};
    QTemporaryDir app;
    TCallnfo info;
    const foundation::LoginValues login = clerk();
    ScriptedDialogs dialogs;

    explicit Desk(const QString &ticket)
    {
        f.db().execute(QStringLiteral("update WindowFlag set CallFlag='1'"));
        f.db().execute(ticket);
        // The temporary path has no trailing separator, so one is appended; the folder is removed
        // when the Desk goes.
        info.AppDir = app.path() + QLatin1Char('/');
    }
};

} // namespace

class TestTerminalWindows : public QObject {
    Q_OBJECT
private slots:
    void mainAndSystemForms()
    {
        Desk d(QStringLiteral(
            "insert into Queue (ID, ServiceTypeID, QueueNum, Status, InDateTime, LocateID, WindowID, Levels) "
            "values ('T1', '000001', '001', '02', GetDate(), '000001', '1', '不满意')"));
        // Binds to Desk's members in declaration order, so these names must follow the field
        // order.
        auto &[f, app, info, login, dialogs] = d;
        info.UserMove = true;
        OpenPort port;
        CallTerminal t(*f.gateway, info, login, dialogs);
        TFMain w(t, info, *f.gateway, dialogs, login, &port);
        w.show();
        // The call button stays disabled until the init timer has run once.
        QVERIFY(!w.BTCall->isEnabled());
        t.TimerInitTimer();
        QVERIFY(w.BTCall->isEnabled());
        QVERIFY(w.bsSkinButton1->isVisible());
        QCOMPARE(w.LBWindow->text(), QStringLiteral("系统登录服务器成功"));
        QCOMPARE(w.cbbType->count(), 4);
        // Choosing lowercase "b" shows up as uppercase "B" in the terminal's call type.
        w.cbbType->setCurrentText(QStringLiteral("b"));
        QCOMPARE(t.callType, QStringLiteral("B"));
        w.BTCall->click();
        QVERIFY(!w.BTCall->isEnabled());
        QCOMPARE(w.LBWindow->text(), QStringLiteral("系统呼叫排队号码中...."));
        // Writing CallFlag '3' with type B and number 007 answers the call; the next show tick
        // renders "B007".
        f.db().execute(QStringLiteral("update WindowFlag set CallFlag='3', CallType='B', CallNumber='007', QueueID='T7', Remark='' where WindowID='1'"));
        t.TimerShowTimer();
        QCOMPARE(w.LBWindow->text(), QStringLiteral("系统受理B007号"));
        keep(w, QStringLiteral("corvin-main"));

        TFSystem s(info, *f.gateway, dialogs, login, &w);
        s.show();
        QCOMPARE(s.pages->tabText(s.pages->currentIndex()), QStringLiteral("查询队列"));
        // With the third status entry selected, the query finds exactly the one inserted ticket.
        s.CBStatus->setCurrentIndex(2);
        s.query();
        QCOMPARE(s.grid->model()->rowCount(), 1);
        QCOMPARE(s.grid->model()->headerData(0, Qt::Horizontal).toString().isEmpty(), false);
        s.openExplanation(0);
        QCOMPARE(s.pages->tabText(s.pages->currentIndex()), QStringLiteral("处理信息"));
        s.pages->setCurrentIndex(0);
        keep(s, QStringLiteral("corvin-system"));

        // The Yes answer is queued before close, because closing asks for confirmation; afterwards
        // the window's status row reads '02'.
        dialogs.answers << foundation::IdYes;
        w.close();
        QCOMPARE(f.db().execute(QStringLiteral("select STATUS from WindowStatus_Config where WindowID=1")).scalarText(), QStringLiteral("02"));
    }

    // The server goes away while a call waits: the clerk's buttons come back, the
    // status line says so in the system's words and the window keeps its width.
    void serverAwayWhileCalling()
    {
        Desk d(QStringLiteral("insert into Queue (ID, ServiceTypeID, QueueNum, Status, InDateTime, LocateID) "
                              "values ('T1', '000001', '001', '00', GetDate(), '000001')"));
        auto &[f, app, info, login, dialogs] = d;
        CallTerminal t(*f.gateway, info, login, dialogs);
        // Passing no port exercises the main window without a rating device.
        TFMain w(t, info, *f.gateway, dialogs, login, nullptr);
        w.show();
        t.TimerInitTimer();
        const int width = w.width();
        w.BTCall->click();
        // The connection drops after the call is sent, so the next show tick meets the broken
        // link.
        f.dm->closeDirect();
        t.TimerShowTimer();
        QVERIFY(w.BTCall->isEnabled());
        QCOMPARE(w.LBWindow->text(), QStringLiteral("服务器连接中断，恢复后自动接收号码"));
        QCOMPARE(w.Label1->text(), QStringLiteral("连接数据库出错，叫号失败，请检查 !"));
        // The longer error text must not widen the window.
        QCOMPARE(w.width(), width);
        keep(w, QStringLiteral("corvin-server-away"));
        // Reopening returns an empty error string, so the connection is back before the window
        // closes.
        QCOMPARE(f.dm->OpenDirectConnection(f.registry), QString());
        dialogs.answers << foundation::IdYes;
        w.close();
    }
};

QTEST_MAIN(TestTerminalWindows)
#include "tst_terminalwindows.moc"
