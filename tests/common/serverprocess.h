#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// A real queue-server, started by the test on free ports of 127.0.0.1 and stopped with
// SIGTERM at the end.
struct ServerProcess {
    QProcess process;
    quint16 tcpPort = 0;
    quint16 httpPort = 0;
    QString log;

    bool start(const QStringList &extraArgs)
    {
        process.setProgram(qEnvironmentVariable("HQ_BIN_DIR") + QStringLiteral("/queue-server"));
        process.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--http"),
                                         QStringLiteral("127.0.0.1:0")}
                             + extraArgs);
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        static const QRegularExpression started(QStringLiteral("tcp 127\\.0\\.0\\.1:(\\d+), http 127\\.0\\.0\\.1:(\\d+)"));
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            process.waitForReadyRead(200);
            log += QString::fromUtf8(process.readAllStandardError());
            const QRegularExpressionMatch m = started.match(log);
            if (m.hasMatch()) {
                tcpPort = quint16(m.captured(1).toUInt());
                httpPort = quint16(m.captured(2).toUInt());
                return true;
            }
            if (process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    // Stops the server and returns everything it logged.
    QString stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
        }
        log += QString::fromUtf8(process.readAllStandardError());
        return log;
    }

    ~ServerProcess() { stop(); }
    QString tcpAddress() const { return QStringLiteral("127.0.0.1:%1").arg(tcpPort); }
    QString httpUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(httpPort); }
};
