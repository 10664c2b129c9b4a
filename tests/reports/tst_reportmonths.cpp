#include "reportfixture.h"
#include "database/schema.h"

using namespace database;

namespace {

// The two stores of TwoStoreFixture. Archived tickets of the whole of February, of
// March before today and of today (archived by an earlier reset), today's tickets in
// Queue; minutes waited / served:
//   F1 store 1 A win 1 clerk 1 finished  02-03 09:00  12 / 8
//   F2 store 1 B win 2 clerk 2 finished  02-03 10:00   5 / 25
//   F3 store 1 A win 1 clerk 1 finished  02-27 15:00   3 / 1
//   F4 store 1 A still waiting           02-28 16:00   till now (14160)
//   F5 store 1 B win 2 clerk 2 serving   02-28 16:10  10 / till now (14140)
//   F6 store 2 A win 1 clerk 2 finished  02-15 11:00  30 / 5
//   F7 store 1 A never called            02-10 10:00
//   J1 store 1 A, the last second of January; M0 the first of March
//   M1 store 1 A win 1 clerk 1 03-02, M2 store 1 A win 2 clerk 2 today (archived)
//   Q1 store 1 A win 1 clerk 1 today, Q2 store 1 B waiting today (Queue)
struct MonthFixture : TwoStoreFixture {
    MonthFixture()
    {
        archive();
        ticket("Queue", "Q1", "000001", "000001", "02", "2026-03-10 09:00:00", "2026-03-10 09:20:00", "2026-03-10 09:30:00", "1", "000001");
        ticket("Queue", "Q2", "000001", "000002", "00", "2026-03-10 11:30:00", nullptr, nullptr, nullptr, nullptr);
    }
    void archive()
    {
        const char *b = "QueueBackup";
        ticket(b, "F1", "000001", "000001", "02", "2026-02-03 09:00:00", "2026-02-03 09:12:00", "2026-02-03 09:20:00", "1", "000001");
        ticket(b, "F2", "000001", "000002", "02", "2026-02-03 10:00:00", "2026-02-03 10:05:00", "2026-02-03 10:30:00", "2", "000002");
        ticket(b, "F3", "000001", "000001", "02", "2026-02-27 15:00:00", "2026-02-27 15:03:00", "2026-02-27 15:04:00", "1", "000001");
        ticket(b, "F4", "000001", "000001", "00", "2026-02-28 16:00:00", nullptr, nullptr, nullptr, nullptr);
        ticket(b, "F5", "000001", "000002", "01", "2026-02-28 16:10:00", "2026-02-28 16:20:00", nullptr, "2", "000002");
        ticket(b, "F6", "000002", "000001", "02", "2026-02-15 11:00:00", "2026-02-15 11:30:00", "2026-02-15 11:35:00", "1", "000002");
        ticket(b, "F7", "000001", "000001", "02", "2026-02-10 10:00:00", nullptr, nullptr, nullptr, nullptr);
        ticket(b, "J1", "000001", "000001", "02", "2026-01-31 23:59:59", "2026-02-01 00:20:00", "2026-02-01 00:30:00", "1", "000001");
        ticket(b, "M0", "000001", "000002", "02", "2026-03-01 00:00:00", "2026-03-01 00:30:00", "2026-03-01 00:31:00", "2", "000001");
        ticket(b, "M1", "000001", "000001", "02", "2026-03-02 09:00:00", "2026-03-02 09:30:00", "2026-03-02 09:40:00", "1", "000001");
        ticket(b, "M2", "000001", "000001", "02", "2026-03-10 08:00:00", "2026-03-10 08:05:00", "2026-03-10 08:15:00", "2", "000002");
    }
    void ticket(const char *table, const char *id, const char *store, const char *service, const char *status,
                const char *in, const char *start, const char *end, const char *window, const char *clerk)
    {
        const auto v = [](const char *s) { return s ? sqlQuote(QString::fromLatin1(s)) : QStringLiteral("NULL"); };
        exec(QStringLiteral("Insert Into %1(ID,ServiceTypeID,QueueNum,Status,InDateTime,StartDateTime,EndDateTime,LocateID,"
                            "WindowID,UserCode,IsMove,Mobile,Levels) Values (")
                 .arg(QLatin1String(table))
             + QStringList{v(id), v(service), v("001"), v(status), v(in), v(start), v(end), v(store), v(window), v(clerk),
                           QStringLiteral("0,'',''")}
                   .join(QLatin1Char(','))
             + QLatin1Char(')'));
    }
    Result group(int grouping, const QString &filter)
    {
        return db->execute(QStringLiteral("Exec  sp_QueueGroupReport %1,").arg(grouping) + sqlQuote(filter) + QLatin1Char(' '));
    }
};

const QString kFebToToday = QStringLiteral(" and Convert(varchar(10),a.InDateTime,120) BETWEEN '2026-02-01'  AND '2026-03-10' ");
// The same tickets, but a filter the summary cannot answer: every ticket is read.
const QString kEveryTicket = QStringLiteral(" and a.InDateTime BETWEEN '2026-02-01 00:00:00' AND '2026-03-10 23:59:59'");

// Changes made after a first report has counted the months.
enum Change { None, NewLimits, CleanUp, DailyReset, TicketChanged, Rating };

void change(MonthFixture &f, Change c)
{
    switch (c) {
    case None:
        break;
    case NewLimits: // F3 and M0's 3 and 30 minutes now over-waited, F1 no longer over-served
        f.exec(QStringLiteral("Update Pellow Set OverWaitTime=2, DoTime=9 Where ServiceTypeID='000001' and LocateID='000001'"));
        f.exec(QStringLiteral("Update Pellow Set OverWaitTime=20 Where ServiceTypeID='000002' and LocateID='000001'"));
        break;
    case CleanUp:
        QVERIFY(f.db->execute(QStringLiteral("Exec sp_ClearQueueData '000002'")).ok());
        f.exec(QStringLiteral("Delete from QueueBackup where ID='F1'"));
        break;
    case DailyReset: // a late February ticket still in Queue, archived as the kiosk does it
        f.ticket("Queue", "F8", "000001", "000002", "01", "2026-02-20 09:00:00", "2026-02-20 09:40:00", nullptr, "2", "000001");
        f.exec(QStringLiteral("Update Queue Set Status='02'where (LocateID='000001')"));
        f.exec(QStringLiteral("Insert Into QueueBackup Select * from Queue Where(LocateID='000001')"));
        f.exec(QStringLiteral("Delete From Queue Where (LocateID='000001')"));
        break;
    case TicketChanged: // the waiting one finished, another's end moved, one moved to March
        f.exec(QStringLiteral("Update QueueBackup Set Status='02',StartDateTime='2026-02-28 16:30:00',"
                              "EndDateTime='2026-02-28 16:45:00',WindowID='1',UserCode='000001' Where ID='F4'"));
        f.exec(QStringLiteral("Update QueueBackup Set EndDateTime='2026-02-03 10:50:00' Where ID='F2'"));
        f.exec(QStringLiteral("Update QueueBackup Set InDateTime='2026-03-03 09:00:00' Where ID='F3'"));
        break;
    case Rating:
        QVERIFY(f.db->execute(QStringLiteral("Exec sp_InsertApprise 'F1','3'")).ok());
        break;
    }
}

} // namespace

