// Throughput and latency of queue-server: clients on kept connections (--per-call: a
// connection per call), mixing a scalar query and a 100-row query; the same
// calls on the direct path in process; the server's memory with 1,000 open connections.
#include "benchserver.h"
#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"

#include "database/sqlquote.h"
#include "demofolder.h"
#include "procstatus.h"
#include "server/accesspolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace foundation;

namespace {

const QString kScalar = QStringLiteral("select LocateNM from Locate where LocateID='000001'");
const QString kRows = QStringLiteral("select Top 100 * from Queue where LocateID='000001' order by ID");

struct Stats {
    double perSecond = 0;
    double p50 = 0, p99 = 0; // milliseconds
    int errors = 0;
};

Stats summarise(std::vector<qint64> &nanos, double seconds, int errors)
{
    Stats s;
    s.errors = errors;
    if (nanos.empty())
        return s;
    std::sort(nanos.begin(), nanos.end());
    s.perSecond = double(nanos.size()) / seconds;
    s.p50 = double(nanos[nanos.size() / 2]) / 1e6;
    s.p99 = double(nanos[std::min(nanos.size() - 1, nanos.size() * 99 / 100)]) / 1e6;
    return s;
}

// clients threads, each its own data module, for seconds: even calls scalar, odd 100 rows.
Stats run(int clients, double seconds, const std::function<std::unique_ptr<Gateway>(TfDM **)> &make, bool mixed,
          bool rows)
{
    std::vector<std::vector<qint64>> lat(clients);
    std::atomic<int> errors{0};
    std::atomic<bool> stop{false};
    QVector<QThread *> threads;
    for (int c = 0; c < clients; ++c) {
        threads << QThread::create([&, c] {
            TfDM *dm = nullptr;
            std::unique_ptr<Gateway> g = make(&dm);
            QElapsedTimer t;
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                const bool many = mixed ? (i % 2 == 1) : rows;
                t.start();
                bool ok;
                if (many)
                    ok = g->OpenSql(kRows).value.rowCount() == 100;
                else
                    ok = !g->SqlScalar(kScalar).value.isEmpty();
                lat[c].push_back(t.nsecsElapsed());
                if (!ok)
                    ++errors;
            }
            g.reset();
            delete dm;
        });
    }
    for (QThread *t : threads)
        t->start();
    QThread::msleep(qint64(seconds * 1000));
    stop = true;
    std::vector<qint64> all;
    for (int c = 0; c < clients; ++c) {
        threads.at(c)->wait();
        delete threads.at(c);
        all.insert(all.end(), lat[c].begin(), lat[c].end());
    }
    return summarise(all, seconds, errors);
}

qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // utime and stime are the 14th and 15th fields, counted after the ")" that ends the name.
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// The allow-list check of one statement: its shape hash over the tokens the engine has
// anyway, and the gate's verdict (kind, SELECT … INTO, set look-up), per call in µs.
void allowListCheck()
{
    const QStringList statements = {
        QStringLiteral("Exec sp_getQueueNum '20261212','A','000001'  "),
        QStringLiteral("Exec GetWindowFlag '000001','' "),
        QStringLiteral(
            "Update WindowFlag Set CallFlag='5',CallTime=GetDate(),Remark='' Where WindowID='2' and LocateID='000001'"),
        QStringLiteral(
            "select count(*) from Queue a,VPellow b where a.ServiceTypeID=b.ServiceTypeID and a.LocateID=b.LocateID "
            "and a.Status='00' and a.LocateID='000001' and b.ServiceType='A'"),
    };
    server::CallerClass caller;
    caller.name = QStringLiteral("terminal");
    for (int i = 0; i < 300; ++i)
        caller.shapes.insert(database::statementShapeHash(QStringLiteral("select c%1 from t where a = ?").arg(i)));
    QVector<database::Translation> translated;
    QVector<QVector<database::Token>> tokens;
    for (const QString &s : statements) {
        translated << database::translate(s);
        tokens << database::tokenize(s).tokens;
        caller.shapes.insert(translated.last().shape);
    }
    const server::ClientGate gate(caller, false);
    const int rounds = 200000;
    QElapsedTimer clock;
    clock.start();
    quint64 sink = 0;
    for (int i = 0; i < rounds; ++i) {
        const int k = i % int(statements.size());
        sink += database::statementShapeHash(tokens.at(k));
        sink += gate.admit(translated.at(k)).size();
    }
    printf("allow-list check (shape hash + gate), %lld statements: %.3f µs per call (%llu)\n",
           qlonglong(statements.size()), clock.nsecsElapsed() / 1000.0 / rounds, qulonglong(sink % 10));
}

