/*
 * Checks the report stored routines against a small set of tickets whose waits and services are
 * worked out by hand. ReportFixture builds on TwoStoreFixture by adding four tickets to Queue and
 * three to QueueBackup. It sends each routine its filter the way the pages do, as one quoted
 * argument. rowOf and texts help find and compare result rows. Each test makes its own fixture, so
 * no test sees another's changes. The tests first refuse filters and arguments the pages never
 * build, then check each report's figures: counts, subtotals, minutes over limit, averages, time
 * slots, days and weekdays.
 */
#include "reportfixture.h"

#include "database/reportroutines.h"

using namespace database;

namespace {

// The two stores of TwoStoreFixture. Tickets, with waiting / service minutes:
//   T1 store 1 A window 1 clerk 000001 finished   Tue 09:00  wait 20  service 10
//   T2 store 1 A window 2 clerk 000002 serving    Tue 09:10  wait 165 service 5 (till now)
//   T3 store 1 B waiting                           Tue 11:30  wait 30 (till now)
//   T4 store 1 A waiting                           Tue 11:55  wait 5
//   T5 store 1 A window 1 clerk 000001 archived   Mon 10:00  wait 5   service 15
//   T6 store 2 A window 1 clerk 000002 archived   Mon 14:00  wait 30  service 5
//   T7 store 1 B never called, archived            Sun 16:00  no times
struct ReportFixture : TwoStoreFixture {
    // The waits that run till now in the table above put the fixture clock at noon of the last
    // day. T3 has waited 30 minutes since 11:30, and T2 and T4 have 5 minutes since 11:55.
    ReportFixture()
    {
        ticket(QStringLiteral("Queue"), QStringLiteral("T1"), QStringLiteral("000001"), QStringLiteral("000001"), QStringLiteral("02"),
               QStringLiteral("2026-03-10 09:00:00"), QStringLiteral("2026-03-10 09:20:00"), QStringLiteral("2026-03-10 09:30:00"),
               QStringLiteral("1"), QStringLiteral("000001"));
        // T2 has a start but no end, so it is being served and its service runs till now.
        ticket(QStringLiteral("Queue"), QStringLiteral("T2"), QStringLiteral("000001"), QStringLiteral("000001"), QStringLiteral("01"),
               QStringLiteral("2026-03-10 09:10:00"), QStringLiteral("2026-03-10 11:55:00"), {}, QStringLiteral("2"),
               QStringLiteral("000002"));
        // T3 and T4 have only an arrival, so their wait runs till now.
        ticket(QStringLiteral("Queue"), QStringLiteral("T3"), QStringLiteral("000001"), QStringLiteral("000002"), QStringLiteral("00"),
               QStringLiteral("2026-03-10 11:30:00"), {}, {}, {}, {});
        ticket(QStringLiteral("Queue"), QStringLiteral("T4"), QStringLiteral("000001"), QStringLiteral("000001"), QStringLiteral("00"),
               QStringLiteral("2026-03-10 11:55:00"), {}, {}, {}, {});
        ticket(QStringLiteral("QueueBackup"), QStringLiteral("T5"), QStringLiteral("000001"), QStringLiteral("000001"),
               QStringLiteral("02"), QStringLiteral("2026-03-09 10:00:00"), QStringLiteral("2026-03-09 10:05:00"),
               QStringLiteral("2026-03-09 10:20:00"), QStringLiteral("1"), QStringLiteral("000001"));
        ticket(QStringLiteral("QueueBackup"), QStringLiteral("T6"), QStringLiteral("000002"), QStringLiteral("000001"),
               QStringLiteral("02"), QStringLiteral("2026-03-09 14:00:00"), QStringLiteral("2026-03-09 14:30:00"),
               QStringLiteral("2026-03-09 14:35:00"), QStringLiteral("1"), QStringLiteral("000002"));
        // T7 is finished in status but has no start or end. It counts as a ticket but adds nothing
        // to any wait or service figure.
        ticket(QStringLiteral("QueueBackup"), QStringLiteral("T7"), QStringLiteral("000001"), QStringLiteral("000002"),
               QStringLiteral("02"), QStringLiteral("2026-03-08 16:00:00"), {}, {}, {}, {});
    }
    void ticket(const QString &table, const QString &id, const QString &store, const QString &service, const QString &status,
                const QString &in, const QString &start, const QString &end, const QString &window, const QString &clerk)
    {
        // An empty or default-constructed QString becomes NULL and any other value is quoted, so
        // callers pass {} for a time not yet reached.
        const auto dt = [](const QString &v) { return v.isEmpty() ? QStringLiteral("NULL") : sqlQuote(v); };
        // sqlText quotes each of its arguments, as the replace shows. The replace turns the quoted
        // table name back into a bare one, so the statement names a table rather than a string.
        exec(sqlText(QStringLiteral("Insert Into %1(ID,ServiceTypeID,QueueNum,Status,InDateTime,StartDateTime,EndDateTime,"
                                    "LocateID,WindowID,UserCode,IsMove,Mobile,Levels) Values (%2,%3,'001',%4,"),
                     table, id, service, status)
                 .replace(sqlQuote(table), table)
             + QStringLiteral("%1,%2,%3,").arg(dt(in), dt(start), dt(end))
             + sqlText(QStringLiteral("%1,%2,%3,0,'','')"), store, window, clerk));
    }
    // The routine called as the pages send it: F quoted as one argument.
    Result call(const QString &head, const QString &filter, const QString &tail = QString())
    {
        // sqlQuote doubles any quote inside the filter, so a filter with its own quoted values
        // still reaches the routine as one string argument. tail adds whatever follows that
        // argument, such as the trailing space some pages send.
        return db->execute(head + sqlQuote(filter) + tail);
    }
};

// Turns UTF-8 literals, including the Chinese subtotal and total labels, into a QStringList that
// can be compared with result text.
QStringList texts(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *i : items)
        out << QString::fromUtf8(i);
    return out;
}

