#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "tfmain.h"
#include "tfsystem.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace terminal;

namespace {

struct OpenPort : RatingPort {
    bool isOpen() const override { return true; }
    bool writeByte(char) override { return true; }
};

void keep(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestTerminalWindows : public QObject {
    Q_OBJECT
private slots:
    void mainAndSystemForms()
    {
        GatewayFixture f(QStringLiteral("-1"));
        f.db().execute(QStringLiteral("update WindowFlag set CallFlag='1'"));
        f.db().execute(QStringLiteral("insert into Queue (ID, ServiceTypeID, QueueNum, Status, InDateTime, LocateID, WindowID, Levels) "
                                      "values ('T1', '000001', '001', '02', GetDate(), '000001', '1', '不满意')"));
        QTemporaryDir app;
        TCallnfo info;
        info.AppDir = app.path() + QLatin1Char('/');
        info.UserMove = true;
        foundation::LoginValues login;
        login.UserCode = QStringLiteral("000001");
        login.UserName = QStringLiteral("张敏");
        login.LocateID = QStringLiteral("000001");
        login.LocateNM = QStringLiteral("示范营业厅");
        ScriptedDialogs dialogs;
        OpenPort port;
        CallTerminal t(*f.gateway, info, login, dialogs);
        TFMain w(t, info, *f.gateway, dialogs, login, &port);
        w.show();
        QVERIFY(!w.BTCall->isEnabled());
        t.TimerInitTimer();
        QVERIFY(w.BTCall->isEnabled());
        QVERIFY(w.bsSkinButton1->isVisible());
        QCOMPARE(w.LBWindow->text(), QStringLiteral("系统登录服务器成功"));
        QCOMPARE(w.cbbType->count(), 4);
        w.cbbType->setCurrentText(QStringLiteral("b"));
        QCOMPARE(t.callType, QStringLiteral("B"));
        w.BTCall->click();
        QVERIFY(!w.BTCall->isEnabled());
        QCOMPARE(w.LBWindow->text(), QStringLiteral("系统呼叫排队号码中...."));
        f.db().execute(QStringLiteral("update WindowFlag set CallFlag='3', CallType='B', CallNumber='007', QueueID='T7', Remark='' where WindowID='1'"));
        t.TimerShowTimer();
        QCOMPARE(w.LBWindow->text(), QStringLiteral("系统受理B007号"));
        keep(w, QStringLiteral("corvin-main"));

        TFSystem s(info, *f.gateway, dialogs, login, &w);
        s.show();
        QCOMPARE(s.pages->tabText(s.pages->currentIndex()), QStringLiteral("查询队列"));
        s.CBStatus->setCurrentIndex(2);
        s.query();
        QCOMPARE(s.grid->model()->rowCount(), 1);
        QCOMPARE(s.grid->model()->headerData(0, Qt::Horizontal).toString().isEmpty(), false);
        s.openExplanation(0);
        QCOMPARE(s.pages->tabText(s.pages->currentIndex()), QStringLiteral("处理信息"));
        s.pages->setCurrentIndex(0);
        keep(s, QStringLiteral("corvin-system"));

        dialogs.answers << foundation::IdYes;
        w.close();
        QCOMPARE(f.db().execute(QStringLiteral("select STATUS from WindowStatus_Config where WindowID=1")).scalarText(), QStringLiteral("02"));
    }
};

QTEST_MAIN(TestTerminalWindows)
#include "tst_terminalwindows.moc"
