/*
 * Exercises the stored routines that the kiosk, the terminals and the controller call, each test
 * on its own DbFixture whose clock the database's current time follows. issue() reproduces the
 * kiosk's two steps (draw a number, then insert the ticket), and request() writes a terminal's
 * CallFlag and Remark into WindowFlag. Tests build state with these helpers and then check Queue,
 * WindowFlag and the routines' results. They cover numbering, calling, terminal and controller
 * polling, waiting counts, ratings, the window list and the daily reset, several of them as
 * data-driven tables.
 */
#include "dbfixture.h"

#include "database/sqlquote.h"

using namespace database;

namespace {

// Issues a ticket the way the kiosk does and returns its ID.
QString issue(DbFixture &f, const QString &serviceTypeId, const QString &letter, int minutesAgo = 0)
{
    // The clock is moved back minutesAgo minutes so the ticket's InDateTime, day and ID time are
    // earlier; e.g. 3 moves it back 180 s. It is restored before returning so later steps see the
    // unshifted time.
    const QDateTime saved = f.clock;
    f.clock = saved.addSecs(-60 * minutesAgo);
    const QString day = f.clock.toString(QStringLiteral("yyyyMMdd"));
    const QString num = f.scalar(QStringLiteral("Exec sp_getQueueNum '%1','%2','000001'  ").arg(day, letter));
    // The ID is day, HHmmss, letter, number and store code in a row; the number keeps its zero
    // padding.
    const QString id = day + f.clock.toString(QStringLiteral("HHmmss")) + letter + num + QStringLiteral("000001");
    f.exec(QStringLiteral("Exec sp_InsertQueue '%1','%2','%3','000001','' ").arg(id, serviceTypeId, num));
    f.clock = saved;
    return id;
}

// Sets a window's CallFlag and Remark at store 000001 and stamps CallTime. Only the remark goes
// through sqlQuote; code and window are inserted as they are, so they must hold no quote.
void request(DbFixture &f, const QString &window, const QString &code, const QString &remark = QString())
{
    f.exec(QStringLiteral("Update Windowflag Set CallFlag='%1',Remark=%2,CallTime=GetDate() Where WindowID='%3' and LocateID='000001' ")
               .arg(code, sqlQuote(remark), window));
}

} // namespace

// Every slot makes its own DbFixture, so no test depends on another's data.
class TestRoutines : public QObject {
    Q_OBJECT
private slots:
    void numbersPerDayPrefixAndStore();
    void numbersContinueAfterLostCounters();
    void insertQueueMakesWaitingTicket();
    void callFinishesPreviousAndAnswersWindow();
    void callRefusedWhenRequestWithdrawnOrTicketTaken();
    void terminalPoll_data();
    void terminalPoll();
    void controllerSeesAllWindowsInOrder();
    void controllerReadDropsStaleBusiness_data();
    void controllerReadDropsStaleBusiness();
    void waitingTextAndRating();
    void waitingCountsEverySlot_data();
    void waitingCountsEverySlot();
    void windowQueueListTakesFragment();
    void dailyResetAndInitDataBase();
    void noQueueFinishesTheServedCustomer();
};

// Nothing waits for a call: the answer "No Queue" ends the service the window had, as
// the controller does when it finds nothing.
void TestRoutines::noQueueFinishesTheServedCustomer()
{
    DbFixture f;
    // T1 is already being served (status 01) at window 1, and no ticket is waiting.
    f.exec(QStringLiteral("insert into Queue (ID, ServiceTypeID, QueueNum, Status, InDateTime, LocateID, WindowID) "
                          "values ('T1', '000001', '001', '01', GetDate(), '000001', '1')"));
    f.exec(QStringLiteral("Update WindowFlag Set CallFlag='5', Remark='' Where WindowID='1' and LocateID='000001'"));
    const Result r = f.exec(QStringLiteral("Exec GetWindowFlag '000001','1' "));
    QCOMPARE(r.text(0, QStringLiteral("Remark")), QStringLiteral("No Queue"));
    QCOMPARE(f.scalar(QStringLiteral("select Status from Queue where ID='T1'")), QStringLiteral("02"));
}