// The T-SQL translation of the real mix's statements, each time with other values,
// without and with the cache the engine keeps, per statement in µs.
void translationCost()
{
    const QStringList forms = {
        QStringLiteral("Update WindowFlag Set CallFlag='5',CallTime=GetDate(),Remark='' Where WindowID='%1' and "
                       "LocateID='000001'"),
        QStringLiteral(
            "select count(*) from Queue a,VPellow b where a.ServiceTypeID=b.ServiceTypeID and a.LocateID=b.LocateID "
            "and a.Status='00' and a.LocateID='%1' and b.ServiceType='A'"),
        QStringLiteral("select Top 1 * from Queue where LocateID='%1' and Status='00' order by ID"),
    };
    QStringList texts;
    for (int i = 0; i < 300; ++i)
        texts << forms.at(i % forms.size()).arg(i);
    const int rounds = 100000;
    database::TranslationCache cache;
    for (const bool cached : {false, true}) {
        QElapsedTimer clock;
        clock.start();
        qsizetype sink = 0;
        for (int i = 0; i < rounds; ++i) {
            const QString &text = texts.at(i % texts.size());
            sink += (cached ? cache.translate(text, database::Dialect()) : database::translate(text)).binds.size();
        }
        printf("T-SQL translation %s: %.3f µs per statement (%lld)\n", cached ? "cached" : "uncached",
               clock.nsecsElapsed() / 1000.0 / rounds, qlonglong(sink % 10));
    }
}

} // namespace

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    QCoreApplication app(argc, argv);
    const double seconds = app.arguments().contains(QStringLiteral("--quick")) ? 1.0 : 3.0;
    rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    {
        auto db = makeDemoFolder(folder);
        db->begin(true);
        for (int i = 0; i < 500; ++i) {
            const QString num = QString::number(i + 1).rightJustified(3, QLatin1Char('0'));
            db->execute(QStringLiteral("Exec sp_InsertQueue ")
                        + database::sqlQuote(QStringLiteral("20261212") + QString::number(100000 + i)
                                             + QStringLiteral("A") + num + QStringLiteral("000001"))
                        + QStringLiteral(",'000001',") + database::sqlQuote(num) + QStringLiteral(",'000001','' "));
        }
        db->commit();
    }

    QProcess server;
    QString log;
    const quint16 port = startQueueServer(
        server, folder, {QStringLiteral("--workers"), qEnvironmentVariable("HQ_BENCH_WORKERS", QStringLiteral("4"))},
        &log);
    if (!port)
        qFatal("queue-server did not start: %s", qPrintable(log));

    // --per-call: a TCP connection per call, as before connections were kept.
    const bool perCall = app.arguments().contains(QStringLiteral("--per-call"));
    const auto remote = [port, perCall](TfDM **dm) {
        static thread_local TSysInfo info;
        info.ConnectionType = QStringLiteral("1");
        info.ServerHost = QStringLiteral("127.0.0.1:%1").arg(port);
        *dm = new TfDM(info, standardConnectionFactory());
        if (perCall)
            static_cast<SocketRemoteConnection *>((*dm)->ActiveConnection())->setKeepConnection(false);
        return std::make_unique<Gateway>(**dm);
    };
    Registry registry(dir.filePath(QStringLiteral("registry.ini")));
    QStringList values{folder, QStringLiteral("Queue"), QString(), QString()};
    RegistryValues(registry, kOdbcRoot, kOdbcKey, odbcValueNames(), false, values);
    const auto direct = [&registry](TfDM **dm) {
        static thread_local TSysInfo info;
        info.ConnectionType = QStringLiteral("-1");
        *dm = new TfDM(info, nullptr);
        const QString error = (*dm)->OpenDirectConnection(registry);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
        return std::make_unique<Gateway>(**dm);
    };

    allowListCheck();
    translationCost();
    printf("%-34s %8s %10s %9s %9s %7s %12s\n", "case", "clients", "calls/s", "p50 ms", "p99 ms", "errors",
           "server µs/call");
    const qint64 serverPid = server.processId();
    // The server's CPU (user + system) per call, from its own clock ticks over the run.
    const auto measured = [&](const char *name, int clients, const std::function<Stats()> &body) {
        const qint64 before = cpuTicks(serverPid);
        const Stats s = body();
        const double calls = s.perSecond * seconds;
        const double us =
            calls > 0 ? double(cpuTicks(serverPid) - before) * 1e6 / double(sysconf(_SC_CLK_TCK)) / calls : 0;
        printf("%-34s %8d %10.0f %9.3f %9.3f %7d %12.1f\n", name, clients, s.perSecond, s.p50, s.p99, s.errors, us);
        fflush(stdout);
    };
    measured("direct, SqlScalar", 1, [&] { return run(1, seconds, direct, false, false); });
    measured("direct, OpenSql 100 rows", 1, [&] { return run(1, seconds, direct, false, true); });
    for (int clients : {1, 10, 100}) {
        measured("server, SqlScalar", clients, [&] { return run(clients, seconds, remote, false, false); });
        measured("server, OpenSql 100 rows", clients, [&] { return run(clients, seconds, remote, false, true); });
        measured("server, mixed", clients, [&] { return run(clients, seconds, remote, true, false); });
    }

    const long idle = rssKb(server.processId());
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < 1000; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!s->waitForConnected(2000)) {
            printf("connection %d failed: %s\n", i, qPrintable(s->errorString()));
            break;
        }
        open.push_back(std::move(s));
    }
    QThread::msleep(500);
    // The connections must still be served.
    const Stats during = run(10, 1.0, remote, true, false);
    printf(
        "server RSS: %ld kB idle, %ld kB with %zu open connections (10 clients meanwhile: %.0f calls/s, %d errors)\n",
        idle, rssKb(server.processId()), open.size(), during.perSecond, during.errors);
    open.clear();
    server.terminate();
    server.waitForFinished(10000);
    return 0;
}