// The row whose first columns hold keys; -1 when there is none.
int rowOf(const Result &r, const QStringList &keys)
{
    // Only the first keys.size() columns are compared, and as text, so a NULL column matches an
    // empty key. With no keys, the first row matches.
    for (int i = 0; i < r.rows.size(); ++i) {
        bool match = true;
        for (int k = 0; k < keys.size() && match; ++k)
            match = r.rows.at(i).at(k).toString() == keys.at(k);
        if (match)
            return i;
    }
    return -1;
}

// Both filters use the forms the pages send. The two days go through a.InDateTime, and the three
// days through a bare upper-case INDATETIME with spaces after the commas. Only T7 falls outside
// the two days.
const QString kTwoDays = QStringLiteral(" and Convert(varchar(10),a.InDateTime,120) BETWEEN '2026-03-09'  AND '2026-03-10' ");
const QString kThreeDays = QStringLiteral(" and Convert(varchar(10), INDATETIME, 120) BETWEEN '2026-03-08' and '2026-03-10'");

} // namespace

class TestReportRoutines : public QObject {
    Q_OBJECT
private slots:
    void hostileFilterRefused_data();
    void hostileFilterRefused();
    void pageFiltersAccepted_data();
    void pageFiltersAccepted();
    void controlReport();
    void controlReportKeysInOtherCase();
    void queueListSubtotals_data();
    void queueListSubtotals();
    void overQueueList();
    void groupReport();
    void avgTimeReport();
    void betweenTimeReport();
    void dayAndWeekReports();
    void badArgumentsRefused_data();
    void badArgumentsRefused();
};

// Each row breaks one rule of the filters the pages build: an extra statement, a comment, an or, a
// foreign sub-select, an unquoted value, another column or alias, a missing leading and, a
// function over another column, or times that are not times.
void TestReportRoutines::hostileFilterRefused_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("statement after quote") << QStringLiteral("'; DROP TABLE Queue --");
    QTest::newRow("second statement") << QStringLiteral(" and a.LocateID='000001'; Delete from Queue");
    QTest::newRow("comment") << QStringLiteral(" and a.LocateID='000001' -- and a.WindowID='1'");
    QTest::newRow("block comment") << QStringLiteral(" and a.LocateID='000001' /* x */");
    QTest::newRow("or") << QStringLiteral(" and a.LocateID='000001' or 1=1");
    QTest::newRow("sub-select") << QStringLiteral(" and a.LocateID in (select LocateID from Pub_User)");
    QTest::newRow("unquoted value") << QStringLiteral(" and a.WindowID=1");
    QTest::newRow("other column") << QStringLiteral(" and a.Mobile='1'");
    QTest::newRow("other alias") << QStringLiteral(" and x.LocateID='000001'");
    QTest::newRow("no and") << QStringLiteral("a.LocateID='000001'");
    QTest::newRow("function") << QStringLiteral(" and Convert(varchar(10),a.Mobile,120) BETWEEN '1' and '2'");
    QTest::newRow("time not a time") << QStringLiteral(" and a.InDateTime BETWEEN 'x' and 'y'");
}

