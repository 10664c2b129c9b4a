// Speed of the embedded database path: the kiosk's issue sequence through the T-SQL
// bridge against the same work on raw prepared statements, and the controller's
// call-next queries on a large waiting line.
#include "database/demodata.h"
#include "database/engine.h"
#include "database/sqliteengine.h"
#include "database/sqlquote.h"

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <thread>

using namespace database;

namespace {

// HQ_BENCH_PG names a PostgreSQL server (scripts/run-bench starts one): the engine
// benchmarks then run on it too, beside the embedded engine, each on a fresh database.
bool havePostgres() { return !qEnvironmentVariableIsEmpty("HQ_BENCH_PG"); }

// Gives SQLite a file in the temporary folder. For PostgreSQL it uses the location from the
// environment with a catalog named after the process id and a counter, such as hqbench_4321_3, so
// each Db gets its own database.
Location benchLocation(const QTemporaryDir &dir, bool postgres)
{
    if (!postgres)
        return parseLocation(dir.filePath(QStringLiteral("bench.db")));
    static int counter = 0;
    Location l = parseLocation(qEnvironmentVariable("HQ_BENCH_PG"));
    l.catalog = QStringLiteral("hqbench_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    return l;
}

// Owns the temporary folder, the location and one engine, creating the database if needed. It adds
// the demo store on request and always sets window 1's UserCode and STATUS.
struct Db {
    QTemporaryDir dir;
    Location location;
    std::unique_ptr<Engine> engine;
    // location is derived from dir, which is declared first.
    explicit Db(bool demo, bool postgres = false) : location(benchLocation(dir, postgres))
    {
        OpenOptions o;
        o.create = true;
        QString error;
        engine = openDatabase(location, &error, o);
        if (!engine)
            qFatal("%s", qPrintable(error));
        if (demo)
            createDemoStore(*engine);
        engine->execute(
            QStringLiteral("UPDATE WINDOWSTATUS_CONFIG SET UserCode='000001',STATUS='00' WHERE (WINDOWID='1')"));
    }
    // A second connection to the same database, opened without the create option, for threads that
    // need their own engine.
    std::unique_ptr<Engine> another() const
    {
        QString error;
        auto e = openDatabase(location, &error);
        if (!e)
            qFatal("%s", qPrintable(error));
        return e;
    }
};

// Native text with "?" marks, numbered for PostgreSQL.
QString native(const Engine &e, QString sql)
{
    // PostgreSQL wants numbered placeholders: "a=? and b=?" becomes "a=$1 and b=$2". The search
    // restarts at the replacement, which contains no '?'.
    if (e.kind() != QLatin1String("postgresql"))
        return sql;
    for (int n = 1, at = 0; (at = int(sql.indexOf(QLatin1Char('?'), at))) >= 0; ++n)
        sql.replace(at, 1, QStringLiteral("$%1").arg(n));
    return sql;
}

// Any failed statement aborts the whole benchmark run.
void check(const Result &r)
{
    if (!r.ok())
        qFatal("%s", qPrintable(r.error));
}

// Steps 3–13 of an issue, as the kiosk sends them.
void BM_IssueThroughBridge(benchmark::State &state, bool postgres)
{
    Db db(true, postgres);
    Engine &e = *db.engine;
    int second = 0;
    for (auto _ : state) {
        const Result clock = e.execute(
            QStringLiteral("Select Convert(varchar(10),getDate(),120)NowDate,Convert(varchar(12),getDate(),108)NowTime,"
                           "Convert(varchar(10),getDate(),112)TempDate"));
        check(clock);
        // Style 112 gives yyyymmdd, the day used in the number request and the ticket id.
        const QString day = clock.text(0, QStringLiteral("TempDate"));
        const QString num =
            e.execute(QStringLiteral("Exec sp_getQueueNum '") + day + QStringLiteral("','A','000001'  ")).scalarText();
        const QString waiting =
            e.execute(QStringLiteral("Select Count(*) WaitNum from Queue Where (ServiceTypeID='000001') "
                                     "and (Status='00') and (LocateID='000001')"))
                .scalarText();
        for (const char *w : {"1", "3"})
            check(e.execute(
                QStringLiteral("Select windowID from WINDOWSTATUS_CONFIG where windowID='%1' and UserCode<>'' ")
                    .arg(QLatin1String(w))));
        // Id is day + six-digit counter + "A" + number + store. The counter cycles through
        // 100000–899999, so ids on one day repeat only after 800000 iterations.
        const QString id =
            day + QString::number(100000 + (second++ % 800000)) + QStringLiteral("A") + num + QStringLiteral("000001");
        check(e.execute(QStringLiteral("Exec sp_InsertQueue ") + sqlQuote(id) + QStringLiteral(",'000001',")
                        + sqlQuote(num) + QStringLiteral(",'000001','' ")));
        // The next number is written to Pellow: num "007" gives "8".
        check(e.execute(QStringLiteral("Update Pellow Set Status='00',QueueNum='") + QString::number(num.toInt() + 1)
                        + QStringLiteral("' Where (ServiceTypeID='000001')and (LocateID='000001')")));
        benchmark::DoNotOptimize(waiting);
    }
}

// Owns every statement it prepared and finalizes them all on destruction; the connection handle is
// borrowed from the engine.
struct Raw {
    sqlite3 *db;
    std::vector<sqlite3_stmt *> all;
    sqlite3_stmt *prep(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            qFatal("%s", sqlite3_errmsg(db));
        all.push_back(s);
        return s;
    }
    ~Raw()
    {
        for (auto *s : all)
            sqlite3_finalize(s);
    }
};

// Steps until no more rows come back, then resets so the statement can run again; bound values
// stay in place.
void run(sqlite3_stmt *s)
{
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    sqlite3_reset(s);
}

// The same work with statements prepared once and values bound: the floor.
void BM_IssueRawSqlite(benchmark::State &state)
{
    Db db(true);
    // The cast relies on this Db being the SQLite engine (postgres is not requested).
    Raw raw{static_cast<SqliteEngine *>(db.engine.get())->handle(), {}};
    sqlite3 *h = raw.db;
    auto *clock = raw.prep("select strftime('%Y-%m-%d','now','localtime'), strftime('%H:%M:%S','now','localtime'), "
                           "strftime('%Y%m%d','now','localtime')");
    auto *sel = raw.prep("select LastNum from QueueNumber where TheDate=? and ServiceType='A' and LocateID='000001'");
    auto *ins = raw.prep("insert into QueueNumber(TheDate,ServiceType,LocateID,LastNum) values (?,'A','000001',1)");
    auto *upd = raw.prep("update QueueNumber set LastNum=? where TheDate=? and ServiceType='A' and LocateID='000001'");
    auto *count =
        raw.prep("select count(*) from Queue where ServiceTypeID='000001' and Status='00' and LocateID='000001'");
    auto *win = raw.prep("select WindowID from WindowStatus_Config where WindowID=? and UserCode<>''");
    auto *ticket =
        raw.prep("insert into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID,WindowID,UserCode,IsMove,"
                 "Mobile,Levels) values (?,'000001',?,'00',strftime('%Y-%m-%d %H:%M:%f','now','localtime'),"
                 "'000001','','',0,'','')");
    auto *pellow =
        raw.prep("update Pellow set Status='00',QueueNum=? where ServiceTypeID='000001' and LocateID='000001'");
    int second = 0;
    for (auto _ : state) {
        // Stepped once and reset; column 2 is the yyyymmdd day.
        sqlite3_step(clock);
        const std::string day(reinterpret_cast<const char *>(sqlite3_column_text(clock, 2)));
        sqlite3_reset(clock);
        // BEGIN IMMEDIATE takes the write lock before the last number is read, so the read and the
        // update cannot interleave with another writer.
        sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(sel, 1, day.c_str(), -1, SQLITE_TRANSIENT);
        int n = 1;
        // If the day already has a row, its number is incremented; otherwise a row starting at 1
        // is inserted and n stays 1.
        if (sqlite3_step(sel) == SQLITE_ROW) {
            n = sqlite3_column_int(sel, 0) + 1;
            sqlite3_reset(sel);
            sqlite3_bind_int(upd, 1, n);
            sqlite3_bind_text(upd, 2, day.c_str(), -1, SQLITE_TRANSIENT);
            run(upd);
        } else {
            sqlite3_reset(sel);
            sqlite3_bind_text(ins, 1, day.c_str(), -1, SQLITE_TRANSIENT);
            run(ins);
        }
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        char num[16];
        // Three digits, so 7 becomes "007".
        snprintf(num, sizeof num, "%03d", n);
        run(count);
        for (int w : {1, 3}) {
            sqlite3_bind_int(win, 1, w);
            run(win);
        }
        const std::string id = day + std::to_string(100000 + (second++ % 800000)) + "A" + num + "000001";
        sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(ticket, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ticket, 2, num, -1, SQLITE_TRANSIENT);
        run(ticket);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        // Runs outside a transaction, so it commits on its own.
        sqlite3_bind_int(pellow, 1, n + 1);
        run(pellow);
    }
}

// 100,000 waiting tickets over 10 stores; each store has the demo's three businesses.
Db &bigQueue(bool postgres)
{
    // One large store per engine, built on first use and kept for the life of the process.
    static Db *dbs[2] = {nullptr, nullptr};
    Db *&db = dbs[postgres ? 1 : 0];
    if (!db)
        db = [postgres] {
            auto *d = new Db(false, postgres);
            Engine &e = *d->engine;
            check(e.begin(true));
            // Ten stores × three businesses go into Pellow: stores 000001–000010, businesses
            // 000001/A, 000002/B and 000003/C, each with OverWaitTime 30.
            for (int s = 1; s <= 10; ++s) {
                const QString store = QString::number(s).rightJustified(6, QLatin1Char('0'));
                for (int b = 1; b <= 3; ++b)
                    check(e.executeNative(
                        native(e, QStringLiteral("insert into Pellow(ServiceTypeID,ServiceType,LocateID,OverWaitTime) "
                                                 "values (?,?,?,30)")),
                        {QString::number(b).rightJustified(6, QLatin1Char('0')),
                         QString(QLatin1Char(char('A' + b - 1))), store}));
            }
            // Ticket i arrives at start + i seconds, so the oldest is 100000 s old and the newest
            // is current; most tickets are well past 30 minutes.
            const QDateTime start = QDateTime::currentDateTime().addSecs(-100000);
            for (int i = 0; i < 100000; ++i) {
                // The store changes fastest and the business next: i=4 goes to store 000005,
                // business 000002, QueueNum 1.
                const QString store = QString::number(i % 10 + 1).rightJustified(6, QLatin1Char('0'));
                const QString service = QString::number(i % 3 + 1).rightJustified(6, QLatin1Char('0'));
                check(e.executeNative(
                    native(e, QStringLiteral("insert into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID) "
                                             "values (?,?,?,'00',?,?)")),
                    {QStringLiteral("T%1").arg(i), service, QString::number(i / 30 + 1), start.addSecs(i), store}));
            }
            check(e.commit());
            // Refreshes planner statistics after the bulk load.
            e.executeNative(QStringLiteral("ANALYZE"));
            return d;
        }();
    return *db;
}

// Eight kiosks draw numbers at once, each on its own connection: numbers per second,
// and every number handed out once.
void BM_Numbering8Clients(benchmark::State &state, bool postgres)
{
    Db db(true, postgres);
    // 8 × 250 = 2000 numbers per iteration.
    const int clients = 8, perClient = 250;
    for (auto _ : state) {
        std::vector<QStringList> drawn(clients);
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                auto e = db.another();
                for (int i = 0; i < perClient; ++i) {
                    // Every thread asks for the same day, business and store, so all eight contend
                    // for one counter.
                    const Result r = e->execute(QStringLiteral("Exec sp_getQueueNum '20260310','B','000001'"));
                    if (!r.ok())
                        ++failures;
                    else
                        drawn[size_t(c)] << r.scalarText();
                }
            });
        for (auto &t : threads)
            t.join();
        QSet<QString> unique;
        int total = 0;
        for (const auto &list : drawn) {
            total += int(list.size());
            for (const QString &n : list)
                unique.insert(n);
        }
        state.counters["failures"] = failures.load();
        // 0 means every number was handed out once.
        state.counters["duplicates"] = total - int(unique.size());
        state.counters["numbers"] = total;
        state.SetItemsProcessed(total);
        // Emptying QueueNumber restarts the numbering, so every iteration starts alike.
        check(db.engine->execute(QStringLiteral("Delete From QueueNumber")));
    }
}