// Numbers are counted per day, letter and store: any new combination starts again at 001.
void TestRoutines::numbersPerDayPrefixAndStore()
{
    DbFixture f;
    auto num = [&](const char *day, const char *prefix, const char *store) {
        return f.scalar(QStringLiteral("Exec sp_getQueueNum '%1','%2','%3'  ")
                            .arg(QLatin1String(day), QLatin1String(prefix), QLatin1String(store)));
    };
    QCOMPARE(num("20260310", "A", "000001"), QStringLiteral("001"));
    QCOMPARE(num("20260310", "A", "000001"), QStringLiteral("002"));
    QCOMPARE(num("20260310", "a", "000001"), QStringLiteral("003"));  // letters compare without case
    QCOMPARE(num("20260310", "B", "000001"), QStringLiteral("001"));
    QCOMPARE(num("20260310", "A", "000002"), QStringLiteral("001"));
    QCOMPARE(num("20260311", "A", "000001"), QStringLiteral("001"));
    // f.db->execute returns the Result carrying the error, which is how expected failures are read
    // here.
    const Result bad = f.db->execute(QStringLiteral("Exec sp_getQueueNum '2026-03-10','A','000001'"));
    QVERIFY(bad.error.contains(QLatin1String("yyyymmdd")));
    // 997 calls take 001 to 997, so the next is 998. Two more take 999 and 1000, and the fourth
    // gives 1001: padding is to at least three digits, and longer numbers are not cut.
    for (int i = 0; i < 997; ++i)
        num("20260312", "C", "000001");
    QCOMPARE(num("20260312", "C", "000001"), QStringLiteral("998"));
    num("20260312", "C", "000001");
    num("20260312", "C", "000001");
    QCOMPARE(num("20260312", "C", "000001"), QStringLiteral("1001"));
}

void TestRoutines::numbersContinueAfterLostCounters()
{
    DbFixture f;
    issue(f, QStringLiteral("000001"), QStringLiteral("A"));
    issue(f, QStringLiteral("000001"), QStringLiteral("A"));
    // With every counter row gone, the next number still follows the two A tickets already in
    // Queue (001, 002), so the routine does not depend on QueueNumber alone.
    f.exec(QStringLiteral("Delete from QueueNumber"));
    QCOMPARE(f.scalar(QStringLiteral("Exec sp_getQueueNum '20260310','A','000001'")), QStringLiteral("003"));
}

void TestRoutines::insertQueueMakesWaitingTicket()
{
    DbFixture f;
    const QString id = issue(f, QStringLiteral("000002"), QStringLiteral("B"));
    // The fixture's day, time 093512, letter B, number 001 and store 000001.
    QCOMPARE(id, QStringLiteral("20260310093512B001000001"));
    const Result r = f.exec(QStringLiteral("Select * from Queue where ID='%1'").arg(id));
    QCOMPARE(r.text(0, QStringLiteral("Status")), QStringLiteral("00"));
    QCOMPARE(r.text(0, QStringLiteral("QueueNum")), QStringLiteral("001"));
    QCOMPARE(r.value(0, QStringLiteral("InDateTime")).toDateTime(), f.clock);
    QCOMPARE(r.value(0, QStringLiteral("IsMove")).toInt(), 0);
    // A second insert with the same ID must fail rather than add a duplicate ticket.
    QVERIFY(!f.db->execute(QStringLiteral("Exec sp_InsertQueue '%1','000002','001','000001','' ").arg(id)).ok());
}