// Text from a client is never spliced in: anything the pages do not build is refused,
// and the tables stay whole.
void TestReportRoutines::hostileFilterRefused()
{
    QFETCH(QString, filter);
    ReportFixture f;
    // The three routines that take the filter with a trailing space must name the refusal in their
    // error. sp_AvgTimeReport is only required to fail.
    for (const QString &head : {QStringLiteral("Exec sp_ControlReport "), QStringLiteral("Exec sp_QueueList "),
                                QStringLiteral("Exec SP_WeekDayReport ")}) {
        const Result r = f.call(head, filter, QStringLiteral(" "));
        QVERIFY2(!r.ok(), qPrintable(head));
        QVERIFY2(r.error.contains(QLatin1String("report filter is refused")), qPrintable(r.error));
    }
    const Result r = f.call(QStringLiteral("Exec sp_AvgTimeReport 0,"), filter);
    QVERIFY(!r.ok());
    // The fixture put four tickets in Queue, so a count of 4 shows that nothing hidden in the
    // filter deleted or dropped rows.
    QCOMPARE(f.scalar(QStringLiteral("Select Count(*) from Queue")), QStringLiteral("4"));
}

void TestReportRoutines::pageFiltersAccepted_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("tickets");
    // The counts follow from the ticket table. The two days leave out only T7, window 1 holds T1,
    // T5 and T6, clerk 000002 has T2 and T6, the hour from nine holds T1 and T2, and status 00
    // picks the waiting T3 and T4.
    QTest::newRow("none") << QString() << 7;
    QTest::newRow("monitor dates") << kTwoDays << 6;
    QTest::newRow("monitor store") << QStringLiteral(" and a.LocateID in(select LocateID from Locate where LocateNM='第二营业厅')") << 1;
    QTest::newRow("report dates") << kThreeDays << 7;
    // Empty dates are accepted but match no ticket.
    QTest::newRow("empty dates") << QStringLiteral(" AND  Convert(varchar(10),INDATETIME,120) BETWEEN '' AND ''") << 0;
    QTest::newRow("window") << kThreeDays + QStringLiteral(" AND (Q.WINDOWID='1') ") << 3;
    QTest::newRow("clerk") << QStringLiteral(" AND (Q.UserCode='000002') ") << 2;
    QTest::newRow("service") << QStringLiteral(" AND (Q.ServiceTYpeID='000002') ") << 2;
    QTest::newRow("region") << QStringLiteral(" AND (L.RegionID  = '000002') ") << 1;
    QTest::newRow("store") << QStringLiteral(" and a.LocateID ='000001'") << 6;
    QTest::newRow("avg window") << QStringLiteral(" AND (q.WINDOWID='2')") << 1;
    QTest::newRow("time range") << QStringLiteral(" AND (Q.InDateTime BETWEEN '2026-03-10 09:00:00' AND '2026-03-10 10:00:00')") << 2;
    QTest::newRow("status") << QStringLiteral(" AND (Q.Status='00')") << 2;
    // A doubled quote inside a store name is accepted. No store has that name, so nothing is
    // counted.
    QTest::newRow("a name with a quote") << QStringLiteral(" and a.LocateID in(select LocateID from Locate where LocateNM='O''Brien')") << 0;
}

