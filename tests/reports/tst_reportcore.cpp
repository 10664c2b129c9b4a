/*
 * Checks the report building blocks with no database: the stored-procedure statements built from a
 * FilterBar, grouping lookup, stacked column titles and their layout, the monitor's refresh timer,
 * column sets for each report, width and footer rules, subtotal rows and chart helpers. Most tests
 * are table driven, with a _data method giving inputs and exact expected results. The statement
 * rows compare full text, spacing included, so any change to a statement's wording must change its
 * row too.
 */
#include "reports/reportcolumns.h"
#include "reports/reportfilters.h"
#include "reports/stackedtitles.h"

#include <QtTest>

using namespace reports;

namespace {

// Empty arguments leave the matching filter unset; begin and end are always copied.
FilterBar bar(const QString &begin, const QString &end, const QString &store = {}, const QString &window = {},
              const QString &worker = {}, const QString &service = {}, const QString &region = {})
{
    FilterBar b;
    b.begin = begin;
    b.end = end;
    // Displayed texts differ from the values the statements take.
    if (!store.isEmpty())
        b.store = {QStringLiteral("门店") + store, store};
    if (!window.isEmpty())
        b.window = {window, window};
    if (!worker.isEmpty())
        b.worker = {QStringLiteral("员工") + worker, worker};
    if (!service.isEmpty())
        b.service = {QStringLiteral("A"), service};
    if (!region.isEmpty())
        b.region = {QStringLiteral("区域") + region, region};
    return b;
}

// Turns UTF-8 literals into a QStringList for table rows.
QStringList texts(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *i : items)
        out << QString::fromUtf8(i);
    return out;
}

} // namespace

class TestReportCore : public QObject {
    Q_OBJECT
private slots:
    void statements_data();
    void statements();
    void typedTextIsNoItem_data();
    void typedTextIsNoItem();
    void titleLevels_data();
    void titleLevels();
    void stackedTitleLayout_data();
    void stackedTitleLayout();
    void monitorTimer_data();
    void monitorTimer();
    void columnsFromServices();
    void widthsAndFooters();
    void chartRules();
};