// range(0): 0 reads every row (as a data packet does), 1 reads the first row only.
// range(1): 1 on PostgreSQL.
void callNext(benchmark::State &state, const QString &sql)
{
    // The large store is built before the loop, outside the timing.
    Engine &e = *bigQueue(state.range(1) != 0).engine;
    // -1 reads every row.
    const int maxRows = state.range(0) ? 1 : -1;
    size_t rows = 0;
    for (auto _ : state) {
        const Result r = e.execute(sql, maxRows);
        check(r);
        // Reports the row count of the last iteration.
        rows = size_t(r.rows.size());
    }
    state.counters["rows"] = double(rows);
}

void BM_CallNext1_RequestedService(benchmark::State &s)
{
    // Store 000005 with business 000002 matches i ≡ 4 mod 30: 3334 rows.
    callNext(s, QStringLiteral("SELECT SERVICETYPEID,QueueNum,ID from Queue where ServiceTypeID='000002' and "
                               "LocateID='000005' and Status='00'  ORDER BY InDateTime "));
}
void BM_CallNext2_OverWaited(benchmark::State &s)
{
    // Joins each waiting ticket of store 000005 with its business's row in VPellow and keeps those
    // waiting longer than that business's OverWaitTime.
    callNext(
        s, QStringLiteral(
               "SELECT\r\nQueue.SERVICETYPEID,Queue.QueueNum,Queue.ID\r\nFROM QUEUE, VPellow P\r\nWHERE \r\n"
               "(Queue.STATUS='00')\r\nAND (DATEDIFF(minute,Queue.IndateTime,getDate())>P.Overwaittime)\r\n"
               "AND (Queue.LocateID=P.LocateID) AND (QUEUE.LocateID='000005' )\r\n"
               "AND (QUEUE.ServiceTypeID=P.ServiceTypeID) \r\nAND (IsNull(P.Overwaittime,0)<>0) ORDER BY InDateTime"));
}
void BM_CallNext3_AllWaiting(benchmark::State &s)
{
    // All 10000 waiting tickets of store 000005.
    callNext(s, QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00')and(LocateID='000005') "
                               "Order by IndateTime"));
}
void BM_CallNext4_PriorityGroup(benchmark::State &s)
{
    // Businesses 000001 (i ≡ 24 mod 30) and 000003 (i ≡ 14 mod 30) give 6666 rows; no ticket has
    // an empty ServiceTypeID, so the empty terms match nothing.
    callNext(s, QStringLiteral(
                    " Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and (LocateID='000005')  "
                    "and ((ServiceTypeID = '000001') OR (ServiceTypeID = '000003') OR (ServiceTypeID = '') OR "
                    "(ServiceTypeID = '')  Or  (ServiceTypeID = '') OR (ServiceTypeID = '') OR (ServiceTypeID = '') "
                    "OR (ServiceTypeID = '') )  Order by IndateTime "));
}
void BM_CallNext4_PriorityModeSlot(benchmark::State &s)
{
    // Business 000003 alone: 3333 rows of store 000005.
    callNext(s, QStringLiteral(
                    "Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and ((ServiceTypeID = '000003')"
                    "Or(ServiceTypeID = '') )and(locateID='000005') order by IndateTime"));
}

