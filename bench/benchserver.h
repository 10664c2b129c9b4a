#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Starts queue-server on a free TCP port of 127.0.0.1 (HTTP off) over the database
// folder and returns the port it took, read from its start line; 0 when it did not
// start within 10 s (log then holds what it said).
inline quint16 startQueueServer(QProcess &server, const QString &folder, const QStringList &extra = {},
                                QString *log = nullptr)
{
    // HQ_BENCH_SERVER: another build's queue-server, to compare before and after.
    server.setProgram(qEnvironmentVariable("HQ_BENCH_SERVER", QStringLiteral(HQ_BIN_DIR "/queue-server")));
    server.setArguments(QStringList{QStringLiteral("--database"), folder, QStringLiteral("--listen"),
                                    QStringLiteral("127.0.0.1:0"), QStringLiteral("--http"), QStringLiteral("off")}
                        + extra);
    server.start();
    QString said;
    const QRegularExpression started(QStringLiteral("tcp 127\\.0\\.0\\.1:(\\d+)"));
    quint16 port = 0;
    for (int i = 0; i < 100 && !port; ++i) {
        server.waitForReadyRead(100);
        said += QString::fromUtf8(server.readAllStandardError());
        const auto m = started.match(said);
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
    }
    if (log)
        *log = said;
    return port;
}