void TestReportCore::statements_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    const QString d1 = QStringLiteral("2026-03-01"), d2 = QStringLiteral("2026-03-10");
    QTest::newRow("monitor, dates") << monitorStatement(bar(d1, d2))
        << QStringLiteral("Exec sp_ControlReport ' and Convert(varchar(10),a.InDateTime,120) BETWEEN ''2026-03-01''  AND ''2026-03-10'' ' ");
    // Only an end date: the date clause is dropped, and the monitor matches the store by its
    // displayed name, not its ID.
    QTest::newRow("monitor, no dates, store by name") << monitorStatement(bar({}, d2, QStringLiteral("000001")))
        << QStringLiteral("Exec sp_ControlReport ' and a.LocateID in(select LocateID from Locate where LocateNM=''门店000001'')' ");
    QTest::newRow("monitor, nothing") << monitorStatement(bar({}, {})) << QStringLiteral("Exec sp_ControlReport '' ");
    QTest::newRow("over, all filters") << overQueueStatement(1, bar(d1, d2, QStringLiteral("000001"), QStringLiteral("3"), QStringLiteral("000002"), QStringLiteral("000009"), QStringLiteral("000004")))
        << QStringLiteral("Exec SP_OverQueueListReport 1 ,' and Convert(varchar(10), INDATETIME, 120) BETWEEN ''2026-03-01'' and ''2026-03-10'' AND (Q.WINDOWID=''3'')  AND (Q.UserCode=''000002'')  AND (Q.ServiceTypeID=''000009'')  AND (Q.LocateID=''000001'')  AND (L.RegionID  = ''000004'') '");
    // Unlike the monitor, missing dates still give a BETWEEN clause with empty quoted dates.
    QTest::newRow("over, no dates") << overQueueStatement(0, bar({}, {}))
        << QStringLiteral("Exec SP_OverQueueListReport 0 ,' and Convert(varchar(10), INDATETIME, 120) BETWEEN '''' and '''''");
    QTest::newRow("group, service") << queueGroupStatement(2, bar(d1, d2, {}, {}, {}, QStringLiteral("000001")))
        << QStringLiteral("Exec  sp_QueueGroupReport 2,' AND  Convert(varchar(10),INDATETIME,120) BETWEEN ''2026-03-01'' AND ''2026-03-10'' AND (Q.ServiceTYpeID=''000001'') ' ");
    // A grouping of -1, from typed text, is passed through unchanged.
    QTest::newRow("group, typed grouping") << queueGroupStatement(-1, bar(d1, d1))
        << QStringLiteral("Exec  sp_QueueGroupReport -1,' AND  Convert(varchar(10),INDATETIME,120) BETWEEN ''2026-03-01'' AND ''2026-03-01''' ");
    QTest::newRow("time slots") << betweenTimeStatement(bar(d1, d2, QStringLiteral("000001")), 60)
        << QStringLiteral("Exec SP_QueueBetweenTimeReport '2026-03-01','2026-03-10',60,' and a.LocateID =''000001''' ");
    // A fractional slot length is written as 1.5, not rounded.
    QTest::newRow("time slots, fraction") << betweenTimeStatement(bar(d1, d2), 1.5)
        << QStringLiteral("Exec SP_QueueBetweenTimeReport '2026-03-01','2026-03-10',1.5,'' ");
    // A missing date gives an empty statement for time slots.
    QTest::newRow("time slots, date missing") << betweenTimeStatement(bar({}, d2), 60) << QString();
    QTest::newRow("days") << dayListStatement(bar(d1, d2, QStringLiteral("000001")))
        << QStringLiteral("Exec sp_DayListReport ' and Convert(varchar(10),a.InDateTime,120) BETWEEN ''2026-03-01''  AND ''2026-03-10''  and a.LocateID =''000001''' ");
    QTest::newRow("days, no dates") << dayListStatement(bar({}, {})) << QStringLiteral("Exec sp_DayListReport '' ");
    QTest::newRow("weekdays") << weekStatement(bar(d1, d2))
        << QStringLiteral("Exec SP_WeekDayReport ' and Convert(varchar(10),a.InDateTime,120) BETWEEN ''2026-03-01''  AND ''2026-03-10'' ' ");
    QTest::newRow("times, all filters") << avgTimeStatement(0, bar(d1, d2, QStringLiteral("000001"), QStringLiteral("3"), QStringLiteral("000002"), QStringLiteral("000009"), QStringLiteral("000004")))
        << QStringLiteral("Exec sp_AvgTimeReport 0,' AND  Convert(varchar(10),INDATETIME,120) BETWEEN ''2026-03-01'' AND ''2026-03-10'' AND (Q.serviceTypeID=''000009'')  AND (Q.UserCode=''000002'') AND (q.WINDOWID=''3'') AND (Q.LocateID=''000001'') AND (L.RegionID = ''000004'')'");
    // The quote is doubled for the value and doubled again inside the procedure's quoted argument:
    // O'B becomes O''''B.
    QTest::newRow("a value with a quote") << avgTimeStatement(1, bar(d1, d2, {}, {}, QStringLiteral("O'B")))
        << QStringLiteral("Exec sp_AvgTimeReport 1,' AND  Convert(varchar(10),INDATETIME,120) BETWEEN ''2026-03-01'' AND ''2026-03-10'' AND (Q.UserCode=''O''''B'')'");
    QueueListFilters list;
    QTest::newRow("list, nothing") << queueListStatement(list) << QStringLiteral("Exec sp_QueueList '' ");
    // The list takes date and time values and puts them straight into its BETWEEN.
    list.bar = bar(QStringLiteral("2026-03-01 08:00:00"), QStringLiteral("2026-03-10 18:00:00"), QStringLiteral("000001"));
    list.status = QStringLiteral("02");
    list.number = QStringLiteral("007");
    list.evaluation = QStringLiteral("满意");
    QTest::newRow("list, filters reach the procedure") << queueListStatement(list)
        << QStringLiteral("Exec sp_QueueList ' AND (Q.InDateTime BETWEEN ''2026-03-01 08:00:00'' AND ''2026-03-10 18:00:00'') AND (Q.LocateID=''000001'')  AND (Q.QueueNum=''007'') AND (Q.Status=''02'') AND (Q.Levels=''满意'')' ");
}