// Each piece the pages build selects what it says; the detail list counts the tickets.
void TestReportRoutines::pageFiltersAccepted()
{
    QFETCH(QString, filter);
    QFETCH(int, tickets);
    ReportFixture f;
    const Result r = f.call(QStringLiteral("Exec sp_QueueList "), filter, QStringLiteral(" "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    // The last row is the grand total, marked in RegionID, and its QUEUENUM holds the ticket
    // count.
    QCOMPARE(r.text(r.rows.size() - 1, QStringLiteral("RegionID")), QStringLiteral("总计"));
    QCOMPARE(r.text(r.rows.size() - 1, QStringLiteral("QUEUENUM")), QString::number(tickets));
}

void TestReportRoutines::controlReport()
{
    ReportFixture f;
    const Result r = f.call(QStringLiteral("Exec sp_ControlReport "), kTwoDays, QStringLiteral(" "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    const QStringList names = columnNames(r);
    QCOMPARE(names.mid(0, 8), (QStringList{QStringLiteral("LocateNM"), QStringLiteral("WindowID"), QStringLiteral("WindowNum"),
                                           QStringLiteral("AllA"), QStringLiteral("WaitA"), QStringLiteral("OverWaitA"),
                                           QStringLiteral("OKA"), QStringLiteral("OverDOA")}));
    QCOMPARE(names.size(), 3 + 3 * 5);  // A, B, C: the second store's A is the same column
    // There are four rows: store one's tickets not yet at a window (T3, T4) under an empty
    // WindowID, its windows 1 and 2, and store two's window 1.
    QCOMPARE(r.rows.size(), 4);
    // store, window: all, A (all, waiting, over-waited, finished, over-served), B all, B waiting
    const QVector<QVector<int>> expected = {
        {2, 1, 1, 0, 0, 0, 1, 1}, {2, 2, 0, 1, 2, 2, 0, 0}, {1, 1, 0, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 0, 0}};
    // An empty key matches the row whose WindowID is NULL or empty, since rowOf compares text.
    const QVector<QStringList> keys = {{QStringLiteral("示范营业厅"), QString()},
                                       {QStringLiteral("示范营业厅"), QStringLiteral("1")},
                                       {QStringLiteral("示范营业厅"), QStringLiteral("2")},
                                       {QStringLiteral("第二营业厅"), QStringLiteral("1")}};
    // Window 1 of store one holds T1 (waited 20, served 10) and T5 (waited 5, served 15): two
    // tickets, one over-waited, both finished and over-served. T2 at window 2 is over-waited but,
    // still serving, is neither finished nor over-served.
    for (int k = 0; k < keys.size(); ++k) {
        const int row = rowOf(r, keys.at(k));
        QVERIFY2(row >= 0, qPrintable(keys.at(k).join(QLatin1Char('/'))));
        const QVector<int> e = expected.at(k);
        int i = 0;
        for (const char *c : {"WindowNum", "AllA", "WaitA", "OverWaitA", "OKA", "OverDOA", "AllB", "WaitB"})
            QCOMPARE(r.value(row, QLatin1String(c)).toInt(), e.at(i++));
    }
}

// Text keys compare case-blind: tickets written with a store, business or window in
// another letter case than the store's and business's own rows still meet their name
// and limits, and share one monitor row; a region condition still selects stores.
void TestReportRoutines::controlReportKeysInOtherCase()
{
    ReportFixture f;
    // Adds a third store in region 000002, with its own service row limiting waiting to 10 minutes
    // and service to 5.
    f.exec(QStringLiteral("Insert Into Locate(LocateID,LocateNM,Code,RegionID) Values ('Nb01','第三营业厅','0003','000002')"));
    f.exec(QStringLiteral("Insert Into Pellow(ServiceTypeID,ServiceType,servicedescription,LocateID,OverWaitTime,DoTime) "
                          "Values ('Svc1','A','个人业务','Nb01',10,5)"));
    // Waited 20 and 5 minutes, served 10 and 2: one over-waited, one over-served.
    f.ticket(QStringLiteral("Queue"), QStringLiteral("M1"), QStringLiteral("NB01"), QStringLiteral("sVC1"), QStringLiteral("02"),
             QStringLiteral("2026-03-10 08:00:00"), QStringLiteral("2026-03-10 08:20:00"), QStringLiteral("2026-03-10 08:30:00"),
             QStringLiteral("W3"), QStringLiteral("000001"));
    // M2 uses yet another letter case for store, service and window, and the report must still
    // fold both tickets into one row.
    f.ticket(QStringLiteral("QueueBackup"), QStringLiteral("M2"), QStringLiteral("nb01"), QStringLiteral("SVC1"), QStringLiteral("02"),
             QStringLiteral("2026-03-09 08:00:00"), QStringLiteral("2026-03-09 08:05:00"), QStringLiteral("2026-03-09 08:07:00"),
             QStringLiteral("w3"), QStringLiteral("000001"));
    for (const QString &region : {QString(), QStringLiteral(" and L.RegionID='000002'")}) {
        const Result r = f.call(QStringLiteral("Exec sp_ControlReport "), kTwoDays + region, QStringLiteral(" "));
        QVERIFY2(r.ok(), qPrintable(r.error));
        // Without a region filter, controlReport's four rows gain the third store's row. With the
        // filter, only the second and third stores remain.
        QCOMPARE(r.rows.size(), region.isEmpty() ? 5 : 2); // the region holds the second and third store
        const int row = rowOf(r, {QStringLiteral("第三营业厅")});
        QVERIFY(row >= 0);
        // The shown WindowID may keep either ticket's case, so only its lower-case form is
        // compared.
        QCOMPARE(r.text(row, QStringLiteral("WindowID")).toLower(), QStringLiteral("w3"));
        int i = 0;
        // M1's 20-minute wait is over 10 and its 10-minute service over 5, while M2's 5 and 2 are
        // within. That gives two tickets, both finished, one over-waited and one over-served.
        const int expected[] = {2, 2, 0, 1, 2, 1};
        for (const char *c : {"WindowNum", "AllA", "WaitA", "OverWaitA", "OKA", "OverDOA"})
            QCOMPARE(r.value(row, QLatin1String(c)).toInt(), expected[i++]);
    }
}

void TestReportRoutines::queueListSubtotals_data()
{
    QTest::addColumn<QString>("filter");
    // ID, ServiceTypeID, LocateID, RegionID of each row (a ticket shows its ID only), then QUEUENUM, WAITTIME, WORKTIME of the marked rows
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("sums");
    // Store one's A: T5, T1, T2 and T4 waited 5+20+165+5 = 195 and served 15+10+5 = 30, with T4
    // adding no service. B adds only T3's 30 minutes, so the store totals 225 and 30. With store
    // two's 30 and 5, the grand total is 255 and 35. Tickets within a service appear in arrival
    // order.
    QTest::newRow("all") << QString()
                         << texts({"T5", "T1", "T2", "T4", "小计/小计//", "T7", "T3", "小计/小计//", "小计//小计/",
                                        "T6", "小计/小计//", "小计//小计/", "总计///总计"})
                         << texts({"4/195/30", "2/30/0", "6/225/30", "1/30/5", "1/30/5", "7/255/35"});
    QTest::newRow("second store") << QStringLiteral(" AND (Q.LocateID='000002') ")
                                  << texts({"T6", "小计/小计//", "小计//小计/", "总计///总计"})
                                  << texts({"1/30/5", "1/30/5", "1/30/5"});
    // A filter that matches no ticket still yields the total row, with zeros.
    QTest::newRow("nothing") << QStringLiteral(" AND (Q.LocateID='none') ") << texts({"总计///总计"}) << texts({"0/0/0"});
}

// One row per ticket, a subtotal per service of a store and per store, the total last;
// times in minutes.
void TestReportRoutines::queueListSubtotals()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, sums);
    ReportFixture f;
    const Result r = f.call(QStringLiteral("Exec sp_QueueList "), filter, QStringLiteral(" "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QStringList gotIds, gotSums;
    for (int i = 0; i < r.rows.size(); ++i) {
        const QString id = r.text(i, QStringLiteral("ID"));
        // Every fixture ticket ID starts with T, so any other row is a subtotal or total row.
        // Those rows are summarised by their marker columns instead.
        if (id.startsWith(QLatin1Char('T'))) {
            gotIds << id;
            continue;
        }
        // LocateID and RegionID are kept only when they hold the subtotal or total marker.
        gotIds << QStringList{id, r.text(i, QStringLiteral("ServiceTypeID")), r.text(i, QStringLiteral("LocateID")) == QStringLiteral("小计") ? QStringLiteral("小计") : QString(),
                              r.text(i, QStringLiteral("RegionID")) == QStringLiteral("总计") ? QStringLiteral("总计") : QString()}
                      .join(QLatin1Char('/'));
        gotSums << QStringList{r.text(i, QStringLiteral("QUEUENUM")), QString::number(r.value(i, QStringLiteral("WAITTIME")).toDouble()),
                               QString::number(r.value(i, QStringLiteral("WORKTIME")).toDouble())}
                       .join(QLatin1Char('/'));
    }
    QCOMPARE(gotIds, ids);
    QCOMPARE(gotSums, sums);
    if (filter.isEmpty()) {
        QCOMPARE(r.columns.at(0).name, QStringLiteral("REGIONNM"));
        QCOMPARE(r.columns.at(15).name, QStringLiteral("Mobile"));
        // Rows 1, 2 and 5 are T1, T2 and T7 in the all-tickets order.
        QCOMPARE(r.value(1, QStringLiteral("WAITTIME")).toDouble(), 20.0);   // T1
        QCOMPARE(r.value(2, QStringLiteral("WORKTIME")).toDouble(), 5.0);    // T2, served till now
        QVERIFY(r.value(5, QStringLiteral("WAITTIME")).isNull());            // T7 never called
    }
}

void TestReportRoutines::overQueueList()
{
    ReportFixture f;
    // Kind 0 lists over-waited tickets, most minutes over first. T2's 165 minutes less 155 and
    // T1's 20 less 10 show a 10-minute wait limit for store one's A, and T6's 30 less 20 shows the
    // same limit for store two.
    Result r = f.call(QStringLiteral("Exec SP_OverQueueListReport 0 ,"), kThreeDays);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QStringList got;
    for (int i = 0; i < r.rows.size(); ++i)
        got << r.text(i, QStringLiteral("编号")) + QLatin1Char(':') + QString::number(r.value(i, QStringLiteral("超时(分)")).toDouble());
    QCOMPARE(got, (QStringList{QStringLiteral("T2:155"), QStringLiteral("T6:20"), QStringLiteral("T1:10")}));
    // Kind 1 lists over-served tickets. T5's 15 minutes less 10 and T1's 10 less 5 show a 5-minute
    // service limit. T2, still serving, is not listed.
    r = f.call(QStringLiteral("Exec SP_OverQueueListReport 1 ,"), kThreeDays + QStringLiteral(" AND (Q.LocateID='000001') "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    got.clear();
    for (int i = 0; i < r.rows.size(); ++i)
        got << r.text(i, QStringLiteral("编号")) + QLatin1Char(':') + QString::number(r.value(i, QStringLiteral("超时(分)")).toDouble());
    QCOMPARE(got, (QStringList{QStringLiteral("T5:10"), QStringLiteral("T1:5")}));
}

void TestReportRoutines::groupReport()
{
    ReportFixture f;
    // Grouping 3 gives one row per region and store.
    Result r = f.call(QStringLiteral("Exec  sp_QueueGroupReport 3,"), kThreeDays, QStringLiteral(" "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.rows.size(), 2);
    int row = rowOf(r, {QStringLiteral("示范区域"), QStringLiteral("示范营业厅")});
    QVERIFY(row >= 0);
    // Store one counts six tickets, T7 among them. The wait average 45 is 225 over the five
    // tickets with a wait, and the service average 10 is 30 over T1, T2 and T5.
    QCOMPARE(r.rows.at(row).mid(2), (QVector<QVariant>{6, 2, 3, 2, 2, 45.0, 10.0}));
    row = rowOf(r, {QStringLiteral("第二区域"), QStringLiteral("第二营业厅")});
    QCOMPARE(r.rows.at(row).mid(2), (QVector<QVariant>{1, 0, 1, 1, 0, 30.0, 5.0}));

    // Grouping 2 adds the window as a third key column.
    r = f.call(QStringLiteral("Exec  sp_QueueGroupReport 2,"), kThreeDays + QStringLiteral(" AND (Q.LocateID='000001') "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.columns.at(2).name, QStringLiteral("办理窗口"));
    row = rowOf(r, {QStringLiteral("示范区域"), QStringLiteral("示范营业厅"), QStringLiteral("1")});
    // Window 1 of store one holds T1 and T5, with waits of 20 and 5 and services of 10 and 15,
    // both averaging 12.5.
    QCOMPARE(r.rows.at(row).mid(3), (QVector<QVariant>{2, 0, 2, 1, 2, 12.5, 12.5}));
}

void TestReportRoutines::avgTimeReport()
{
    ReportFixture f;
    // Grouping 1 gives one row per service, keyed by its letter and description.
    Result r = f.call(QStringLiteral("Exec sp_AvgTimeReport 1,"), kThreeDays);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(
        columnNames(r).join(QLatin1Char(',')),
        QStringLiteral("THEID,THEName,NUM,WAITMAX,WAITMIN,WAITAVG,DOMAX,DOMIN,DOAVG,DOSUM,OverWaitNum,MaxOverWAITTIME,"
                       "AvgOverWAITTIME,ZB,OverDoNum,MaxOverDoTIME,AvgOverDoTIME,DOZB"));
    int row = rowOf(r, {QStringLiteral("A"), QStringLiteral("个人业务")});
    QVERIFY(row >= 0);
    // Service A covers T1, T2, T4, T5 and T6. Waits sum to 225, averaging 45. Services are
    // 10+5+15+5 = 35 over four, averaging 8.75. Three tickets over-waited by 10, 155 and 20,
    // averaging 61.67, are 60 percent of five. Two over-served by 5 and 10 average 7.5 and are 40
    // percent of all five, not of the four served.
    QCOMPARE(r.rows.at(row).mid(2),
             (QVector<QVariant>{5, 165.0, 5.0, 45.0, 15.0, 5.0, 8.75, 35.0, 3, 155.0, 61.67, 60.0, 2, 10.0, 7.5, 40.0}));
    row = rowOf(r, {QStringLiteral("B"), QStringLiteral("对公业务")});
    QCOMPARE(r.value(row, QStringLiteral("NUM")).toInt(), 2);
    QCOMPARE(r.value(row, QStringLiteral("WAITAVG")).toDouble(), 30.0);
    // T7 has no times and T3 is unserved, so B has no service maximum. T3's 30-minute wait is not
    // counted as over.
    QVERIFY(r.value(row, QStringLiteral("DOMAX")).isNull());
    QCOMPARE(r.value(row, QStringLiteral("ZB")).toDouble(), 0.0);

    // Grouping 0 gives one row per clerk. Clerk 000001 served T1 and T5 for 10 and 15 minutes.
    r = f.call(QStringLiteral("Exec sp_AvgTimeReport 0,"), kThreeDays + QStringLiteral(" AND (Q.UserCode='000001')"));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.rows.size(), 1);
    QCOMPARE(r.text(0, QStringLiteral("THEName")), QStringLiteral("张敏"));
    QCOMPARE(r.value(0, QStringLiteral("DOAVG")).toDouble(), 12.5);
}

void TestReportRoutines::betweenTimeReport()
{
    ReportFixture f;
    // The arguments are the first and last day, the slot length in minutes and a filter.
    // Sixty-minute slots split the day into 24 rows, counting tickets of both days together.
    Result r = f.exec(QStringLiteral("Exec SP_QueueBetweenTimeReport '2026-03-09','2026-03-10',60,'' "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.rows.size(), 24);
    QCOMPARE(r.text(0, QStringLiteral("TimeName")), QStringLiteral("00:00-01:00"));
    QCOMPARE(r.text(9, QStringLiteral("TimeName")), QStringLiteral("09:00-10:00"));
    QCOMPARE(r.value(9, QStringLiteral("AllA")).toInt(), 2);
    QCOMPARE(r.value(9, QStringLiteral("OverWaitA")).toInt(), 2);
    QCOMPARE(r.value(11, QStringLiteral("AllB")).toInt(), 1);
    QCOMPARE(r.value(14, QStringLiteral("AllA")).toInt(), 1);
    QCOMPARE(r.value(16, QStringLiteral("AllB")).toInt(), 0);  // T7 is of the day before

    // Ninety-minute slots give 1440 / 90 = 16 rows. Slot 6 starts at 540 minutes, 09:00, and holds
    // T1, T2 and store one's T5 at 10:00. The filter's quotes are doubled inside the literal.
    r = f.exec(QStringLiteral("Exec SP_QueueBetweenTimeReport '2026-03-09','2026-03-10',90,' and a.LocateID =''000001''' "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.rows.size(), 16);
    QCOMPARE(r.text(6, QStringLiteral("TimeName")), QStringLiteral("09:00-10:30"));
    QCOMPARE(r.value(6, QStringLiteral("AllA")).toInt(), 3);
    QCOMPARE(r.value(9, QStringLiteral("AllA")).toInt(), 0);  // 13:30-15:00: T6 is of the other store
}

void TestReportRoutines::dayAndWeekReports()
{
    ReportFixture f;
    // One row per day and store. The values after the two keys count each service: T1, T2 and T4
    // are A, and T3 is B.
    Result r = f.call(QStringLiteral("Exec sp_DayListReport "), QString(), QStringLiteral(" "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.rows.size(), 4);
    QCOMPARE(r.rows.at(rowOf(r, {QStringLiteral("2026-03-10"), QStringLiteral("示范营业厅")})).mid(2), (QVector<QVariant>{3, 1, 0}));
    QCOMPARE(r.rows.at(rowOf(r, {QStringLiteral("2026-03-09"), QStringLiteral("第二营业厅")})).mid(2), (QVector<QVariant>{1, 0, 0}));
    QCOMPARE(r.rows.at(rowOf(r, {QStringLiteral("2026-03-08"), QStringLiteral("示范营业厅")})).mid(2), (QVector<QVariant>{0, 1, 0}));

    // Three key columns, then a ticket count, an over-wait count and an over-service count for
    // each of seven days.
    r = f.call(QStringLiteral("Exec SP_WeekDayReport "), QString(), QStringLiteral(" "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.columns.size(), 3 + 21);
    QCOMPARE(r.columns.at(3).name, QStringLiteral("mondayamount"));
    QCOMPARE(r.columns.at(4).name, QStringLiteral("OverWaitmondayamount"));
    QCOMPARE(r.columns.at(6).name, QStringLiteral("Tuesdayamount"));
    QCOMPARE(r.columns.at(23).name, QStringLiteral("OverDoSundayamount"));
    const int a = rowOf(r, {QStringLiteral("示范营业厅"), QStringLiteral("A"), QStringLiteral("个人业务")});
    // Store one's A has T5 on Monday, which is over-served but not over-waited. Tuesday has T1, T2
    // and T4, with T1 and T2 over-waited and only the finished T1 over-served.
    QCOMPARE(r.rows.at(a).mid(3, 6), (QVector<QVariant>{1, 0, 1, 3, 2, 1}));
    const int b = rowOf(r, {QStringLiteral("示范营业厅"), QStringLiteral("B")});
    QCOMPARE(r.value(b, QStringLiteral("Sundayamount")).toInt(), 1);
    QCOMPARE(r.value(b, QStringLiteral("Tuesdayamount")).toInt(), 1);
    const int second = rowOf(r, {QStringLiteral("第二营业厅"), QStringLiteral("A")});
    QCOMPARE(r.value(second, QStringLiteral("OverWaitmondayamount")).toInt(), 1);
}

void TestReportRoutines::badArgumentsRefused_data()
{
    // Each statement passes an argument the routine does not take: a negative kind, a grouping out
    // of range, a zero slot length or an empty first day.
    QTest::addColumn<QString>("statement");
    QTest::newRow("kind -1") << QStringLiteral("Exec SP_OverQueueListReport -1 ,''");
    QTest::newRow("grouping -1") << QStringLiteral("Exec  sp_QueueGroupReport -1,'' ");
    QTest::newRow("grouping 4") << QStringLiteral("Exec  sp_QueueGroupReport 4,'' ");
    QTest::newRow("avg grouping 2") << QStringLiteral("Exec sp_AvgTimeReport 2,''");
    QTest::newRow("slot 0") << QStringLiteral("Exec SP_QueueBetweenTimeReport '2026-03-09','2026-03-10',0,'' ");
    QTest::newRow("no date") << QStringLiteral("Exec SP_QueueBetweenTimeReport '','2026-03-10',60,'' ");
}

void TestReportRoutines::badArgumentsRefused()
{
    QFETCH(QString, statement);
    ReportFixture f;
    // Sent as written rather than through call, since the arguments themselves are under test.
    // Each refusal's message contains "must".
    const Result r = f.db->execute(statement);
    QVERIFY(!r.ok());
    QVERIFY2(r.error.contains(QLatin1String("must")), qPrintable(r.error));
}

QTEST_GUILESS_MAIN(TestReportRoutines)
#include "tst_reportroutines.moc"
