// Throughput and latency of queue-server: clients on kept connections (--per-call: a
// connection per call), mixing a scalar query and a 100-row query; the same
// calls on the direct path in process; the server's memory with 1,000 open connections.
//   --matrix     the trivial call at 1, 10, 50 and 200 clients with 0, 1,000 and 10,000 idle
//                connections, kept and per call; beside it pgbench -S (kept and -C) on the
//                private PostgreSQL of HQ_BENCH_PG when that is set
//   --rss N      the server's memory with up to N open idle connections
//   --attacks    2,000 connections sending large frames without the key, and headers
//                trickled a byte a second, while a normal client calls
// HQ_BENCH_SERVER names another build's queue-server (before/after on one machine).
#include "serverstart.h"
#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"
#include "foundation/wire.h"

#include "database/sqlquote.h"
#include "demofolder.h"
#include "procstatus.h"
#include "server/accesspolicy.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

// Plain TCP connections to the server, opened and left idle (or fed by an attack).
class Sockets {
public:
    ~Sockets() { closeAll(); }
    // Opens up to count more; how many it opened.
    int open(quint16 port, int count)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return i;
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
                ::close(fd);
                return i;
            }
            m_fds.push_back(fd);
        }
        return count;
    }
    const std::vector<int> &fds() const { return m_fds; }
    int size() const { return int(m_fds.size()); }
    void closeAll()
    {
        for (const int fd : m_fds)
            ::close(fd);
        m_fds.clear();
    }
    // How many the server has closed (a read says end of file or reset), waiting up to ms.
    int closedByServer(int ms) const
    {
        std::vector<pollfd> p;
        for (const int fd : m_fds)
            p.push_back({fd, POLLIN, 0});
        ::poll(p.data(), p.size(), ms);
        int n = 0;
        char buf[4096];
        for (const pollfd &q : p) {
            if (!(q.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t r;
            while ((r = ::recv(q.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            }
            n += r == 0 || (r < 0 && errno != EAGAIN) ? 1 : 0;
        }
        return n;
    }

private:
    std::vector<int> m_fds;
};

// CPU ticks of every postgres process: the live ones', and those of the ended backends
// (counted in their parent's children time).
qint64 postgresTicks()
{
    qint64 sum = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!pid.at(0).isDigit() || !f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        if (!stat.contains("(postgres)"))
            continue;
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        for (int k = 11; k <= 14; ++k)
            sum += fields.value(k).toLongLong();
    }
    return sum;
}

// pgbench -S on the database "pgbench" beside HQ_BENCH_PG's: selects/s and µs of
// PostgreSQL's CPU per select, clients kept or connecting per transaction (-C).
Stats pgbench(const QString &location, int clients, double seconds, bool perCall, double *cpuUs)
{
    QProcess p;
    QStringList args{QStringLiteral("-n"), QStringLiteral("-S"),
                     QStringLiteral("-c"), QString::number(clients),
                     QStringLiteral("-j"), QString::number(qMin(clients, 4)),
                     QStringLiteral("-T"), QString::number(qMax(1, int(seconds)))};
    if (perCall)
        args << QStringLiteral("-C");
    const qint64 before = postgresTicks();
    p.start(QStringLiteral("pgbench"), args << location);
    p.waitForFinished(120000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto m = QRegularExpression(QStringLiteral("tps = ([\\d.]+)")).match(out);
    Stats s;
    s.perSecond = m.hasMatch() ? m.captured(1).toDouble() : 0;
    s.errors = m.hasMatch() ? 0 : 1;
    const auto lat = QRegularExpression(QStringLiteral("latency average = ([\\d.]+) ms")).match(out);
    s.p50 = lat.hasMatch() ? lat.captured(1).toDouble() : 0;
    const double calls = s.perSecond * qMax(1, int(seconds));
    *cpuUs = calls > 0 ? double(postgresTicks() - before) * 1e6 / double(sysconf(_SC_CLK_TCK)) / calls : 0;
    return s;
}

// The database "pgbench" on the server of location, made and filled once.
QString preparePgbench(const QString &location)
{
    QUrl url(location);
    url.setPath(QStringLiteral("/postgres"));
    QProcess::execute(QStringLiteral("psql"),
                      {url.toString(), QStringLiteral("-qc"), QStringLiteral("create database pgbench")});
    url.setPath(QStringLiteral("/pgbench"));
    QProcess::execute(QStringLiteral("pgbench"), {QStringLiteral("-i"), QStringLiteral("-q"), QStringLiteral("-s"),
                                                  QStringLiteral("10"), url.toString()});
    return url.toString();
}

using Make = std::function<std::unique_ptr<Gateway>(TfDM **)>;
using Measured = std::function<void(const QByteArray &name, int clients, const std::function<Stats()> &body)>;

// Clients of the server on port, a kept connection each or one per call.
Make remoteFactory(quint16 port, bool perCall, const QString &key = QString())
{
    return [port, perCall, key](TfDM **dm) {
        static thread_local TSysInfo info;
        info.ConnectionType = QStringLiteral("1");
        info.ServerHost = QStringLiteral("127.0.0.1:%1").arg(port);
        info.AccessKey = key;
        *dm = new TfDM(info, standardConnectionFactory());
        if (perCall)
            static_cast<SocketRemoteConnection *>((*dm)->ActiveConnection())->setKeepConnection(false);
        return std::make_unique<Gateway>(**dm);
    };
}

// The trivial call with idle connections open beside it, kept and per call; pgbench -S
// beside it when a PostgreSQL location is given.
void idleMatrix(quint16 port, double seconds, const Measured &measured, const QString &pg)
{
    const QString pgbenchDb = pg.isEmpty() ? QString() : preparePgbench(pg);
    Sockets idle;
    for (const int level : {0, 1000, 10000}) {
        if (idle.open(port, level - idle.size()) < level - idle.size())
            printf("could not open %d idle connections\n", level);
        QThread::msleep(500);
        for (const int clients : {1, 10, 50, 200}) {
            for (const bool perCall : {false, true}) {
                const QByteArray name = QByteArray("trivial, ") + (perCall ? "per call, " : "kept, ")
                                        + QByteArray::number(idle.size()) + " idle";
                measured(name, clients,
                         [&] { return run(clients, seconds, remoteFactory(port, perCall), false, false); });
            }
            if (level == 0 && !pgbenchDb.isEmpty()) {
                for (const bool perCall : {false, true}) {
                    double us = 0;
                    const Stats s = pgbench(pgbenchDb, clients, seconds, perCall, &us);
                    printf("%-34s %8d %10.0f %9.3f %9s %7d %12.1f\n",
                           perCall ? "pgbench -S -C (avg ms)" : "pgbench -S (avg ms)", clients, s.perSecond, s.p50, "-",
                           s.errors, us);
                    fflush(stdout);
                }
            }
        }
    }
}

// The server's memory as idle connections are opened, up to count (the descriptors of
// this process and the server's bound it).
void rssCurve(quint16 port, qint64 pid, int count)
{
    Sockets idle;
    printf("server RSS: %ld kB with 0 connections\n", rssKb(pid));
    for (const int step : {count / 4, count / 2, count}) {
        const int opened = idle.open(port, step - idle.size());
        QThread::msleep(1000);
        printf("server RSS: %ld kB with %d connections%s\n", rssKb(pid), idle.size(),
               opened < step - idle.size() ? " (no more could be opened)" : "");
        fflush(stdout);
    }
}

// A normal client's calls over seconds, in the background while an attack runs.
struct Bystander {
    Stats stats;
    QThread *thread;
    Bystander(quint16 port, const QString &key, double seconds)
    {
        thread = QThread::create(
            [this, port, key, seconds] { stats = run(1, seconds, remoteFactory(port, false, key), false, false); });
        thread->start();
    }
    Stats finish()
    {
        thread->wait();
        delete thread;
        return stats;
    }
};

// 2,000 connections each announce a 10 MB frame and send its first 64 KB: with a wrong
// key first, or without the key first. The server's peak memory, and a normal client's
// latency meanwhile.
void largeFrames(quint16 port, qint64 pid, const QString &key, bool wrongKey)
{
    QCborMap m;
    m.insert(wrongKey ? QStringLiteral("key") : QStringLiteral("server"),
             wrongKey ? QStringLiteral("guess") : QStringLiteral("Brennic.Queue"));
    m.insert(QStringLiteral("method"), QStringLiteral("GetExecuteSql"));
    m.insert(QStringLiteral("args"), QCborArray{QString(10 * 1024 * 1024, QLatin1Char('x'))});
    const QByteArray start = wire::frame(QCborValue(m).toCbor()).left(64 * 1024);
    const long before = rssKb(pid);
    Bystander normal(port, key, 8);
    Sockets attackers;
    QElapsedTimer clock;
    clock.start();
    long top = before;
    for (int i = 0; i < 2000; ++i) {
        if (attackers.open(port, 1) != 1)
            break;
        [[maybe_unused]] const ssize_t sent =
            ::send(attackers.fds().back(), start.constData(), size_t(start.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (i % 100 == 0)
            top = qMax(top, rssKb(pid));
    }
    const qint64 sendMs = clock.elapsed();
    while (clock.elapsed() < 7000) {
        QThread::msleep(50);
        top = qMax(top, rssKb(pid));
    }
    const int closed = attackers.closedByServer(0);
    const Stats s = normal.finish();
    printf("large frames %s: %d connections in %lld ms, server RSS %ld kB before, peak %ld kB (high-water %ld kB), "
           "%d closed by the server after 7 s; normal client %.0f calls/s, p50 %.3f ms, p99 %.3f ms, %d errors\n",
           wrongKey ? "with a wrong key" : "without the key first", attackers.size(), qlonglong(sendMs), before, top,
           statusKb(pid, "VmHWM:"), closed, s.perSecond, s.p50, s.p99, s.errors);
    fflush(stdout);
}

// 200 HTTP connections send their header a byte a second: when are they closed?
void slowHeaders(quint16 httpPort, quint16 port, const QString &key)
{
    const QByteArray header = "POST / HTTP/1.1\r\nHost: bench\r\nContent-Type: application/cbor\r\nX-Pad: "
                              + QByteArray(100, 'a') + "\r\n\r\n";
    Bystander normal(port, key, 14);
    Sockets slow;
    slow.open(httpPort, 200);
    QElapsedTimer clock;
    clock.start();
    std::vector<bool> open(size_t(slow.size()), true);
    int left = slow.size();
    qint64 first = -1, last = -1;
    for (int second = 0; left > 0 && second < 14; ++second) {
        for (int i = 0; i < slow.size(); ++i)
            if (open[size_t(i)]
                && ::send(slow.fds()[size_t(i)], header.constData() + second, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
                open[size_t(i)] = false;
                --left;
                last = clock.elapsed();
                first = first < 0 ? last : first;
            }
        QThread::msleep(1000);
    }
    const Stats s = normal.finish();
    printf("slow headers: %d connections trickling a byte a second, %d still open after %lld ms, first refused at "
           "%lld ms, last at %lld ms; normal client %.0f calls/s, p50 %.3f ms, p99 %.3f ms, %d errors\n",
           slow.size(), left, qlonglong(clock.elapsed()), qlonglong(first), qlonglong(last), s.perSecond, s.p50, s.p99,
           s.errors);
    fflush(stdout);
}

// The attacks that a network attacker can mount without the key, on a server that has
// one.
void attacks(const QString &folder)
{
    const QString key = QStringLiteral("bench-key");
    QProcess server;
    QString log;
    const quint16 port = startQueueServer(
        server, folder, {QStringLiteral("--access-key"), key, QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")},
        &log);
    const auto http = QRegularExpression(QStringLiteral("http 127\\.0\\.0\\.1:(\\d+)")).match(log);
    if (!port || !http.hasMatch()) {
        server.kill(); // it may have started without HTTP
        server.waitForFinished(5000);
        qFatal("queue-server did not start: %s", qPrintable(log));
    }
    largeFrames(port, server.processId(), key, true);
    largeFrames(port, server.processId(), key, false);
    slowHeaders(quint16(http.captured(1).toUInt()), port, key);
    server.terminate();
    server.waitForFinished(10000);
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

    if (app.arguments().contains(QStringLiteral("--attacks"))) {
        attacks(folder);
        return 0;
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
    const auto remote = remoteFactory(port, perCall);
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
    const auto measured = [&](const QByteArray &name, int clients, const std::function<Stats()> &body) {
        const qint64 before = cpuTicks(serverPid);
        const Stats s = body();
        const double calls = s.perSecond * seconds;
        const double us =
            calls > 0 ? double(cpuTicks(serverPid) - before) * 1e6 / double(sysconf(_SC_CLK_TCK)) / calls : 0;
        printf("%-34s %8d %10.0f %9.3f %9.3f %7d %12.1f\n", name.constData(), clients, s.perSecond, s.p50, s.p99,
               s.errors, us);
        fflush(stdout);
    };
    const int rssAt = app.arguments().indexOf(QStringLiteral("--rss"));
    if (rssAt > 0) {
        rssCurve(port, serverPid, app.arguments().value(rssAt + 1).toInt());
        server.terminate();
        server.waitForFinished(10000);
        return 0;
    }
    if (app.arguments().contains(QStringLiteral("--matrix"))) {
        idleMatrix(port, seconds, measured, qEnvironmentVariable("HQ_BENCH_PG"));
        server.terminate();
        server.waitForFinished(10000);
        return 0;
    }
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