void TestReportCore::statements()
{
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    // Exact comparison, so spacing and letter case in the statement matter.
    QCOMPARE(statement, expected);
}

void TestReportCore::typedTextIsNoItem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    // Only an exact item text finds its index; 3 as the last item means four groupings.
    QTest::newRow("first") << QStringLiteral("按区域+门店+业务汇总") << 0;
    QTest::newRow("last") << QStringLiteral("按区域+门店汇总") << 3;
    // Text typed by the user that is no item gives -1, as does an empty text.
    QTest::newRow("typed") << QStringLiteral("按门店") << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestReportCore::typedTextIsNoItem()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(itemIndex(text, queueGroupings()), index);
}

void TestReportCore::titleLevels_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("bars");
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("prefix");
    // TitleLevel takes the k-th segment (from 1) and the title up to and including the bar after
    // it.
    QTest::newRow("first of three") << QStringLiteral("业务类型|个人业务|总数") << 1 << 2 << QStringLiteral("业务类型") << QStringLiteral("业务类型|");
    QTest::newRow("second of three") << QStringLiteral("业务类型|个人业务|总数") << 2 << 2 << QStringLiteral("个人业务") << QStringLiteral("业务类型|个人业务|");
    // Past the last bar, the segment is the last one and the prefix is the whole title.
    QTest::newRow("beyond") << QStringLiteral("业务类型|个人业务|总数") << 3 << 2 << QStringLiteral("总数") << QStringLiteral("业务类型|个人业务|总数");
    // A title without bars is both segment and prefix at any level.
    QTest::newRow("no bar") << QStringLiteral("时间段") << 1 << 0 << QStringLiteral("时间段") << QStringLiteral("时间段");
}

void TestReportCore::titleLevels()
{
    QFETCH(QString, title);
    QFETCH(int, k);
    QFETCH(int, bars);
    QFETCH(QString, segment);
    QFETCH(QString, prefix);
    QCOMPARE(CountBars(title), bars);
    QCOMPARE(TitleLevel(k, title), qMakePair(segment, prefix));
}

void TestReportCore::stackedTitleLayout_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("rows");
    // Each cell: "row,column,rowSpan,columnSpan,text"
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("no stacked titles") << texts({"营业厅名称", "总数"}) << 1 << texts({"0,0,1,1,营业厅名称", "0,1,1,1,总数"});
    QTest::newRow("monitor, two services of one name")
        << texts({"窗口编号", "业务类型|个人业务|总数", "业务类型|个人业务|等候人数", "业务类型|个人业务|总数", "业务类型|对公业务|总数"}) << 3
        << texts({"0,0,3,1,窗口编号", "0,1,1,4,业务类型", "1,1,1,3,个人业务", "1,4,1,1,对公业务", "2,1,1,1,总数", "2,2,1,1,等候人数",
                  "2,3,1,1,总数", "2,4,1,1,总数"});
    QTest::newRow("a column with fewer levels")
        << texts({"等候(分)|最大", "等候(分)|平均", "等候(分)|分段|甲", "等候(分)|分段|乙", "数量"}) << 3
        << texts({"0,4,3,1,数量", "0,0,1,4,等候(分)", "1,0,2,1,最大", "1,1,2,1,平均", "1,2,1,2,分段", "2,2,1,1,甲", "2,3,1,1,乙"});
    // The plain column between them stops the merge, so the two equal tops stay separate cells.
    QTest::newRow("a plain column ends a run") << texts({"星期一|总数", "日期", "星期一|总数"}) << 2
        << texts({"0,1,2,1,日期", "0,0,1,1,星期一", "0,2,1,1,星期一", "1,0,1,1,总数", "1,2,1,1,总数"});
}

