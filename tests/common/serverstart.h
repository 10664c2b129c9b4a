#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Starting and stopping the programs of this build, for tests and benchmarks alike.

// A program of this build. Benchmarks are told the folder when they are compiled, tests by
// CTest (HQ_BIN_DIR in the environment).
inline QString programPath(const QString &name)
{
#ifdef HQ_BIN_DIR
    return QStringLiteral(HQ_BIN_DIR "/") + name;
#else
    return qEnvironmentVariable("HQ_BIN_DIR") + QLatin1Char('/') + name;
#endif
}

// Asks a program to stop (SIGTERM) and kills it when it has not stopped within msecs.
inline void stopProcess(QProcess &process, int msecs = 10000)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(msecs))
        process.kill();
}

// The ports a queue-server took, as its start lines name them; 0 for a listener it does
// not run.
struct ServerPorts {
    quint16 tcp = 0;
    quint16 http = 0;
    quint16 web = 0;
};

// Starts queue-server with these arguments (a listener on port 0 takes a free port) and
// reads what it says into log until it has named its ports: the start line, and the web
// line when --web is among the arguments. False when it stopped or did not say so within
// 20 s.
inline bool startQueueServer(QProcess &server, const QStringList &args, ServerPorts &ports, QString &log)
{
    static const QRegularExpression tcp(QStringLiteral("tcp [\\d.]+:(\\d+)"));
    static const QRegularExpression http(QStringLiteral("http [\\d.]+:(\\d+)"));
    static const QRegularExpression web(QStringLiteral("web http://[\\d.]+:(\\d+)/"));
    const auto port = [](const QRegularExpression &re, const QString &text) {
        return quint16(re.match(text).captured(1).toUInt());
    };
    const bool withWeb = args.contains(QLatin1String("--web"));
    if (server.program().isEmpty())
        server.setProgram(programPath(QStringLiteral("queue-server")));
    server.setArguments(args);
    server.start();
    if (!server.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        server.waitForReadyRead(200);
        log += QString::fromUtf8(server.readAllStandardError());
        // Whole lines only: a port read from half a line would be cut short.
        const QString lines = log.left(log.lastIndexOf(QLatin1Char('\n')) + 1);
        ports = ServerPorts{port(tcp, lines), port(http, lines), port(web, lines)};
        if (ports.tcp && (!withWeb || ports.web))
            return true;
        if (server.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

// The benchmarks' server: the database folder on a free TCP port of 127.0.0.1, HTTP off.
// Returns the port, 0 when it did not start (log then holds what it said).
inline quint16 startQueueServer(QProcess &server, const QString &folder, const QStringList &extra = {},
                                QString *log = nullptr)
{
    const QStringList args{QStringLiteral("--database"), folder,
                           QStringLiteral("--listen"),   QStringLiteral("127.0.0.1:0"),
                           QStringLiteral("--http"),     QStringLiteral("off")};
    // HQ_BENCH_SERVER: another build's queue-server, to compare before and after.
    server.setProgram(qEnvironmentVariable("HQ_BENCH_SERVER", programPath(QStringLiteral("queue-server"))));
    ServerPorts ports;
    QString said;
    const bool started = startQueueServer(server, args + extra, ports, said);
    if (log)
        *log = said;
    return started ? ports.tcp : 0;
}