class TestReportMonths : public QObject {
    Q_OBJECT
private slots:
    void handWorkedFebruary();
    void sameAsEveryTicket_data();
    void sameAsEveryTicket();
    void archiveFromBeforeTheSummary();
};

// February as a whole month: the summary's figures, with the archived tickets still
// waiting and being served counted up to now.
void TestReportMonths::handWorkedFebruary()
{
    MonthFixture f;
    const Result r = f.group(3, QStringLiteral(" and Convert(varchar(10),a.InDateTime,120) BETWEEN '2026-02-01' AND '2026-02-28'"));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(f.scalar(QStringLiteral("Select Count(*) From QueueMonthDirty Where TheMonth='2026-02'")), QStringLiteral("0"));
    QVERIFY(f.scalar(QStringLiteral("Select Count(*) From QueueMonthSum Where TheMonth='2026-02'")).toInt() > 0);
    QCOMPARE(r.rows.size(), 2);
    // Waits 12, 5, 3, 14160, 10 minutes (F7 none); services 8, 25, 1, 14140.
    QCOMPARE(r.rows.at(0).mid(2), (QVector<QVariant>{6, 1, 4, 2, 3, 2838.0, 3543.5}));
    QCOMPARE(r.rows.at(1).mid(0, 2), (QVector<QVariant>{QStringLiteral("第二区域"), QStringLiteral("第二营业厅")}));
    QCOMPARE(r.rows.at(1).mid(2), (QVector<QVariant>{1, 0, 1, 1, 0, 30.0, 5.0}));
}

