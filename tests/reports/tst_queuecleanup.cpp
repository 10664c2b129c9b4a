/*
 * Tests QueueCleanup's store-scoped search and its three deletes: chosen tickets, one store's
 * queue data and the whole database. CleanupFixture seeds a second store and tickets across both,
 * and ScriptedDialogs answers questions from its answers list and records every shown message as
 * "title|text". Rights come only from the login values given to each QueueCleanup: its admin flag,
 * user code and store name. Each test builds a fresh fixture, so deletions don't carry over
 * between rows.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "reports/queuecleanup.h"

#include <QtTest>

using namespace reports;

namespace {

// Only code, admin flag and store name are set; every other login field keeps its default.
foundation::LoginValues login(const QString &code, bool admin, const QString &storeName = QStringLiteral("示范营业厅"))
{
    foundation::LoginValues l;
    l.UserCode = code;
    l.IsAdmin = admin;
    l.LocateNM = storeName;
    return l;
}

struct CleanupFixture : GatewayFixture {
    ScriptedDialogs dialogs;
    CleanupFixture() : GatewayFixture(QStringLiteral("-1"))
    {
        // The second store is in the first store's region.
        exec(QStringLiteral("Insert Into Locate(LocateID,LocateNM,Code,RegionID) Values ('000002','第二营业厅','0002','000001')"));
        // Q1, Q3 are service 000001 of store 000001 (numbers 001, 002), Q2 is service 000002 of
        // store 000001, Q4 is store 000002; all fall on 2026-03-10.
        for (const char *row : {"'Q1','000001','001','00','2026-03-10 09:00:00','000001'", "'Q2','000002','001','00','2026-03-10 09:05:00','000001'",
                                "'Q3','000001','002','00','2026-03-10 09:10:00','000001'", "'Q4','000001','001','00','2026-03-10 09:00:00','000002'"})
            exec(QStringLiteral("Insert Into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID) Values (") + QString::fromUtf8(row) + QLatin1Char(')'));
        // Backup rows are a day earlier, one per store.
        exec(QStringLiteral("Insert Into QueueBackup(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID) Values ('B1','000001','001','02','2026-03-09 09:00:00','000001')"));
        exec(QStringLiteral("Insert Into QueueBackup(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID) Values ('B2','000001','001','02','2026-03-09 09:00:00','000002')"));
        // The only SHOWQUEUE row belongs to the second store.
        exec(QStringLiteral("Insert Into SHOWQUEUE(ID,LocateID) Values ('S1','000002')"));
    }
    void exec(const QString &sql)
    {
        const database::Result r = db().execute(sql);
        // Setup failures abort the run so a bad seed never shows up as a wrong test result.
        if (!r.ok())
            qFatal("%s", qPrintable(r.error));
    }
    // Returns the count as text, so comparisons read "4", and "0"+"0" gives "00".
    QString count(const QString &table) { return db().execute(QStringLiteral("Select Count(*) from ") + table).scalarText(); }
};

} // namespace

class TestQueueCleanup : public QObject {
    Q_OBJECT
private slots:
    void storeBoxAndSearch_data();
    void storeBoxAndSearch();
    void deleteSelected();
    void emptyQueueDataRightsAndTransaction_data();
    void emptyQueueDataRightsAndTransaction();
    void emptyDatabaseOnlyForBuiltInAdministrator();
};

void TestQueueCleanup::storeBoxAndSearch_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("ids");
    // Row format: store name, service letter, first number, second number, expected IDs joined by
    // commas.
    QTest::newRow("login store") << QStringLiteral("示范营业厅") << QString() << QString() << QString() << QStringLiteral("Q1,Q2,Q3");
    // A store name meaning all departments drops the store filter, bringing in Q4.
    QTest::newRow("no store: all") << QStringLiteral("所有部门") << QString() << QString() << QString() << QStringLiteral("Q1,Q2,Q3,Q4");
    QTest::newRow("service letter") << QStringLiteral("示范营业厅") << QStringLiteral("A") << QString() << QString() << QStringLiteral("Q1,Q3");
    QTest::newRow("one number") << QStringLiteral("示范营业厅") << QString() << QStringLiteral("002") << QString() << QStringLiteral("Q3");
    // A range 001 to 001 matches Q1 and Q2 across both services.
    QTest::newRow("number range") << QStringLiteral("示范营业厅") << QString() << QStringLiteral("001") << QStringLiteral("001") << QStringLiteral("Q1,Q2");
    // A second number without a first sets no number filter: all three tickets of the store come
    // back.
    QTest::newRow("only the second number") << QStringLiteral("示范营业厅") << QString() << QString() << QStringLiteral("002") << QStringLiteral("Q1,Q2,Q3");
}

void TestQueueCleanup::storeBoxAndSearch()
{
    QFETCH(QString, store);
    QFETCH(QString, service);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, ids);
    CleanupFixture f;
    QueueCleanup c(*f.gateway, f.dialogs, login(QStringLiteral("000001"), true));
    c.create();
    // The store ID is taken from the login's store name after create().
    QCOMPARE(c.storeId(), QStringLiteral("000001"));
    QCOMPARE(c.serviceLetter(QStringLiteral("000002")), QStringLiteral("B"));
    QCOMPARE(c.storeNames(), (QStringList{QStringLiteral("示范营业厅"), QStringLiteral("第二营业厅")}));
    c.setStoreName(store);
    // The day's bounds cover every seeded Queue row, so only the other filters narrow the result.
    const auto r = c.search(c.searchStatement(QStringLiteral("2026-03-10 00:00:00"), QStringLiteral("2026-03-10 23:59:59"), service, first, second));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QStringList got;
    for (int i = 0; i < r.value.rowCount(); ++i)
        got << r.value.text(i, QStringLiteral("ID"));
    // Sorted because the test does not rely on the search's row order.
    got.sort();
    QCOMPARE(got.join(QLatin1Char(',')), ids);
}

// The chosen tickets go together, and the message counts them.
void TestQueueCleanup::deleteSelected()
{
    CleanupFixture f;
    QueueCleanup c(*f.gateway, f.dialogs, login(QStringLiteral("000001"), true));
    // Only the first question gets the scripted No; the later calls go on to delete.
    f.dialogs.answers = {foundation::IdNo};
    // Declined: false is returned and all four rows remain.
    QVERIFY(!c.deleteTickets({QStringLiteral("Q1")}));
    QCOMPARE(f.count(QStringLiteral("Queue")), QStringLiteral("4"));
    QVERIFY(c.deleteTickets({QStringLiteral("Q1"), QStringLiteral("Q3")}));
    QCOMPARE(f.count(QStringLiteral("Queue")), QStringLiteral("2"));
    QCOMPARE(f.dialogs.shown.constLast(), QStringLiteral("提示|你所选的号码已经删除！（共删除 2 个）"));
    // An empty selection still asks and reports zero, and counts as success.
    QVERIFY(c.deleteTickets({}));  // nothing selected: asked, nothing deleted, success, search again
    QCOMPARE(f.dialogs.shown.constLast(), QStringLiteral("提示|你所选的号码已经删除！（共删除 0 个）"));
    // Dropping the table makes the next delete fail, which returns false with the error message.
    f.exec(QStringLiteral("Drop Table Queue"));
    QVERIFY(!c.deleteTickets({QStringLiteral("Q2")}));
    QCOMPARE(f.dialogs.shown.constLast(), QStringLiteral("提示|删除错误！"));
}

void TestQueueCleanup::emptyQueueDataRightsAndTransaction_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("store");
    QTest::addColumn<bool>("breakShowQueue");
    // Counts are joined as "Queue/QueueBackup/SHOWQUEUE"; "-" stands where the table was dropped.
    QTest::addColumn<QString>("left");  // Queue, QueueBackup, SHOWQUEUE rows afterwards
    QTest::addColumn<QString>("message");
    // Without the admin flag nothing is deleted and no message is shown.
    QTest::newRow("no right: nothing at all") << false << QStringLiteral("示范营业厅") << false << QStringLiteral("4/2/1") << QString();
    // Store 000001 only: Q4 and B2 stay, yet SHOWQUEUE drops to 0 although its only row is the
    // second store's.
    QTest::newRow("one store") << true << QStringLiteral("示范营业厅") << false << QStringLiteral("1/1/0") << QStringLiteral("提示|清空队列数据成功！");
    // A name matching no store removes every row in all three tables.
    QTest::newRow("name that is no store: all") << true << QStringLiteral("无此门店") << false << QStringLiteral("0/0/0") << QStringLiteral("提示|清空队列数据成功！");
    // With SHOWQUEUE gone the last step fails and the earlier Queue and QueueBackup deletes are
    // undone too: 4/2 remain.
    QTest::newRow("last step fails: nothing deleted") << true << QStringLiteral("示范营业厅") << true << QStringLiteral("4/2/-") << QStringLiteral("提示|清空队列数据失败,请重试！");
}

void TestQueueCleanup::emptyQueueDataRightsAndTransaction()
{
    QFETCH(bool, admin);
    QFETCH(QString, store);
    QFETCH(bool, breakShowQueue);
    QFETCH(QString, left);
    QFETCH(QString, message);
    CleanupFixture f;
    if (breakShowQueue)
        f.exec(QStringLiteral("Drop Table SHOWQUEUE"));
    // The store to empty comes from the login's store name.
    QueueCleanup c(*f.gateway, f.dialogs, login(QStringLiteral("000001"), admin, store));
    c.create();
    c.emptyQueueData();
    const QString showQueue = breakShowQueue ? QStringLiteral("-") : f.count(QStringLiteral("SHOWQUEUE"));
    QCOMPARE(f.count(QStringLiteral("Queue")) + QLatin1Char('/') + f.count(QStringLiteral("QueueBackup")) + QLatin1Char('/') + showQueue, left);
    QCOMPARE(f.dialogs.shown.isEmpty() ? QString() : f.dialogs.shown.constLast(), message);
}

void TestQueueCleanup::emptyDatabaseOnlyForBuiltInAdministrator()
{
    CleanupFixture f;
    // The admin flag alone is not enough: code 000001 is refused and nothing is deleted.
    QueueCleanup admin(*f.gateway, f.dialogs, login(QStringLiteral("000001"), true));
    admin.emptyDatabase();
    QCOMPARE(f.dialogs.shown, QStringList{QStringLiteral("提示|你无此权限")});
    QCOMPARE(f.count(QStringLiteral("Queue")), QStringLiteral("4"));
    QueueCleanup wren(*f.gateway, f.dialogs, login(QStringLiteral("Wren"), true, QStringLiteral("所有部门")));
    // The first question is answered No, so nothing goes; the second call proceeds and empties
    // both tables.
    f.dialogs.answers = {foundation::IdNo};
    wren.emptyDatabase();
    QCOMPARE(f.count(QStringLiteral("Queue")), QStringLiteral("4"));
    wren.emptyDatabase();
    QCOMPARE(f.dialogs.shown.constLast(), QStringLiteral("提示|清空数据库成功！"));
    QCOMPARE(f.count(QStringLiteral("Queue")) + f.count(QStringLiteral("QueueBackup")), QStringLiteral("00"));
}

QTEST_GUILESS_MAIN(TestQueueCleanup)
#include "tst_queuecleanup.moc"
