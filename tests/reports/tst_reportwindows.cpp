/*
 * Opens each report window directly on an in-process GatewayFixture whose clock is pinned to kNow.
 * It checks the grids, headers, footers, charts and dialogs those windows produce. WindowsFixture
 * derives from GatewayFixture, so db(), gateway and dir are its own. It seeds three tickets of
 * today in Queue and one of yesterday in QueueBackup, and gives ctx the same fixed clock, so the
 * pages' default dates fall on 2026-03-10. Each test builds a fresh fixture. shoot saves a picture
 * only when HQ_REPORT_SHOTS is set.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "reports/ui/chartreports.h"
#include "reports/ui/reportforms.h"
#include "reports/ui/tfdeletequeue.h"

#include <QAbstractSeries>
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

using namespace reports;

namespace {

// A fixed noon keeps "today" stable for the page dates and the rows. T3 at 11:30 is half an hour
// before it, and T2 started at 11:55.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0));

// The demo store with tickets of today (waiting, served) and of yesterday.
struct WindowsFixture : GatewayFixture {
    ScriptedDialogs dialogs;
    ReportContext ctx;
    // The same clock lambda goes to the fixture and, below, to ctx, so the gateway and the pages
    // agree on the time.
    WindowsFixture() : GatewayFixture(QStringLiteral("-1"), [] { return kNow; })
    {
        // Each entry is the table name, then "', ", then the values, ending on an open quote that
        // the statement's "','000001'" closes. For T3 the trailing "'','" becomes WindowID '',
        // UserCode '' and LocateID '000001'.
        const char *const rows[] = {
            "Queue', 'T1','000001','001','02','2026-03-10 09:00:00','2026-03-10 09:20:00','2026-03-10 09:30:00','1','000001",
            "Queue', 'T2','000001','002','01','2026-03-10 09:10:00','2026-03-10 11:55:00',NULL,'2','000002",
            "Queue', 'T3','000002','001','00','2026-03-10 11:30:00',NULL,NULL,'','",
            "QueueBackup', 'T5','000001','001','02','2026-03-09 10:00:00','2026-03-09 10:05:00','2026-03-09 10:20:00','1','000001",
        };
        for (const char *r : rows) {
            QString v = QString::fromUtf8(r);
            // Everything before the first quote, e.g. "Queue" or "QueueBackup".
            const QString table = v.section(QLatin1Char('\''), 0, 0);
            // Skips the name plus its quote, comma and space, e.g. 5 + 3 = 8 characters for
            // "Queue", leaving "'T1',...".
            v = v.mid(table.size() + 3);
            const database::Result res = db().execute(
                QStringLiteral("Insert Into %1(ID,ServiceTypeID,QueueNum,Status,InDateTime,StartDateTime,EndDateTime,WindowID,UserCode,LocateID) "
                               "Values (%2','000001')")
                    .arg(table, v));
            if (!res.ok())
                qFatal("%s", qPrintable(res.error));
        }
        ctx.gateway = gateway.get();
        ctx.dialogs = &dialogs;
        // The all-departments admin, so no store filter applies by default.
        ctx.login.UserCode = QStringLiteral("Wren");
        ctx.login.LocateNM = QStringLiteral("所有部门");
        ctx.login.IsAdmin = true;
        ctx.appDir = dir.path();
        ctx.now = [] { return kNow; };
    }
};

// With HQ_REPORT_SHOTS set, each window is saved there as a picture to look at.
void shoot(QWidget &w, const QString &name)
{
    // Unset or empty, nothing happens and the window is neither resized nor shown.
    const QString folder = qEnvironmentVariable("HQ_REPORT_SHOTS");
    if (folder.isEmpty())
        return;
    // A fixed size keeps the pictures comparable from run to run.
    w.resize(1200, 720);
    w.show();
    // HQ_REPORT_HOLD keeps the window up that many milliseconds, for xdotool and a look
    // at the X server's own picture.
    QTest::qWait(qEnvironmentVariableIsEmpty("HQ_REPORT_HOLD") ? 300 : qEnvironmentVariableIntValue("HQ_REPORT_HOLD"));
    // Saved as <name>.png in the folder; grab renders the widget itself.
    w.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

class TestReportWindows : public QObject {
    Q_OBJECT
private slots:
    void monitorSearchAndTimer();
    void queueListShadesSubtotals();
    void groupReportSearchesOnShowAndTakesMenuGrouping();
    void overQueueSearchesAtCreation();
    void chartsFollowShape_data();
    void chartsFollowShape();
    void weekAndTimes();
    void failingSearchKeepsGrid();
    void deleteQueueWindow();
};

void TestReportWindows::monitorSearchAndTimer()
{
    WindowsFixture f;
    TfOndrell page(f.ctx);
    page.show();
    QCOMPARE(page.beginDate()->text(), QStringLiteral("2026-03-10"));
    // 3 + 3 * 5 = 18 columns under a three-row stacked header.
    QCOMPARE(page.grid()->model()->columnCount(), 3 + 3 * 5);
    QCOMPARE(page.grid()->header()->layout().rows, 3);
    // Showing the page does not search.
    QCOMPARE(page.grid()->model()->rowCount(), 0);
    page.refreshMinutes()->setValue(1);
    // With a one-minute refresh, sixty ticks still leave the grid empty and the sixty-first fills
    // it.
    for (int i = 0; i < 60; ++i)
        page.TimerTick();
    QCOMPARE(page.grid()->model()->rowCount(), 0);
    page.TimerTick();  // the 61st second
    QCOMPARE(page.grid()->model()->rowCount(), 3);  // windows '', 1, 2 of today
    shoot(page, QStringLiteral("TfOndrell"));
}

void TestReportWindows::queueListShadesSubtotals()
{
    WindowsFixture f;
    TfQueueList page(f.ctx);
    page.show();
    // Starting yesterday at midnight takes in T5 from QueueBackup, so there are four tickets.
    page.beginDate()->setDateTime(QDateTime(QDate(2026, 3, 9), QTime(0, 0)));
    page.RunSearch();
    const ReportGridModel *m = page.grid()->model();
    QCOMPARE(m->rowCount(), 4 + 2 + 1 + 1);  // tickets, subtotals per service, the store's, the total
    int shaded = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        // Subtotal rows are told apart by 计 in column 2; only they may carry a background.
        const bool subtotal = m->data(m->index(r, 2)).toString().contains(QStringLiteral("计"));
        QCOMPARE(m->data(m->index(r, 0), Qt::BackgroundRole).isValid(), subtotal);
        shaded += subtotal;
    }
    // Two service subtotals, the store's and the grand total.
    QCOMPARE(shaded, 4);
    QVERIFY(page.grid()->view()->isColumnHidden(14));  // STATUS
    // The filters reach the statement: a later start leaves yesterday's ticket out.
    page.beginDate()->setDateTime(QDateTime(QDate(2026, 3, 10), QTime(9, 5)));
    page.RunSearch();
    // From 09:05 only T2 (09:10) and T3 (11:30) remain; T1 at 09:00 and T5 drop out. They are
    // still of two services, so the subtotal count stays the same.
    QCOMPARE(m->rowCount(), 2 + 2 + 1 + 1);
    shoot(page, QStringLiteral("TfQueueList"));
}

void TestReportWindows::groupReportSearchesOnShowAndTakesMenuGrouping()
{
    WindowsFixture f;
    TfQueueReport page(f.ctx);
    // Building the page alone does not search.
    QCOMPARE(page.grid()->model()->rowCount(), 0);
    // Showing it does search, which the title and footer checks below depend on.
    page.show();
    QCOMPARE(page.grid()->model()->columns().at(2).title, QStringLiteral("业务代码"));
    QCOMPARE(page.grid()->footer().at(0), QStringLiteral("合计: 2行"));
    page.setGrouping(1);
    page.RunSearch();
    QCOMPARE(page.grid()->model()->columns().at(2).title, QStringLiteral("员工编号"));
    for (const ReportColumn &c : page.grid()->model()->columns())
        QVERIFY(c.width >= 40 && c.width <= 100);
    page.choiceBox()->setEditText(QStringLiteral("按年"));
    // A text typed into the box that matches no item gives choice -1.
    QCOMPARE(page.choice(), -1);
    shoot(page, QStringLiteral("TfQueueReport"));
}

void TestReportWindows::overQueueSearchesAtCreation()
{
    WindowsFixture f;
    // The constructor already searches; its dates are not yet today, so it finds nothing and shows
    // no dialog.
    TfOverQueueReport page(f.ctx);  // before the dates are today: nothing found, no error
    QVERIFY(f.dialogs.shown.isEmpty());
    QCOMPARE(page.grid()->footer().at(0), QStringLiteral("合计: 0行"));
    page.show();
    page.RunSearch();
    // Searched again after show, all three of today's tickets count as having waited too long.
    QCOMPARE(page.grid()->model()->rowCount(), 3);  // T2, T3 and T1 waited too long
    shoot(page, QStringLiteral("TfOverQueueReport"));
}

void TestReportWindows::chartsFollowShape_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("series");
    // An empty shape leaves the box as it is, which gives the line chart.
    QTest::newRow("no item: lines") << QString() << 6;
    QTest::newRow("Fast Line") << QStringLiteral("Fast Line") << 6;
    QTest::newRow("Bar: one bar series of six sets") << QStringLiteral("Bar") << 1;
}

void TestReportWindows::chartsFollowShape()
{
    QFETCH(QString, shape);
    QFETCH(int, series);
    WindowsFixture f;
    TfTimeBetweenReport page(f.ctx);
    page.show();
    page.RunSearch();
    QCOMPARE(page.grid()->model()->rowCount(), 24);
    // Picking the shape is what redraws the chart, with no new search.
    if (!shape.isEmpty())
        page.shapeBox()->setCurrentIndex(page.shapeBox()->findText(shape));
    // Line shapes draw six series; Bar draws one bar series holding six sets.
    QCOMPARE(page.chart()->series().size(), series);
    QCOMPARE(page.grid()->footer().at(1), QStringLiteral("2"));  // 个人业务 today
    page.scrollButton(1);
    shoot(page, QStringLiteral("TfTimeBetweenReport-") + (shape.isEmpty() ? QStringLiteral("Line") : shape));

    TfDayListReport days(f.ctx);
    days.show();
    // From yesterday to today gives two day rows and a three-series chart.
    days.beginDate()->setDate(QDate(2026, 3, 9));
    days.RunSearch();
    QCOMPARE(days.grid()->model()->rowCount(), 2);
    QCOMPARE(days.chart()->series().size(), 3);
    shoot(days, QStringLiteral("TfDayListReport"));
}

void TestReportWindows::weekAndTimes()
{
    WindowsFixture f;
    TfWeekListReport week(f.ctx);
    week.show();
    // From yesterday gives two rows under a two-row header.
    week.beginDate()->setDate(QDate(2026, 3, 9));
    week.RunSearch();
    QCOMPARE(week.grid()->model()->rowCount(), 2);
    QCOMPARE(week.grid()->header()->layout().rows, 2);
    shoot(week, QStringLiteral("TfWeekListReport"));
    TfavgTime times(f.ctx);
    times.show();
    times.RunSearch();
    QCOMPARE(times.grid()->model()->rowCount(), 3);  // the two clerks of today, and none yet for waiting T3
    // Column 11 is hidden in the times grid.
    QVERIFY(times.grid()->view()->isColumnHidden(11));
    shoot(times, QStringLiteral("TfavgTime"));
}

void TestReportWindows::failingSearchKeepsGrid()
{
    WindowsFixture f;
    TfWeekListReport week(f.ctx);
    week.show();
    // The default dates already find rows, which the failing search below must keep.
    week.RunSearch();
    const int rows = week.grid()->model()->rowCount();
    QVERIFY(rows > 0);
    // QueueBackup is dropped, so the next search's statement fails.
    f.db().execute(QStringLiteral("Drop Table QueueBackup"));
    week.RunSearch();
    // The failure shows exactly one dialog and leaves the earlier rows in the grid.
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(week.grid()->model()->rowCount(), rows);
    // No desktop opener on the PATH (a machine may have one): the path is shown.
    const QByteArray path = qgetenv("PATH");
    // PATH is pointed at the empty temporary folder and restored before any check, so a failing
    // check cannot leave it changed.
    qputenv("PATH", f.dir.path().toUtf8());
    const bool exported = week.ExportGrid();
    qputenv("PATH", path);
    QVERIFY(exported);
    // The last dialog names the exported file under the app folder's Excel/Excel_ prefix.
    QVERIFY(f.dialogs.shown.constLast().contains(QDir(f.dir.path()).filePath(QStringLiteral("Excel/Excel_"))));
}

void TestReportWindows::deleteQueueWindow()
{
    WindowsFixture f;
    TFDeleteQueue window(f.ctx);
    // The box starts with the login's store name as text but with no items, and no store id.
    QCOMPARE(window.storeBox()->currentText(), QStringLiteral("所有部门"));
    QCOMPARE(window.storeIdBox()->text(), QString());
    QCOMPARE(window.storeBox()->count(), 0);
    // Opening the drop-down is what loads the list.
    window.storeBox()->showPopup();  // the list comes on drop-down, the text stays
    window.storeBox()->hidePopup();
    QCOMPARE(window.storeBox()->count(), 1);
    QCOMPARE(window.storeBox()->currentText(), QStringLiteral("所有部门"));
    window.storeBox()->setEditText(QStringLiteral("示范营业厅"));
    // Typing a store name fills its id.
    QCOMPARE(window.storeIdBox()->text(), QStringLiteral("000001"));
    // From and to both equal kNow, so no ticket falls between them.
    window.Search();  // taken between now and now: none
    QCOMPARE(window.ticketView()->model()->rowCount(), 0);
    // An hour back reaches T3 taken at 11:30. T2 was taken at 09:10, and T1 is served.
    window.fromEdit()->setDateTime(kNow.addSecs(-3600));
    window.Search();
    QCOMPARE(window.ticketView()->model()->rowCount(), 1);  // T3 waits
    QCOMPARE(window.ticketView()->model()->data(window.ticketView()->model()->index(0, 0)).toString(), QStringLiteral("B"));
    shoot(window, QStringLiteral("TFDeleteQueue"));
    window.ticketView()->selectAll();
    window.DeleteSelected();
    QCOMPARE(window.ticketView()->model()->rowCount(), 0);
    // The delete reports its count of one in the last dialog.
    QCOMPARE(f.dialogs.shown.constLast(), QStringLiteral("提示|你所选的号码已经删除！（共删除 1 个）"));
}

QTEST_MAIN(TestReportWindows)
#include "tst_reportwindows.moc"
