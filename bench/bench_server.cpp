// Throughput and latency of queue-server: clients that connect, make one call and
// disconnect (as the gateway does), mixing a scalar query and a 100-row query; the same
// calls on the direct path in process; the server's memory with 1,000 open connections.
#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"

#include "demofolder.h"
#include "procstatus.h"
#include "database/sqlquote.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>

using namespace foundation;

namespace {

const QString kScalar = QStringLiteral("select LocateNM from Locate where LocateID='000001'");
const QString kRows = QStringLiteral("select Top 100 * from Queue where LocateID='000001' order by ID");

struct Stats {
    double perSecond = 0;
    double p50 = 0, p99 = 0;  // milliseconds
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
Stats run(int clients, double seconds, const std::function<std::unique_ptr<Gateway>(TfDM **)> &make, bool mixed, bool rows)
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
                        + database::sqlQuote(QStringLiteral("20261212") + QString::number(100000 + i) + QStringLiteral("A") + num
                                             + QStringLiteral("000001"))
                        + QStringLiteral(",'000001',") + database::sqlQuote(num) + QStringLiteral(",'000001','' "));
        }
        db->commit();
    }

    QProcess server;
    server.setProgram(QStringLiteral(HQ_BIN_DIR "/queue-server"));
    server.setArguments({QStringLiteral("--database"), folder, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--http"), QStringLiteral("off"), QStringLiteral("--workers"),
                         qEnvironmentVariable("HQ_BENCH_WORKERS", QStringLiteral("4"))});
    server.start();
    QString log;
    quint16 port = 0;
    const QRegularExpression started(QStringLiteral("tcp 127\\.0\\.0\\.1:(\\d+)"));
    for (int i = 0; i < 100 && !port; ++i) {
        server.waitForReadyRead(100);
        log += QString::fromUtf8(server.readAllStandardError());
        const auto m = started.match(log);
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
    }
    if (!port)
        qFatal("queue-server did not start: %s", qPrintable(log));

    const auto remote = [port](TfDM **dm) {
        static thread_local TSysInfo info;
        info.ConnectionType = QStringLiteral("1");
        info.ServerHost = QStringLiteral("127.0.0.1:%1").arg(port);
        *dm = new TfDM(info, standardConnectionFactory());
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

    printf("%-34s %8s %10s %9s %9s %7s\n", "case", "clients", "calls/s", "p50 ms", "p99 ms", "errors");
    const auto line = [](const char *name, int clients, const Stats &s) {
        printf("%-34s %8d %10.0f %9.3f %9.3f %7d\n", name, clients, s.perSecond, s.p50, s.p99, s.errors);
        fflush(stdout);
    };
    line("direct, SqlScalar", 1, run(1, seconds, direct, false, false));
    line("direct, OpenSql 100 rows", 1, run(1, seconds, direct, false, true));
    for (int clients : {1, 10, 100}) {
        line("server, SqlScalar", clients, run(clients, seconds, remote, false, false));
        line("server, OpenSql 100 rows", clients, run(clients, seconds, remote, false, true));
        line("server, mixed", clients, run(clients, seconds, remote, true, false));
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
    printf("server RSS: %ld kB idle, %ld kB with %zu open connections (10 clients meanwhile: %.0f calls/s, %d errors)\n",
           idle, rssKb(server.processId()), open.size(), during.perSecond, during.errors);
    open.clear();
    server.terminate();
    server.waitForFinished(10000);
    return 0;
}