void TestRoutines::callFinishesPreviousAndAnswersWindow()
{
    DbFixture f;
    // The tickets are issued 3 and 2 minutes back so the first is the older one.
    const QString first = issue(f, QStringLiteral("000001"), QStringLiteral("A"), 3);
    const QString second = issue(f, QStringLiteral("000001"), QStringLiteral("A"), 2);
    request(f, QStringLiteral("1"), QStringLiteral("5"));
    // The fourth and fifth arguments are the window and the clerk's user code. The seventh, left
    // empty here, names no earlier ticket to finish.
    QVERIFY(f.exec(QStringLiteral("Exec sp_UpdateCallService '000001','A','001','1','000001','%1','' ,'' ").arg(first)).ok());
    Result t = f.exec(QStringLiteral("Select Status,WindowID,UserCode,StartDateTime from Queue where ID='%1'").arg(first));
    QCOMPARE(t.text(0, QStringLiteral("Status")), QStringLiteral("01"));
    QCOMPARE(t.text(0, QStringLiteral("WindowID")), QStringLiteral("1"));
    QCOMPARE(t.text(0, QStringLiteral("UserCode")), QStringLiteral("000001"));
    QCOMPARE(t.value(0, QStringLiteral("StartDateTime")).toDateTime(), f.clock);
    Result w = f.exec(QStringLiteral("Exec GetWindowFlag '000001','1' "));
    // The window's request is answered: flag 3, plus the letter, number and ticket ID the terminal
    // shows.
    QCOMPARE(w.text(0, QStringLiteral("CALLFLAG")), QStringLiteral("3"));
    QCOMPARE(w.text(0, QStringLiteral("CALLTYPE")), QStringLiteral("A"));
    QCOMPARE(w.text(0, QStringLiteral("CALLNUMBER")), QStringLiteral("001"));
    QCOMPARE(w.text(0, QStringLiteral("QueueID")), first);
    QCOMPARE(w.text(0, QStringLiteral("REMARK")), QString());

    // Five minutes later, so the first ticket's EndDateTime is distinct from its StartDateTime.
    f.clock = f.clock.addSecs(300);
    request(f, QStringLiteral("1"), QStringLiteral("5"));
    // Naming the first ticket as the previous one finishes it (status 02 at the current clock)
    // while the second becomes 01.
    QVERIFY(f.exec(QStringLiteral("Exec sp_UpdateCallService '000001','A','002','1','000001','%1','%2' ,'' ")
                       .arg(second, first)).ok());
    t = f.exec(QStringLiteral("Select Status,EndDateTime from Queue where ID='%1'").arg(first));
    QCOMPARE(t.text(0, QStringLiteral("Status")), QStringLiteral("02"));
    QCOMPARE(t.value(0, QStringLiteral("EndDateTime")).toDateTime(), f.clock);
    QCOMPARE(f.scalar(QStringLiteral("Select Status from Queue where ID='%1'").arg(second)), QStringLiteral("01"));
}

void TestRoutines::callRefusedWhenRequestWithdrawnOrTicketTaken()
{
    DbFixture f;
    const QString ticket = issue(f, QStringLiteral("000002"), QStringLiteral("B"));
    // The clerk's request was answered meanwhile (paused, or told nothing waits).
    request(f, QStringLiteral("1"), QStringLiteral("3"));
    // The flag is 3, not 5, so the call is refused and the ticket stays waiting (00).
    Result r = f.db->execute(QStringLiteral("Exec sp_UpdateCallService '000001','B','001','1','000001','%1','' ,'' ").arg(ticket));
    QVERIFY(r.error.contains(QLatin1String("withdrawn")));
    QCOMPARE(f.scalar(QStringLiteral("Select Status from Queue where ID='%1'").arg(ticket)), QStringLiteral("00"));

    request(f, QStringLiteral("1"), QStringLiteral("5"));
    request(f, QStringLiteral("2"), QStringLiteral("5"));
    QVERIFY(f.exec(QStringLiteral("Exec sp_UpdateCallService '000001','B','001','1','000001','%1','' ,'' ").arg(ticket)).ok());
    // Window 1 already took the ticket, so window 2's call is refused. The ticket keeps window 1,
    // and window 2's flag stays 5, its request still open.
    r = f.db->execute(QStringLiteral("Exec sp_UpdateCallService '000001','B','001','2','000002','%1','' ,'' ").arg(ticket));
    QVERIFY(r.error.contains(QLatin1String("no longer waiting")));
    QCOMPARE(f.scalar(QStringLiteral("Select WindowID from Queue where ID='%1'").arg(ticket)), QStringLiteral("1"));
    QCOMPARE(f.scalar(QStringLiteral("Select CallFlag from WindowFlag where WindowID='2' and LocateID='000001'")),
             QStringLiteral("5"));
}