void TestReportCore::stackedTitleLayout()
{
    QFETCH(QStringList, titles);
    QFETCH(int, rows);
    QFETCH(QStringList, cells);
    // Rows is the deepest title's level count.
    const TitleLayout layout = TitleLayout::of(titles);
    QCOMPARE(layout.rows, rows);
    QStringList got;
    for (const TitleCell &c : layout.cells)
        got << QStringLiteral("%1,%2,%3,%4,%5").arg(c.row).arg(c.column).arg(c.rowSpan).arg(c.columnSpan).arg(c.text);
    QCOMPARE(got, cells);
    // Every cell of the block belongs to exactly one title cell.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < titles.size(); ++c) {
            // Counts how many cells cover block position (r, c); gaps or overlaps both fail.
            int owners = 0;
            for (const TitleCell &t : layout.cells)
                owners += r >= t.row && r < t.row + t.rowSpan && c >= t.column && c < t.column + t.columnSpan;
            QCOMPARE(owners, 1);
        }
}

void TestReportCore::monitorTimer_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QList<int>>("searchesAt");
    QTest::newRow("0: never") << 0 << 500 << QList<int>{};
    // One minute searches on tick 61, 122, 183: every 60·minutes+1 ticks.
    QTest::newRow("1: the 61st tick, then every 61") << 1 << 200 << QList<int>{61, 122, 183};
    // Two minutes: 121 and 242.
    QTest::newRow("2") << 2 << 250 << QList<int>{121, 242};
}

void TestReportCore::monitorTimer()
{
    QFETCH(int, minutes);
    QFETCH(int, ticks);
    QFETCH(QList<int>, searchesAt);
    // A fresh timer starts counting from the first tick.
    MonitorTimer timer;
    QList<int> got;
    for (int t = 1; t <= ticks; ++t)
        if (timer.tick(minutes))
            got << t;
    QCOMPARE(got, searchesAt);
}

void TestReportCore::columnsFromServices()
{
    foundation::RecordSet services({{QStringLiteral("servicetype")}, {QStringLiteral("servicedescription")}});
    // Both services share the letter A, so their field names collide.
    services.appendRow({QStringLiteral("A"), QStringLiteral("个人业务")});
    services.appendRow({QStringLiteral("A"), QStringLiteral("个人理财")});
    const QVector<ServiceEntry> entries = serviceEntries(services);
    const Columns monitor = monitorColumns(entries);
    // Three fixed columns plus five per service.
    QCOMPARE(monitor.size(), 3 + 2 * 5);
    QCOMPARE(monitor.at(3).field, QStringLiteral("AllA"));
    // Column 8 starts the second service's group (3 + 5), reusing the first's field.
    QCOMPARE(monitor.at(8).field, QStringLiteral("AllA"));  // same prefix: the same field, two column groups
    QCOMPARE(monitor.at(9).title, QStringLiteral("业务类型|个人理财|等候人数"));
    QCOMPARE(monitor.at(7).width, 60);
    const Columns slotColumns = betweenTimeColumns(entries);
    QCOMPARE(slotColumns.at(2).title, QStringLiteral("个人业务|等候超时数量"));
    QCOMPARE(slotColumns.at(2).footer, ReportColumn::Sum);
    QCOMPARE(dayListColumns(entries).at(2).field, QStringLiteral("TA"));
    const Columns week = weekColumns();
    // Three fixed columns plus three per weekday.
    QCOMPARE(week.size(), 3 + 21);
    QCOMPARE(week.at(3).field, QStringLiteral("mondayamount"));
    // Field names are compared exactly, so their differing letter case is part of the expected
    // result.
    QCOMPARE(week.at(6).field, QStringLiteral("Tuesdayamount"));
    QCOMPARE(week.at(23).field, QStringLiteral("OverDoSundayamount"));
    const Columns avg = avgTimeColumns();
    QVERIFY(!avg.at(11).visible && !avg.at(15).visible && avg.at(13).visible);
    const Columns list = queueListColumns();
    // The status column exists but is hidden.
    QCOMPARE(list.at(14).field, QStringLiteral("STATUS"));
    QVERIFY(!list.at(14).visible);
    QCOMPARE(list.at(15).width, 74);
}

