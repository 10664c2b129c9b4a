// Speed of the embedded database path: the kiosk's issue sequence through the T-SQL
// bridge against the same work on raw prepared statements, and the controller's
// call-next queries on a large waiting line.
#include "database/demodata.h"
#include "database/engine.h"
#include "database/sqliteengine.h"
#include "database/sqlquote.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace database;

namespace {

struct Db {
    QTemporaryDir dir;
    std::unique_ptr<Engine> engine;
    explicit Db(bool demo)
    {
        OpenOptions o;
        o.create = true;
        QString error;
        engine = openDatabase(parseLocation(dir.filePath(QStringLiteral("bench.db"))), &error, o);
        if (!engine)
            qFatal("%s", qPrintable(error));
        if (demo)
            createDemoStore(*engine);
        engine->execute(QStringLiteral("UPDATE WINDOWSTATUS_CONFIG SET UserCode='000001',STATUS='00' WHERE (WINDOWID='1')"));
    }
};

void check(const Result &r)
{
    if (!r.ok())
        qFatal("%s", qPrintable(r.error));
}

// Steps 3–13 of an issue, as the kiosk sends them.
void BM_IssueThroughBridge(benchmark::State &state)
{
    Db db(true);
    Engine &e = *db.engine;
    int second = 0;
    for (auto _ : state) {
        const Result clock = e.execute(QStringLiteral(
            "Select Convert(varchar(10),getDate(),120)NowDate,Convert(varchar(12),getDate(),108)NowTime,"
            "Convert(varchar(10),getDate(),112)TempDate"));
        check(clock);
        const QString day = clock.text(0, QStringLiteral("TempDate"));
        const QString num = e.execute(QStringLiteral("Exec sp_getQueueNum '") + day + QStringLiteral("','A','000001'  ")).scalarText();
        const QString waiting = e.execute(QStringLiteral("Select Count(*) WaitNum from Queue Where (ServiceTypeID='000001') "
                                                         "and (Status='00') and (LocateID='000001')")).scalarText();
        for (const char *w : {"1", "3"})
            check(e.execute(QStringLiteral("Select windowID from WINDOWSTATUS_CONFIG where windowID='%1' and UserCode<>'' ")
                                .arg(QLatin1String(w))));
        const QString id = day + QString::number(100000 + (second++ % 800000)) + QStringLiteral("A") + num + QStringLiteral("000001");
        check(e.execute(QStringLiteral("Exec sp_InsertQueue ") + sqlQuote(id) + QStringLiteral(",'000001',") + sqlQuote(num)
                        + QStringLiteral(",'000001','' ")));
        check(e.execute(QStringLiteral("Update Pellow Set Status='00',QueueNum='") + QString::number(num.toInt() + 1)
                        + QStringLiteral("' Where (ServiceTypeID='000001')and (LocateID='000001')")));
        benchmark::DoNotOptimize(waiting);
    }
}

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
    Raw raw{static_cast<SqliteEngine *>(db.engine.get())->handle(), {}};
    sqlite3 *h = raw.db;
    auto *clock = raw.prep("select strftime('%Y-%m-%d','now','localtime'), strftime('%H:%M:%S','now','localtime'), "
                           "strftime('%Y%m%d','now','localtime')");
    auto *sel = raw.prep("select LastNum from QueueNumber where TheDate=? and ServiceType='A' and LocateID='000001'");
    auto *ins = raw.prep("insert into QueueNumber(TheDate,ServiceType,LocateID,LastNum) values (?,'A','000001',1)");
    auto *upd = raw.prep("update QueueNumber set LastNum=? where TheDate=? and ServiceType='A' and LocateID='000001'");
    auto *count = raw.prep("select count(*) from Queue where ServiceTypeID='000001' and Status='00' and LocateID='000001'");
    auto *win = raw.prep("select WindowID from WindowStatus_Config where WindowID=? and UserCode<>''");
    auto *ticket = raw.prep("insert into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID,WindowID,UserCode,IsMove,"
                            "Mobile,Levels) values (?,'000001',?,'00',strftime('%Y-%m-%d %H:%M:%f','now','localtime'),"
                            "'000001','','',0,'','')");
    auto *pellow = raw.prep("update Pellow set Status='00',QueueNum=? where ServiceTypeID='000001' and LocateID='000001'");
    int second = 0;
    for (auto _ : state) {
        sqlite3_step(clock);
        const std::string day(reinterpret_cast<const char *>(sqlite3_column_text(clock, 2)));
        sqlite3_reset(clock);
        sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(sel, 1, day.c_str(), -1, SQLITE_TRANSIENT);
        int n = 1;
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
        sqlite3_bind_int(pellow, 1, n + 1);
        run(pellow);
    }
}