void TestRoutines::terminalPoll_data()
{
    // Windows of the demo store: 1 serves A and B; 2 serves B and C; 3 (a priority
    // window that also takes over-waited tickets) serves C and A. Over-wait limit: 10 min.
    QTest::addColumn<QString>("window");
    // The remark the terminal sends with its code 5 request: a letter, a service type ID, or
    // empty.
    QTest::addColumn<QString>("remark");
    // The service type ID of the one waiting ticket. The rows assume 000001 is A, 000002 is B and
    // 000003 is C.
    QTest::addColumn<QString>("waitingService");  // empty: nobody waits
    QTest::addColumn<int>("minutesWaited");
    // Flag 5 means a ticket can be called and the request stays open; 3 means the poll answered it
    // itself with "No Queue".
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("answer");
    QTest::newRow("nobody waits") << "1" << "" << "" << 0 << "3" << "No Queue";
    QTest::newRow("own business waits") << "1" << "" << "000002" << 0 << "5" << "";
    QTest::newRow("other business only") << "1" << "" << "000003" << 0 << "3" << "No Queue";
    // Naming a business lets window 1 take C, which it does not serve; the remark is handed back
    // unchanged.
    QTest::newRow("asked-for letter waits") << "1" << "C" << "000003" << 0 << "5" << "C";
    QTest::newRow("asked-for id waits") << "1" << "000003" << "000003" << 0 << "5" << "000003";
    QTest::newRow("asked for a business nobody waits for") << "2" << "A" << "" << 0 << "3" << "No Queue";
    // A remark of "No Queue" left from an earlier answer is not read as a business.
    QTest::newRow("left-over answer is no request") << "1" << "No Queue" << "000003" << 0 << "3" << "No Queue";
    // 11 and 9 minutes fall on either side of the 10-minute limit for window 3 taking a B ticket.
    QTest::newRow("over-waited other business") << "3" << "" << "000002" << 11 << "5" << "";
    QTest::newRow("other business not yet over-waited") << "3" << "" << "000002" << 9 << "3" << "No Queue";
    QTest::newRow("unconfigured window") << "7" << "" << "000001" << 0 << "3" << "No Queue";
}

void TestRoutines::terminalPoll()
{
    QFETCH(QString, window);
    QFETCH(QString, remark);
    QFETCH(QString, waitingService);
    QFETCH(int, minutesWaited);
    QFETCH(QString, flag);
    QFETCH(QString, answer);
    DbFixture f;
    if (!waitingService.isEmpty())
        issue(f, waitingService, QStringLiteral("X"), minutesWaited);
    request(f, window, QStringLiteral("5"), remark);
    const Result r = f.exec(QStringLiteral("Exec GetWindowFlag '000001','%1' ").arg(window));
    // A named window, even an unconfigured one such as 7, yields exactly one row.
    QCOMPARE(r.rows.size(), 1);
    QCOMPARE(r.text(0, QStringLiteral("CALLFLAG")), flag);
    QCOMPARE(r.text(0, QStringLiteral("REMARK")), answer);
    // The answer is in the row: the controller sees no pending request any more.
    QCOMPARE(f.scalar(QStringLiteral("Select CallFlag from WindowFlag where WindowID='%1' and LocateID='000001'").arg(window)),
             flag);
}

void TestRoutines::controllerSeesAllWindowsInOrder()
{
    DbFixture f;
    request(f, QStringLiteral("2"), QStringLiteral("5"));
    // An empty window asks for every WindowFlag row of the store: 20 in the demo data.
    const Result r = f.exec(QStringLiteral("Exec GetWindowFlag '000001','' "));
    QCOMPARE(r.rows.size(), 20);
    QStringList order;
    for (int i = 0; i < 11; ++i)
        order << r.text(i, QStringLiteral("WindowID"));
    // Numeric order, so 10 and 11 come after 9 and not after 1.
    QCOMPARE(order.join(QLatin1Char(',')), QStringLiteral("1,2,3,4,5,6,7,8,9,10,11"));
    // The controller's read never answers anything itself.
    QCOMPARE(r.text(1, QStringLiteral("CallFlag")), QStringLiteral("5"));
}

void TestRoutines::controllerReadDropsStaleBusiness_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("seen");  // Remark as the controller reads it
    // Only an open call request (5) keeps the business named in Remark.
    QTest::newRow("call keeps its business") << "5" << "C" << "C";
    QTest::newRow("pause drops it") << "7" << "C" << "";
    QTest::newRow("welcome drops it") << "4" << "C" << "";
    QTest::newRow("recall drops it") << "6" << "C" << "";
    QTest::newRow("answered row drops it") << "3" << "C" << "";
    // A "No Queue" answer stays so that window's terminal can still read it.
    QTest::newRow("no-queue answer stays for its terminal") << "3" << "No Queue" << "No Queue";
}

// A business asked for and then withdrawn (paused, resumed) before the controller read
// it must not steer the window's next plain call.
void TestRoutines::controllerReadDropsStaleBusiness()
{
    QFETCH(QString, code);
    QFETCH(QString, remark);
    QFETCH(QString, seen);
    DbFixture f;
    request(f, QStringLiteral("1"), code, remark);
    const Result r = f.exec(QStringLiteral("Exec GetWindowFlag '000001','' "));
    QVERIFY2(r.ok(), qPrintable(r.error));
    // Row 0 is window 1, by the numeric order the controller's read returns.
    QCOMPARE(r.text(0, QStringLiteral("Remark")), seen);
    QCOMPARE(r.text(0, QStringLiteral("CallFlag")), code);
    // The dropped remark is written back to the table, not only left out of the result.
    QCOMPARE(f.scalar(QStringLiteral("Select Remark from WindowFlag where WindowID='1' and LocateID='000001'")), seen);
}

