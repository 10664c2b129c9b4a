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
    bool clusterAdministrator = true;  // a postgresql:// location logs in as the test cluster's administrator

    bool start(const QStringList &extraArgs)
    {
        process.setProgram(qEnvironmentVariable("HQ_BIN_DIR") + QStringLiteral("/queue-server"));
        QStringList args = extraArgs;
        // The test cluster's login is its administrator.
        for (const QString &a : extraArgs)
            if (clusterAdministrator && a.startsWith(QLatin1String("postgres")) && !args.contains(QLatin1String("--allow-superuser")))
                args << QStringLiteral("--allow-superuser");
        // HQ_RECORD_SHAPES: the run that regenerates the statement lists (scripts/allowlists).
        if (args.contains(QLatin1String("--keys")) && !qEnvironmentVariableIsEmpty("HQ_RECORD_SHAPES"))
            args << QStringLiteral("--record-shapes") << qEnvironmentVariable("HQ_RECORD_SHAPES");
        process.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--http"),
                                         QStringLiteral("127.0.0.1:0")}
                             + args);
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        static const QRegularExpression started(QStringLiteral("tcp [\\d.]+:(\\d+), http [\\d.]+:(\\d+)"));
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

    // A keys file giving each program class its own key (keyFor), for a server started
    // with perProgramKeys() among its arguments: every program sends only its listed
    // statements.
    static QString keyFor(const QString &programClass) { return QStringLiteral("test-key-") + programClass; }
    static QStringList perProgramKeys(const QString &folder)
    {
        const QString path = folder + QStringLiteral("/keys");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            for (const char *c : {"kiosk", "terminal", "controller", "console", "reports", "admin", "kiosk+terminal+queuesim"})
                f.write(QByteArray(c) + ' ' + keyFor(QLatin1String(c)).toUtf8() + '\n');
        }
        return {QStringLiteral("--keys"), path};
    }
    QString tcpAddress() const { return QStringLiteral("127.0.0.1:%1").arg(tcpPort); }
    QString httpUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(httpPort); }
};