// What a terminal asks most: its waiting count after each announced ticket, and its
// row while a call request stands (with tickets waiting, so nothing is written). The
// demo store with 30 waiting tickets. range(0): 0 the count, 1 the row; range(1): 1 on
// PostgreSQL; range(2): the windows asked in turn, 3000 as many as in a hundred stores of
// thirty (every call then names another window than the ones before it, as on a server
// of a thousand stores).
void BM_TerminalReads(benchmark::State &state)
{
    // Static per engine. windowsMade records how many windows exist, so a run that needs more
    // windows extends the store instead of rebuilding it.
    static Db *dbs[2] = {nullptr, nullptr};
    static int windowsMade[2] = {0, 0};
    const int e = int(state.range(1));
    const int windows = int(state.range(2));
    Db *&db = dbs[e];
    if (!db) {
        db = new Db(true, e != 0);
        // New windows are numbered from 4 on.
        windowsMade[e] = 3;
        // Tickets T0–T29 through sp_InsertQueue, cycling businesses 000001–000003, with numbers
        // 1–30.
        for (int i = 0; i < 30; ++i)
            check(db->engine->execute(sqlText(QStringLiteral("Exec sp_InsertQueue %1,%2,%3,'000001','' "),
                                              QStringLiteral("T%1").arg(i),
                                              QString::number(i % 3 + 1).rightJustified(6, QLatin1Char('0')),
                                              QString::number(i + 1))));
    }
    // A run with 3000 windows adds windows up to 3000 in one transaction; later runs with one
    // window reuse them.
    if (windowsMade[e] < windows) {
        check(db->engine->begin(true));
        for (int w = windowsMade[e] + 1; w <= windows; ++w) {
            const QString id = QString::number(w);
            check(db->engine->execute(sqlText(
                QStringLiteral("Insert Into WindowStatus_Config(WindowID,LocateID,LEDAddr,First,ServiceType0,"
                               "ServiceType1,AllowUsed,Status) Values (%1,'000001',%1,'0','000001','000002','1','00')"),
                id)));
            // A new window may have its flag row already (made with its configuration).
            check(db->engine->execute(
                sqlText(QStringLiteral("Delete From WindowFlag Where LocateID='000001' and WindowID=%1"), id)));
            check(db->engine->execute(
                sqlText(QStringLiteral("Insert Into WindowFlag(WindowID,LocateID,CallFlag,Remark) "
                                       "Values (%1,'000001','0','')"),
                        id)));
        }
        check(db->engine->commit());
        windowsMade[e] = windows;
    }
    // Raised on every window before the timing starts.
    check(db->engine->execute(QStringLiteral("Update WindowFlag Set CallFlag='5',Remark='' Where LocateID='000001'")));
    QStringList texts;
    // Statements are built ahead, so the loop times only their execution.
    for (int w = 1; w <= windows; ++w)
        texts << (state.range(0) ? sqlText(QStringLiteral("Exec GetWindowFlag '000001',%1"), QString::number(w))
                                 : sqlText(QStringLiteral("select [dbo].[F_getWaitQueue]('000001',%1)"),
                                           QString::number(w)));
    int next = 0;
    for (auto _ : state) {
        check(db->engine->execute(texts.at(next)));
        // Cycles through the windows; with one window the same statement runs every time.
        next = (next + 1) % windows;
    }
}