void TestRoutines::waitingTextAndRating()
{
    DbFixture f;
    issue(f, QStringLiteral("000001"), QStringLiteral("A"));
    issue(f, QStringLiteral("000001"), QStringLiteral("A"));
    const QString c = issue(f, QStringLiteral("000003"), QStringLiteral("C"));
    // Window 1 (A, B) counts the two A tickets; window 3 (C, A) counts all three; window 9 counts
    // none.
    QCOMPARE(f.scalar(QStringLiteral("select [dbo].[F_getWaitQueue]('000001','1')")), QStringLiteral("等候人数：2"));
    QCOMPARE(f.scalar(QStringLiteral("select [dbo].[F_getWaitQueue]('000001','3')")), QStringLiteral("等候人数：3"));
    QCOMPARE(f.scalar(QStringLiteral("select [dbo].[F_getWaitQueue]('000001','9')")), QStringLiteral("等候人数：0"));
    QVERIFY(f.exec(QStringLiteral("Exec [sp_InsertApprise] '%1','不满意' ").arg(c)).ok());
    QCOMPARE(f.scalar(QStringLiteral("Select Levels from Queue where ID='%1'").arg(c)), QStringLiteral("不满意"));
    // A rating for an unknown ticket ID fails.
    QVERIFY(!f.db->execute(QStringLiteral("Exec [sp_InsertApprise] 'nope','满意' ")).ok());
    // A rating does not wait for the writer of a store (where the engine tells stores
    // apart; a file has one writer).
    if (f.postgres()) {
        QString error;
        OpenOptions o;
        // The second connection gives up on a locked store after 200 ms.
        o.busyTimeoutMs = 200;
        auto clerk = openDatabase(f.location, &error, o);
        QVERIFY2(clerk, qPrintable(error));
        QVERIFY(clerk->begin(true, QStringLiteral("000003")).ok());
        // The rating runs on the fixture's connection while the other connection's transaction is
        // still open.
        const Result r = f.db->execute(QStringLiteral("Exec [sp_InsertApprise] '%1','满意' ").arg(c));
        // Rolled back before the check, so the open transaction ends even when the check fails.
        clerk->rollback();
        QVERIFY2(r.ok(), qPrintable(r.error));
    }
}

// Window 1 serves business 000001 (two waiting) in slot 0; 000003 (one waiting) is
// named in a later slot, or in the extension row, which counts at a priority window only.
void TestRoutines::waitingCountsEverySlot_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("text");
    // Each configuration update is limited to window 1 of store 000001 by this suffix.
    const QString window = QStringLiteral(" where WindowID=1 and LocateID='000001'");
    const QString extension =
        QStringLiteral("insert into WindowStatus_ConfigEx (WINDOWID, LocateID, ServiceType9) values (1, '000001', '000003')");
    // Two A tickets plus the one C ticket named in slot 9 give 3.
    QTest::newRow("last slot") << QStringList{QStringLiteral("update WindowStatus_Config set ServiceType9='000003'") + window}
                               << QStringLiteral("等候人数：3");
    // With slot 0 cleared, only the C ticket named in slot 7 counts.
    QTest::newRow("only a later slot")
        << QStringList{QStringLiteral("update WindowStatus_Config set ServiceType0='', ServiceType7='000003'") + window}
        << QStringLiteral("等候人数：1");
    QTest::newRow("extension at a priority window")
        << QStringList{QStringLiteral("update WindowStatus_Config set First='1'") + window, extension}
        << QStringLiteral("等候人数：3");
    // Without First set, the extension row is ignored and only the two A tickets count.
    QTest::newRow("extension elsewhere") << QStringList{extension} << QStringLiteral("等候人数：2");
}

void TestRoutines::waitingCountsEverySlot()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, text);
    DbFixture f;
    issue(f, QStringLiteral("000001"), QStringLiteral("A"));
    issue(f, QStringLiteral("000001"), QStringLiteral("A"));
    issue(f, QStringLiteral("000003"), QStringLiteral("C"));
    // Configuration changes come after the tickets are issued, since the count is taken when the
    // function runs.
    for (const QString &sql : qAsConst(setup))
        QVERIFY2(f.exec(sql).ok(), qPrintable(sql));
    QCOMPARE(f.scalar(QStringLiteral("select [dbo].[F_getWaitQueue]('000001','1')")), text);
}