// 100,000 waiting tickets over 10 stores; each store has the demo's three businesses.
Db &bigQueue()
{
    static Db *db = [] {
        auto *d = new Db(false);
        Engine &e = *d->engine;
        check(e.begin(true));
        for (int s = 1; s <= 10; ++s) {
            const QString store = QString::number(s).rightJustified(6, QLatin1Char('0'));
            for (int b = 1; b <= 3; ++b)
                check(e.executeNative(QStringLiteral("insert into Pellow(ServiceTypeID,ServiceType,LocateID,OverWaitTime) "
                                                     "values (?,?,?,30)"),
                                      {QString::number(b).rightJustified(6, QLatin1Char('0')),
                                       QString(QLatin1Char(char('A' + b - 1))), store}));
        }
        const QDateTime start = QDateTime::currentDateTime().addSecs(-100000);
        for (int i = 0; i < 100000; ++i) {
            const QString store = QString::number(i % 10 + 1).rightJustified(6, QLatin1Char('0'));
            const QString service = QString::number(i % 3 + 1).rightJustified(6, QLatin1Char('0'));
            check(e.executeNative(QStringLiteral("insert into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID) "
                                                 "values (?,?,?,'00',?,?)"),
                                  {QStringLiteral("T%1").arg(i), service, QString::number(i / 30 + 1), start.addSecs(i), store}));
        }
        check(e.commit());
        e.executeNative(QStringLiteral("ANALYZE"));
        return d;
    }();
    return *db;
}

// range(0): 0 reads every row (as a data packet does), 1 reads the first row only.
void callNext(benchmark::State &state, const QString &sql)
{
    Engine &e = *bigQueue().engine;
    const int maxRows = state.range(0) ? 1 : -1;
    size_t rows = 0;
    for (auto _ : state) {
        const Result r = e.execute(sql, maxRows);
        check(r);
        rows = size_t(r.rows.size());
    }
    state.counters["rows"] = double(rows);
}

void BM_CallNext1_RequestedService(benchmark::State &s)
{
    callNext(s, QStringLiteral("SELECT SERVICETYPEID,QueueNum,ID from Queue where ServiceTypeID='000002' and "
                               "LocateID='000005' and Status='00'  ORDER BY InDateTime "));
}
void BM_CallNext2_OverWaited(benchmark::State &s)
{
    callNext(s, QStringLiteral("SELECT\r\nQueue.SERVICETYPEID,Queue.QueueNum,Queue.ID\r\nFROM QUEUE, VPellow P\r\nWHERE \r\n"
                               "(Queue.STATUS='00')\r\nAND (DATEDIFF(minute,Queue.IndateTime,getDate())>P.Overwaittime)\r\n"
                               "AND (Queue.LocateID=P.LocateID) AND (QUEUE.LocateID='000005' )\r\n"
                               "AND (QUEUE.ServiceTypeID=P.ServiceTypeID) \r\nAND (IsNull(P.Overwaittime,0)<>0) ORDER BY InDateTime"));
}
void BM_CallNext3_AllWaiting(benchmark::State &s)
{
    callNext(s, QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00')and(LocateID='000005') "
                               "Order by IndateTime"));
}
void BM_CallNext4_PriorityGroup(benchmark::State &s)
{
    callNext(s, QStringLiteral(" Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and (LocateID='000005')  "
                               "and ((ServiceTypeID = '000001') OR (ServiceTypeID = '000003') OR (ServiceTypeID = '') OR "
                               "(ServiceTypeID = '')  Or  (ServiceTypeID = '') OR (ServiceTypeID = '') OR (ServiceTypeID = '') "
                               "OR (ServiceTypeID = '') )  Order by IndateTime "));
}
void BM_CallNext4_PriorityModeSlot(benchmark::State &s)
{
    callNext(s, QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and ((ServiceTypeID = '000003')"
                               "Or(ServiceTypeID = '') )and(locateID='000005') order by IndateTime"));
}

} // namespace

BENCHMARK(BM_IssueThroughBridge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IssueRawSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallNext1_RequestedService)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallNext2_OverWaited)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallNext3_AllWaiting)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallNext4_PriorityGroup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallNext4_PriorityModeSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
