// What TLS costs a call to queue-server: the trivial call on a kept connection and with
// a connection per call, plain and TLS, wall time and the server's CPU per call.
//
//   bench_tls [CALLS]

#include "serverstart.h"
#include "procstatus.h"

#include "demofolder.h"
#include "foundation/remoteclient.h"
#include "server/tlssupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

namespace {

// Averages from one run: wall time and server CPU per call in microseconds, and how many rounds
// failed to connect or got a failed answer.
struct Figures {
    double wallUs = 0;
    double serverCpuUs = 0;
    int errors = 0;
};

// Runs calls rounds against the server on localhost:port, each one a connect, a getSqlValueField
// call on "select 1", and a disconnect; main passes an empty fingerprint for the plain cases.
Figures run(qint64 serverPid, quint16 port, const QString &fingerprint, bool keep, int calls)
{
    foundation::SocketRemoteConnection c(foundation::RemoteConnection::Socket, QStringLiteral("Brennic.Queue"),
                                         QString());
    c.setAddress(QStringLiteral("127.0.0.1:%1").arg(port));
    c.setPinnedFingerprint(fingerprint);
    c.setKeepConnection(keep);
    Figures f;
    // Server CPU is sampled around the whole loop, so it counts all of the server's work in that
    // time; cpuTicks gives 0 when /proc cannot be read.
    const qint64 cpu0 = cpuTicks(serverPid);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i) {
        QCborArray args{QStringLiteral("select 1"), QString()};
        // A connect that returns error text and a call that is not ok each count as one error; the
        // || skips the call when connecting failed.
        if (!c.setConnected(true).isEmpty() || !c.call(QStringLiteral("getSqlValueField"), args).ok())
            ++f.errors;
        // Disconnects after every round, whether it succeeded or not.
        c.setConnected(false);
    }
    // For example, 5000 calls in 2.5 s gives 2,500,000,000 ns / 1000 / 5000 = 500 µs; calls must
    // be nonzero, and every caller passes at least 10.
    f.wallUs = double(t.nsecsElapsed()) / 1000.0 / calls;
    // Ticks become microseconds: at 100 ticks per second, 50 ticks over 5000 calls is 50 × 1e6 /
    // 100 / 5000 = 10 µs. One tick is 10 ms, so short runs give coarse figures.
    f.serverCpuUs = double(cpuTicks(serverPid) - cpu0) * 1e6 / double(sysconf(_SC_CLK_TCK)) / calls;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least 100 calls, so the connection-per-call cases (calls / 10) still make 10; atoi of a
    // non-number gives 0, which becomes 100.
    const int calls = argc > 1 ? std::max(100, atoi(argv[1])) : 5000;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    makeDemoFolder(folder);
    qputenv("HQ_SOURCE_DIR", QByteArray(HQ_SOURCE_DIR));
    const QString fingerprint = makeServerCertificate(dir.filePath(QStringLiteral("tls")));
    QProcess server;
    QString log;
    const quint16 port = startQueueServer(server, folder,
                                          {QStringLiteral("--tls-cert"), dir.filePath(QStringLiteral("tls/server.crt")),
                                           QStringLiteral("--tls-key"), dir.filePath(QStringLiteral("tls/server.key"))},
                                          &log);
    // An empty fingerprint means the certificate was not made, and a zero port means the server
    // did not start.
    if (fingerprint.isEmpty() || !port) {
        fprintf(stderr, "bench_tls: queue-server did not start: %s\n", qPrintable(log));
        return 1;
    }
    // The figures from the warm-up are thrown away.
    run(server.processId(), port, fingerprint, true, 200); // warm up
    printf("%-28s %12s %16s %8s\n", "case", "µs per call", "server CPU µs", "errors");
    for (bool keep : {true, false}) {
        for (bool tls : {false, true}) {
            // Connection per call runs a tenth as many calls.
            const int n = keep ? calls : calls / 10;
            const Figures f = run(server.processId(), port, tls ? fingerprint : QString(), keep, n);
            printf("%-28s %12.1f %16.1f %8d\n",
                   qPrintable(QStringLiteral("%1, %2").arg(tls ? QStringLiteral("TLS") : QStringLiteral("plain"),
                                                           keep ? QStringLiteral("kept") : QStringLiteral("per call"))),
                   f.wallUs, f.serverCpuUs, f.errors);
        }
    }
    server.terminate();
    // Waits at most 5 s for the server to exit after terminate.
    server.waitForFinished(5000);
    return 0;
}