void TestRoutines::windowQueueListTakesFragment()
{
    DbFixture f;
    // A waits 5 minutes and C 4 minutes before window 1 calls A at the current clock.
    const QString a = issue(f, QStringLiteral("000001"), QStringLiteral("A"), 5);
    issue(f, QStringLiteral("000003"), QStringLiteral("C"), 4);
    request(f, QStringLiteral("1"), QStringLiteral("5"));
    f.exec(QStringLiteral("Exec sp_UpdateCallService '000001','A','001','1','000001','%1','' ,'' ").arg(a));
    // The routine takes a SQL fragment. It is embedded in a quoted Exec argument, so its own
    // quotes are doubled, and it limits rows to store 000001 on the fixture's day.
    QString cond = QStringLiteral(" and  a.LocateID=''000001''")
                   + QStringLiteral(" And Convert(varchar(10),a.InDateTime,120)>=''2026-03-10''  and "
                                    "Convert(varchar(10),a.InDateTime,120)<=''2026-03-10''");
    Result r = f.exec(QStringLiteral("Exec sp_windowQueueList '%1','1','000001' ").arg(cond));
    QVERIFY(r.ok());
    QCOMPARE(r.rows.size(), 1);  // window 1's own ticket; C is not its business
    QCOMPARE(r.text(0, QStringLiteral("ServiceType")), QStringLiteral("A"));
    // The call happened at the clock, 5 minutes after InDateTime: 300 seconds.
    QCOMPARE(r.value(0, QStringLiteral("WaitTime")).toInt(), 300);
    QCOMPARE(r.text(0, QStringLiteral("WorkerID")), QStringLiteral("000001"));
    // The extra condition keeps waiting tickets only; window 2 serves B and C, so only the C
    // ticket matches.
    r = f.exec(QStringLiteral("Exec sp_windowQueueList '%1','2','000001' ").arg(cond + QStringLiteral(" And a.Status=''00''  ")));
    QCOMPARE(r.rows.size(), 1);  // the waiting C ticket window 2 serves
    QCOMPARE(r.text(0, QStringLiteral("servicedescription")), QStringLiteral("理财咨询"));
}

void TestRoutines::dailyResetAndInitDataBase()
{
    DbFixture f;
    issue(f, QStringLiteral("000001"), QStringLiteral("A"));
    issue(f, QStringLiteral("000002"), QStringLiteral("B"));
    // A service row is put into status 03 with number 7, so the reset has something to undo.
    f.exec(QStringLiteral("Update Pellow Set Status='03',QueueNum='7' Where ServiceTypeID='000001'"));
    // The end-of-day steps in their needed order: finish every ticket, copy them to QueueBackup,
    // and only then delete them from Queue; then reset each service's number and status.
    const char *const reset[] = {
        "Update Queue Set Status='02'where (LocateID='000001')",
        "Insert Into QueueBackup Select * from Queue Where(LocateID='000001')",
        "Delete From Queue Where (LocateID='000001')",
        "Update Pellow Set QueueNum='1'where (LocateID='000001')",
        "Update Pellow Set Status='00' Where (LocateID='000001')and (Status='03')",
    };
    for (const char *s : reset)
        QVERIFY(f.exec(QString::fromUtf8(s)).ok());
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from Queue")), QStringLiteral("0"));
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from QueueBackup where Status='02'")), QStringLiteral("2"));
    // All three service rows end up at status 00 and number 1.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from Pellow where Status='00' and QueueNum=1")), QStringLiteral("3"));

    issue(f, QStringLiteral("000001"), QStringLiteral("A"));
    // sp_InitDataBase empties Queue and QueueBackup but keeps the three service rows and three
    // window configurations. Numbering then starts again at 001 even though an A ticket was just
    // issued that day.
    QVERIFY(f.exec(QStringLiteral("Exec sp_InitDataBase  ")).ok());
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from Queue")), QStringLiteral("0"));
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from QueueBackup")), QStringLiteral("0"));
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from Pellow")), QStringLiteral("3"));
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from WindowStatus_Config")), QStringLiteral("3"));
    QCOMPARE(f.scalar(QStringLiteral("Exec sp_getQueueNum '20260310','A','000001'")), QStringLiteral("001"));
}

QTEST_GUILESS_MAIN(TestRoutines)
#include "tst_routines.moc"
