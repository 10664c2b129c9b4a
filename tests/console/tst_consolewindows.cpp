/*
 * Builds the console's widgets over a ConsoleWorld and drives them like a person would, with
 * clicks, key presses and action triggers. It then checks the widgets' text and counts and the
 * rows that reach the database. keep saves a picture of a window only when HQ_SCREENSHOT_DIR is
 * set, so ordinary runs write no files. Each test makes its own world, so no state passes from one
 * test to the next.
 */
#include "consoleworld.h"

#include "console/ui/billform.h"
#include "console/ui/tflogin.h"
#include "console/ui/tfmain.h"
#include "console/ui/tfsysconfig.h"

#include "console/consolelogin.h"

#include "reports/ui/reportforms.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

using namespace console;

namespace {

void keep(QWidget &w, const QString &name)
{
    // When the variable is unset or empty nothing is saved. Otherwise the widget's grab goes to
    // <dir>/<name>.png.
    const QString dir = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// The console's windows bound to their logic: the login, the main window's tabs, an
// editor's toolbar and pages, the system configuration dialog.
class TestConsoleWindows : public QObject {
    Q_OBJECT

private slots:
    void login()
    {
        ConsoleWorld w;
        // Clears the login values so the form starts with nobody logged in.
        w.login = {};
        ConsoleLogin logic(*w.gateway, w.login, w.dialogs);
        // The two callbacks are stubs: one does nothing and the other always returns true.
        TfLogin form(logic, w.fixture.registry, [] {}, [] { return true; });
        form.show();
        form.activate();
        // The name list holds four entries, with Wren first.
        QCOMPARE(form.cbxID->count(), 4);
        QCOMPARE(form.cbxID->itemText(0), QStringLiteral("Wren"));
        form.cbxID->setEditText(QStringLiteral("张敏"));
        form.edtPwd->setText(QStringLiteral("9"));
        form.btnOK->click();
        // Typing the name fills the department with its store even though password 9 is refused.
        // The refusal shows one dialog and leaves the result at 0, not accepted.
        QCOMPARE(form.edtDept->text(), QStringLiteral("示范营业厅"));
        QCOMPARE(w.dialogs.shown, QStringList{QStringLiteral("排队系统|用户密码错误！")});
        QCOMPARE(form.result(), 0);
        form.edtPwd->setText(QStringLiteral("1"));
        // Return in the password field accepts the dialog the same way OK does.
        QTest::keyClick(form.edtPwd, Qt::Key_Return);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        keep(form, QStringLiteral("login"));
    }

    void mainWindowTabs()
    {
        ConsoleWorld w;
        ConsoleLogin logic(*w.gateway, w.login, w.dialogs);
        TFMain main(*w.context, logic);
        main.resize(1024, 700);
        main.show();
        QCOMPARE(main.frmTab->count(), 1);
        QCOMPARE(main.frmTab->tabText(0), QStringLiteral("导航"));
        QCOMPARE(main.statusUser->text(), QStringLiteral("当前用户:管理员  所属门店:所有部门"));
        // 员工资料 is asked for twice, but its second trigger reuses the open tab. The four distinct
        // entries give four new tabs, numbered 1 to 4 in tab data. A tab's title can differ from
        // its entry: 员工资料 opens as 用户资料.
        for (const char *entry : {"员工资料", "门店资料", "窗口配置", "员工资料", "排队系统动态监控报表"})
            QVERIFY(main.trigger(QString::fromUtf8(entry)));
        QStringList tabs;
        for (int i = 0; i < main.frmTab->count(); ++i)
            tabs << main.frmTab->tabText(i) + QString::number(main.frmTab->tabData(i).toInt());
        QCOMPARE(tabs, (QStringList{QStringLiteral("导航0"), QStringLiteral("用户资料1"), QStringLiteral("营业厅资料2"),
                                    QStringLiteral("窗口配置3"), QStringLiteral("排队系统动态监控报表4")}));
        main.frmTab->setCurrentIndex(2);
        // formOfTab takes the tab's number, not its index. Here the two are still equal, but below
        // formOfTab(6) finds the sixth tab, which sits at index 5.
        auto *stores = qobject_cast<BillForm *>(main.formOfTab(2));
        QVERIFY(stores);
        QCOMPARE(stores->GridMaster->model()->rowCount(), 1);
        keep(main, QStringLiteral("main-three-tabs"));
        // The form closes itself: its tab goes, and the next one gets a new number.
        stores->atnExit->trigger();
        // Closing removes the tab only after events run, so QTRY_COMPARE polls until the count
        // falls from 5 to 4.
        QTRY_COMPARE(main.frmTab->count(), 4);
        QVERIFY(main.trigger(QStringLiteral("门店资料")));
        // Numbers are not reused. Tab 2 was closed, yet the store editor reopens as 5.
        QCOMPARE(main.frmTab->tabData(main.frmTab->count() - 1).toInt(), 5);
        // The summary report's three entries share one page.
        QVERIFY(main.trigger(QStringLiteral("按员工汇总")));
        QVERIFY(main.trigger(QStringLiteral("按窗口汇总")));
        // Only one tab is added for the two summary entries, so the count goes from 5 to 6. Its
        // grouping is the last one chosen, 2.
        QCOMPARE(main.frmTab->count(), 6);
        QCOMPARE(main.formOfTab(6)->property("grouping").toInt(), 2);
        // The report entries hold the report pages, and the grouping reaches the page.
        QVERIFY(main.formOfTab(4)->findChild<reports::TfOndrell *>());
        auto *summary = main.formOfTab(6)->findChild<reports::TfQueueReport *>();
        QVERIFY(summary);
        QCOMPARE(summary->choice(), 2);
        main.close();
        // Closing the main window writes exactly one logout row to UsrLog.
        QCOMPARE(w.count(QStringLiteral("select count(*) from UsrLog where BillType='登出'")), 1);
    }

    void editorToolbarAndPages()
    {
        ConsoleWorld w;
        ConsoleLogin logic(*w.gateway, w.login, w.dialogs);
        TFMain main(*w.context, logic);
        main.show();
        main.trigger(QStringLiteral("区域资料"));
        // The region editor is the first form opened, so it is tab 1.
        auto *f = qobject_cast<BillForm *>(main.formOfTab(1));
        QVERIFY(f);
        QStringList toolbar;
        for (QAction *a : f->RzToolbar1->actions())
            toolbar << (a->isSeparator() ? QStringLiteral("|") : a->text() + a->shortcut().toString());
        QCOMPARE(toolbar.join(QLatin1Char(' ')),
                 QStringLiteral("返回&XF12 | 最前 前条 后条 最后 | 刷新 | 新增&AF5 删除&DF6 | 取消&ZF2 保存&ZF8"));
        QCOMPARE(f->PageInput->tabText(0), QStringLiteral("数据列表"));
        QCOMPARE(f->PageInput->tabText(1), QStringLiteral("详细资料"));
        // Save stays disabled until something is typed. New switches to the detail page at index
        // 1.
        QVERIFY(!f->atnSave->isEnabled());
        f->atnNew->trigger();
        QCOMPARE(f->PageInput->currentIndex(), 1);
        auto *code = qobject_cast<QLineEdit *>(f->editorFor(QStringLiteral("Code")));
        auto *name = qobject_cast<QLineEdit *>(f->editorFor(QStringLiteral("RegionNM")));
        QTest::keyClicks(code, QStringLiteral("02"));
        QTest::keyClicks(name, QStringLiteral("North"));
        // Typing through keyClicks, not setting the text directly, is what enables Save here.
        QVERIFY(f->atnSave->isEnabled());
        keep(main, QStringLiteral("editor-detail"));
        f->atnSave->trigger();
        QCOMPARE(w.check(QStringLiteral("select RegionNM from Region where Code='02'")), QStringLiteral("North"));
        f->atnExit->trigger();
        // Exit from the detail page goes back to the list page instead of closing the form. The
        // grid then shows the old region and the new one.
        QCOMPARE(f->PageInput->currentIndex(), 0);
        QCOMPARE(f->GridMaster->model()->rowCount(), 2);
        keep(main, QStringLiteral("editor-grid"));
    }

    void systemConfiguration()
    {
        ConsoleWorld w;
        SysConfig config(*w.gateway, w.login, w.dialogs);
        config.create();
        TFSysConfig dialog(config);
        dialog.show();
        QCOMPARE(dialog.size(), QSize(611, 409));
        // The saved print text starts with five lines. Six lines are refused with the
        // more-than-five-lines message.
        QCOMPARE(dialog.RichEdit1->toPlainText().split(QLatin1Char('\n')).size(), 5);
        QCOMPARE(dialog.CBBSoundMode->currentText(), QStringLiteral("逐数叫号"));
        dialog.RichEdit1->setPlainText(QStringLiteral("一\n二\n三\n四\n五\n六"));
        dialog.SpeedButton5->click();
        QCOMPARE(w.dialogs.shown.last(), QStringLiteral("提示|输入的内容超过五行，请修改！"));
        dialog.PgeMain->setCurrentIndex(1);
        // On the voice page, setting SPEDManYue to 2 and saving writes 2 to lang_count of
        // lang_mode row 3.
        dialog.SPEDManYue->setValue(2);
        dialog.SpeedButton5->click();
        QCOMPARE(w.dialogs.shown.last(), QStringLiteral("提示|声音配置修改成功！"));
        QCOMPARE(w.check(QStringLiteral("select lang_count from lang_mode where lang_code=3")), QStringLiteral("2"));
        dialog.PgeMain->setCurrentIndex(2);
        // The hours page's grid holds four rows.
        QCOMPARE(dialog.DBGridEh1->model()->rowCount(), 4);
        keep(dialog, QStringLiteral("sysconfig"));
    }
};

QTEST_MAIN(TestConsoleWindows)
#include "tst_consolewindows.moc"