// The kiosk's clock, read at every ticket: three Convert()s of getDate() in one statement.
void BM_KioskClock(benchmark::State &state, bool postgres)
{
    // Static per engine, with an empty store, reused across runs.
    static std::unique_ptr<Db> dbs[2];
    std::unique_ptr<Db> &db = dbs[postgres ? 1 : 0];
    if (!db)
        db = std::make_unique<Db>(false, postgres);
    const QString sql = QStringLiteral("Select Convert(varchar(10),getDate(),120)NowDate,Convert(varchar(12),getDate(),108)"
                                       "NowTime,Convert(varchar(10),getDate(),112)TempDate");
    for (auto _ : state)
        check(db->engine->execute(sql));
}

void registerAll()
{
    // SQLite always runs; PostgreSQL only when HQ_BENCH_PG is set.
    std::vector<std::pair<const char *, bool>> engines = {{"sqlite", false}};
    if (havePostgres())
        engines.push_back({"postgresql", true});
    for (const auto &[name, pg] : engines) {
        // Names carry the engine, such as "BM_IssueThroughBridge/sqlite".
        benchmark::RegisterBenchmark((std::string("BM_IssueThroughBridge/") + name).c_str(), BM_IssueThroughBridge, pg)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_KioskClock/") + name).c_str(), BM_KioskClock, pg)
            ->Unit(benchmark::kMicrosecond);
        // Three iterations, timed in real time because the work happens on other threads.
        benchmark::RegisterBenchmark((std::string("BM_Numbering8Clients/") + name).c_str(), BM_Numbering8Clients, pg)
            ->ArgName("stores")
            ->Arg(1)
            ->Arg(8)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
    }
    // Registered once, on SQLite only, when registerAll runs.
    BENCHMARK(BM_IssueRawSqlite)->Unit(benchmark::kMicrosecond);
    for (const auto &[name, pg] : engines) {
        const int e = pg ? 1 : 0;
        for (auto *b : {benchmark::RegisterBenchmark("BM_CallNext1_RequestedService", BM_CallNext1_RequestedService),
                        benchmark::RegisterBenchmark("BM_CallNext2_OverWaited", BM_CallNext2_OverWaited),
                        benchmark::RegisterBenchmark("BM_CallNext3_AllWaiting", BM_CallNext3_AllWaiting),
                        benchmark::RegisterBenchmark("BM_CallNext4_PriorityGroup", BM_CallNext4_PriorityGroup),
                        benchmark::RegisterBenchmark("BM_CallNext4_PriorityModeSlot", BM_CallNext4_PriorityModeSlot)})
            b->ArgNames({"first", name})->Args({0, e})->Args({1, e})->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_TerminalReads", BM_TerminalReads)
            ->ArgNames({"row", name, "windows"})
            ->Args({0, e, 1})
            ->Args({1, e, 1})
            ->Args({0, e, 3000})
            ->Args({1, e, 3000})
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Registration must come before RunSpecifiedBenchmarks so the run and its filters see these
    // benchmarks.
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