void TestReportMonths::sameAsEveryTicket_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("as first counted") << int(None);
    QTest::newRow("limits changed after counting") << int(NewLimits);
    QTest::newRow("clean-up deleted rows") << int(CleanUp);
    QTest::newRow("daily reset archived more") << int(DailyReset);
    QTest::newRow("archived tickets changed") << int(TicketChanged);
    QTest::newRow("a rating given") << int(Rating);
}

// The report over whole months and the days around them gives what reading every
// ticket gives, for each grouping and filter, after the archive or the limits changed.
void TestReportMonths::sameAsEveryTicket()
{
    QFETCH(int, change);
    MonthFixture f;
    QVERIFY(f.group(1, kFebToToday).ok()); // counts the months
    ::change(f, Change(change));
    const QString keyFilters[] = {QStringLiteral(" and a.ServiceTypeID='000001'"), QStringLiteral(" and (Q.UserCode='000002')"),
                                  QStringLiteral(" and a.WindowID='1'"), QStringLiteral(" AND (Q.LocateID='000001') ")};
    for (int grouping = 0; grouping <= 3; ++grouping) {
        for (const QString &extra : {QString(), QStringLiteral(" AND (Q.LocateID='000001') "),
                                     QStringLiteral(" and L.RegionID='000002'"), keyFilters[grouping]}) {
            const Result months = f.group(grouping, kFebToToday + extra);
            const Result tickets = f.group(grouping, kFebToToday + extra + kEveryTicket);
            QVERIFY2(months.ok(), qPrintable(months.error));
            QVERIFY2(tickets.ok(), qPrintable(tickets.error));
            if (change != CleanUp) // which leaves the second region empty
                QVERIFY2(!months.rows.isEmpty(), qPrintable(extra));
            QVERIFY2(months.rows == tickets.rows, qPrintable(QStringLiteral("grouping %1%2").arg(grouping).arg(extra)));
        }
    }
    QCOMPARE(f.scalar(QStringLiteral("Select Count(*) From QueueMonthDirty Where TheMonth='2026-02'")), QStringLiteral("0"));
}

// A database made before the summary existed gets it when opened, with its archive counted.
void TestReportMonths::archiveFromBeforeTheSummary()
{
    MonthFixture f;
    const QString on = f.postgres() ? QStringLiteral(" ON QueueBackup") : QString();
    for (const QString &s : {QStringLiteral("DROP TRIGGER TR_QueueBackup_Insert") + on, QStringLiteral("DROP TRIGGER TR_QueueBackup_Delete") + on,
                             QStringLiteral("DROP TRIGGER TR_QueueBackup_Update") + on, QStringLiteral("DROP TABLE QueueMonthSum"),
                             QStringLiteral("DROP TABLE QueueMonthDirty"), QStringLiteral("DROP TABLE QueueSumLimits"),
                             QStringLiteral("DROP INDEX IX_QueueBackup_Open"), QStringLiteral("DROP INDEX IX_WindowStatus_Config_Store"),
                             QStringLiteral("DROP INDEX IX_WindowDisplay_Store"), QStringLiteral("DROP INDEX IX_Pub_User_Store"),
                             QStringLiteral("DELETE FROM QueueBackup"),
                             QStringLiteral("UPDATE SchemaVersion SET Version=1")})
        QVERIFY2(f.db->executeNative(s).ok(), qPrintable(s));
    f.archive();
    const Result expected = f.group(0, kFebToToday + kEveryTicket);
    QVERIFY2(expected.ok(), qPrintable(expected.error));
    f.db.reset();
    OpenOptions o;
    o.clock = [&f] { return f.clock; };
    QString error;
    f.db = openDatabase(f.location, &error, o);
    QVERIFY2(f.db, qPrintable(error));
    QCOMPARE(schemaVersion(*f.db), kSchemaVersion);
    const Result months = f.group(0, kFebToToday);
    QVERIFY2(months.ok(), qPrintable(months.error));
    QVERIFY(f.scalar(QStringLiteral("Select Count(*) From QueueMonthSum Where TheMonth='2026-02'")).toInt() > 0);
    QVERIFY(months.rows == expected.rows);
}

QTEST_GUILESS_MAIN(TestReportMonths)
#include "tst_reportmonths.moc"
