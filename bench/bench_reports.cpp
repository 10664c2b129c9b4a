// Speed of the report routines over a big archive: one month of all stores grouped by
// service, clerk and window, the same for one store, and the live monitor over all
// stores for one day, on the embedded engine and (HQ_BENCH_PG) on PostgreSQL.
//
// The archive is generated once per engine and size and kept for later runs, outside
// the source tree: HQ_BENCH_DIR (default /tmp/hallqueue-bench-reports) holds the SQLite
// file; PostgreSQL keeps a database per size. HQ_BENCH_STORES sets the number of stores
// (default 100; 1000 gives 10,000,000 tickets): each store takes 10,000 tickets a year,
// 27 or 28 a day, in three services at five windows.
#include "database/engine.h"
#include "database/sqlquote.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace database;

namespace {

constexpr qint64 kTicketsPerStore = 10000;
const QDate kYearStart(2025, 1, 1);
const QDateTime kToday(QDate(2025, 12, 31).addDays(1), QTime(15, 0)); // the day after the archived year

int stores()
{
    return qEnvironmentVariableIsEmpty("HQ_BENCH_STORES") ? 100 : qEnvironmentVariableIntValue("HQ_BENCH_STORES");
}

Location location(bool postgres)
{
    if (postgres) {
        Location l = parseLocation(qEnvironmentVariable("HQ_BENCH_PG"));
        l.catalog = QStringLiteral("hqbench_reports_%1").arg(stores());
        return l;
    }
    QString dir = qEnvironmentVariable("HQ_BENCH_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp/hallqueue-bench-reports");
    QDir().mkpath(dir);
    return parseLocation(QDir(dir).filePath(QStringLiteral("reports-%1.db").arg(stores())));
}

void must(const Result &r, const char *what)
{
    if (!r.ok())
        qFatal("%s: %s", what, qPrintable(r.error));
}

// The tickets, made by the engine itself from a number series: i runs over all tickets;
// store i % S, then day and position in the day. Waits of 1 to 25 minutes, services
// of 2 to 16; limits of 10 make about half of them over-waited, a third over-served.
QString ticketSelect(bool postgres, qint64 count, const QString &table, int dayOffset)
{
    const int s = stores();
    const auto pad = [postgres](const QString &expr, int width) {
        return postgres ? QStringLiteral("lpad(cast(%1 as text), %2, '0')").arg(expr).arg(width)
                        : QStringLiteral("substr('000000' || (%1), -%2, %2)").arg(expr).arg(width);
    };
    const QString day =
        table == QLatin1String("Queue") ? QStringLiteral("0") : QStringLiteral("((i / %1) % 365)").arg(s);
    const QString minute = QStringLiteral("(480 + ((i / %1) / 365) * 20 + i % 13)").arg(s);
    // j: the ticket's place in its store's year, so that each store gets every kind.
    const QString j = QStringLiteral("(i / %1)").arg(s);
    const QString waited = QStringLiteral("(1 + (%1 * 7) % 25)").arg(j),
                  served = QStringLiteral("(2 + (%1 * 11) % 15)").arg(j);
    const auto at = [&](const QString &extraMinutes) {
        if (postgres)
            return QStringLiteral("(timestamp '%1' + (%2 + %3) * interval '1 day' + (%4%5) * interval '1 minute')")
                .arg(kYearStart.toString(Qt::ISODate))
                .arg(dayOffset)
                .arg(day, minute, extraMinutes);
        return QStringLiteral(
                   "strftime('%Y-%m-%d %H:%M:%S.000', '%1', '+' || (%2 + %3) || ' days', '+' || (%4%5) || ' minutes')")
            .arg(kYearStart.toString(Qt::ISODate))
            .arg(dayOffset)
            .arg(day, minute, extraMinutes);
    };
    const QString sql =
        QStringLiteral("SELECT 'T%1_' || i, %2, %3, '02', %4, %5, %6, %7, cast(%9 % 5 + 1 as text), %8, 0, '', '' ")
            .arg(table, pad(j + QStringLiteral(" % 3 + 1"), 6), pad(j + QStringLiteral(" % 97"), 3), at(QString()),
                 at(QStringLiteral(" + ") + waited),
                 at(QStringLiteral(" + ") + waited + QStringLiteral(" + ") + served),
                 pad(QStringLiteral("i % %1 + 1").arg(s), 6),
                 pad(QStringLiteral("(i % %1) * 5 + %2 % 5").arg(s).arg(j), 6), j);
    return postgres ? sql + QStringLiteral("FROM generate_series(0, %1) i").arg(count - 1)
                    : sql + QStringLiteral("FROM s");
}

Result insertTickets(Engine &e, bool postgres, const QString &table, qint64 count, int dayOffset)
{
    const QString select = ticketSelect(postgres, count, table, dayOffset);
    if (postgres)
        return e.executeNative(QStringLiteral("INSERT INTO %1 ").arg(table) + select);
    return e.executeNative(
        QStringLiteral("WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
                       "INSERT INTO %2 ")
            .arg(count - 1)
            .arg(table)
        + select);
}

void generate(Engine &e, bool postgres)
{
    if (e.execute(QStringLiteral("Select Count(*) from Locate")).scalarText().toInt() == stores())
        return; // made by an earlier run
    QElapsedTimer t;
    t.start();
    const int s = stores();
    if (!postgres)
        must(e.executeNative(QStringLiteral("PRAGMA synchronous=OFF")), "pragma");
    must(e.begin(true), "begin");
    for (int r = 1; r <= 10; ++r)
        must(e.execute(sqlText(QStringLiteral("Insert Into Region(RegionID,RegionNM,Code) Values (%1,%2,%3)"),
                               QString::number(r).rightJustified(6, QLatin1Char('0')), QStringLiteral("区域%1").arg(r),
                               QString::number(r))),
             "region");
    for (int i = 1; i <= s; ++i) {
        const QString id = QString::number(i).rightJustified(6, QLatin1Char('0'));
        must(e.execute(sqlText(
                 QStringLiteral("Insert Into Locate(LocateID,LocateNM,Code,RegionID) Values (%1,%2,%1,%3)"), id,
                 QStringLiteral("营业厅%1").arg(i), QString::number(i % 10 + 1).rightJustified(6, QLatin1Char('0')))),
             "store");
        const char *const names[] = {"个人业务", "对公业务", "理财咨询"};
        for (int k = 0; k < 3; ++k)
            must(e.execute(
                     sqlText(QStringLiteral("Insert Into Pellow(ServiceTypeID,ServiceType,servicedescription,LocateID,"
                                            "OverWaitTime,DoTime) Values (%1,%2,%3,%4,'10','10')"),
                             QString::number(k + 1).rightJustified(6, QLatin1Char('0')), QString(QLatin1Char('A' + k)),
                             QString::fromUtf8(names[k]), id)),
                 "service");
    }
    must(e.commit(), "commit");
    must(insertTickets(e, postgres, QStringLiteral("QueueBackup"), kTicketsPerStore * s, 0), "archive");
    must(insertTickets(e, postgres, QStringLiteral("Queue"), s * (kTicketsPerStore / 365), 365), "today");
    must(e.executeNative(QStringLiteral("ANALYZE")), "analyze");
    fprintf(stderr, "generated %lld archived tickets of %d stores in %.1f s\n", kTicketsPerStore * s, s,
            double(t.elapsed()) / 1000);
}

QString groupStatement(int grouping, const QString &filter)
{
    return QStringLiteral("Exec  sp_QueueGroupReport %1,").arg(grouping) + sqlQuote(filter) + QLatin1Char(' ');
}

// The month summary is counted by the first report over whole months after the
// archive changed; here once for the whole year, before anything is timed.
void countMonths(Engine &e)
{
    QElapsedTimer t;
    t.start();
    const Result r = e.execute(groupStatement(
        3, QStringLiteral(" AND  Convert(varchar(10),INDATETIME,120) BETWEEN '2025-01-01' AND '2025-12-31'")));
    if (!r.ok())
        qFatal("%s", qPrintable(r.error));
    fprintf(stderr, "%s: the year's report, counting the months the summary lacked, took %.1f s\n",
            qPrintable(e.kind()), double(t.elapsed()) / 1000);
}

Engine &engine(bool postgres)
{
    static std::unique_ptr<Engine> engines[2];
    std::unique_ptr<Engine> &e = engines[postgres ? 1 : 0];
    if (!e) {
        OpenOptions o;
        o.create = true;
        o.clock = [] { return kToday; };
        QString error;
        e = openDatabase(location(postgres), &error, o);
        if (!e)
            qFatal("%s", qPrintable(error));
        generate(*e, postgres);
        countMonths(*e);
    }
    return *e;
}

const QString kMonth =
    QStringLiteral(" AND  Convert(varchar(10),INDATETIME,120) BETWEEN '2025-06-01' AND '2025-06-30'");

// Milliseconds per call, by report and engine, for the table printed at the end.
std::map<std::string, std::map<std::string, double>> &figures()
{
    static std::map<std::string, std::map<std::string, double>> f;
    return f;
}

void BM_Report(benchmark::State &state, bool postgres, QString statement, std::string label)
{
    Engine &e = engine(postgres);
    qint64 rows = 0;
    QElapsedTimer t;
    t.start();
    for (auto _ : state) {
        const Result r = e.execute(statement);
        if (!r.ok())
            qFatal("%s", qPrintable(r.error));
        rows = r.rows.size();
    }
    figures()[label][postgres ? "postgresql" : "sqlite"] = double(t.nsecsElapsed()) / 1e6 / double(state.iterations());
    state.counters["rows"] = double(rows);
}

void printFigures()
{
    if (figures().empty())
        return;
    printf("\n%-26s %10s %12s %12s\n", "report (ms per call)", "goal", "sqlite", "postgresql");
    for (const auto &[label, byEngine] : figures()) {
        const double goal = label.rfind("MonthAllStores", 0) == 0 ? 300 : label.rfind("MonthOneStore", 0) == 0 ? 50 : 200;
        const auto cell = [&byEngine = byEngine](const char *engine) {
            const auto it = byEngine.find(engine);
            return it == byEngine.end() ? std::string("-") : std::to_string(it->second).substr(0, std::to_string(it->second).find('.') + 2);
        };
        printf("%-26s %10.0f %12s %12s\n", label.c_str(), goal, cell("sqlite").c_str(), cell("postgresql").c_str());
    }
}

void registerAll()
{
    QVector<std::pair<const char *, bool>> engines = {{"sqlite", false}};
    if (!qEnvironmentVariableIsEmpty("HQ_BENCH_PG"))
        engines.push_back({"postgresql", true});
    const QString oneStore = kMonth + QStringLiteral(" AND (Q.LocateID='000007') ");
    const QString today = QStringLiteral(" and Convert(varchar(10),a.InDateTime,120) BETWEEN '%1'  AND '%1' ")
                              .arg(kToday.date().toString(Qt::ISODate));
    for (const auto &[name, pg] : engines) {
        const std::string suffix = std::string("/") + name;
        const struct {
            const char *label;
            QString statement;
        } cases[] = {
            {"MonthAllStores/service", groupStatement(0, kMonth)},
            {"MonthAllStores/clerk", groupStatement(1, kMonth)},
            {"MonthAllStores/window", groupStatement(2, kMonth)},
            {"MonthOneStore/service", groupStatement(0, oneStore)},
            {"MonthOneStore/clerk", groupStatement(1, oneStore)},
            {"MonthOneStore/window", groupStatement(2, oneStore)},
            {"LiveMonitorAllStores", QStringLiteral("Exec sp_ControlReport ") + sqlQuote(today) + QLatin1Char(' ')},
        };
        for (const auto &c : cases)
            benchmark::RegisterBenchmark((std::string("BM_Report/") + c.label + suffix).c_str(), BM_Report, pg,
                                         c.statement, std::string(c.label))
                ->Unit(benchmark::kMillisecond)
                // The monitor is quick and the machine shared: more calls give a steadier mean.
                ->Iterations(std::string(c.label) == "LiveMonitorAllStores" ? 10 : 3);
    }
}

} // namespace

int main(int argc, char **argv)
{
    prepareLocalTime();
    QCoreApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printFigures();
    return 0;
}