void TestReportCore::widthsAndFooters()
{
    // A width above the limit is cut to the limit.
    QCOMPARE(boundWidth(120, 100), 100);
    QCOMPARE(boundWidth(90, 80), 80);
    // Below 40 a width becomes 60; exactly 40 is kept.
    QCOMPARE(boundWidth(39, 80), 60);
    QCOMPARE(boundWidth(40, 80), 40);
    foundation::RecordSet rows({{QStringLiteral("区域名称")}, {QStringLiteral("总数"), QMetaType::LongLong}});
    // With no rows the first footer still reads 0 rows.
    QCOMPARE(footerTexts(resultColumns(rows, 80), rows).at(0), QStringLiteral("合计: 0行"));
    rows.appendRow({QStringLiteral("示范区域"), 4});
    rows.appendRow({QStringLiteral("第二区域"), 3});
    Columns c = resultColumns(rows, 80);
    QCOMPARE(c.size(), 2);
    QCOMPARE(c.at(1).title, QStringLiteral("总数"));
    c[1].footer = ReportColumn::Sum;
    // The first footer counts rows (2); the Sum column adds 4 + 3 = 7.
    QCOMPARE(footerTexts(c, rows), (QStringList{QStringLiteral("合计: 2行"), QStringLiteral("7")}));

    foundation::RecordSet list({{QStringLiteral("ID")}, {QStringLiteral("ServiceTypeID")}, {QStringLiteral("LocateID")}, {QStringLiteral("RegionID")}});
    list.appendRow({QStringLiteral("T1"), QStringLiteral("000001"), QStringLiteral("000001"), QStringLiteral("000001")});
    list.appendRow({QStringLiteral("小计"), QStringLiteral("000001"), QStringLiteral("000001"), QStringLiteral("000001")});
    list.appendRow({QStringLiteral("T2"), QString(), QString(), QStringLiteral("总计")});
    // An ordinary ticket row is not a subtotal.
    QVERIFY(!isSubtotalRow(list, 0));
    QVERIFY(isSubtotalRow(list, 1));
    // A total mark in the region column makes a subtotal row as well, not only one in the ID.
    QVERIFY(isSubtotalRow(list, 2));
}

void TestReportCore::chartRules()
{
    QCOMPARE(chartShape(QStringLiteral("Fast Line")), ChartShape::FastLine);
    QCOMPARE(chartShape(QStringLiteral("Bar")), ChartShape::Bar);
    QCOMPARE(chartShape(QStringLiteral("Line")), ChartShape::Line);
    // An unknown shape name falls back to Line.
    QCOMPARE(chartShape(QStringLiteral("柱状")), ChartShape::Line);
    // Both ends move by half the step: 0..50 with 10 gives 5..55, with -10 gives -5..45.
    QCOMPARE(scrollAxis(0, 50, 10), qMakePair(5.0, 55.0));
    QCOMPARE(scrollAxis(0, 50, -10), qMakePair(-5.0, 45.0));
}

QTEST_GUILESS_MAIN(TestReportCore)
#include "tst_reportcore.moc"
