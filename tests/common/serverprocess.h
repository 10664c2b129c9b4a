#pragma once

#include "serverstart.h"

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
        QStringList args = extraArgs;
        // The test cluster's login is its administrator.
        for (const QString &a : extraArgs)
            if (clusterAdministrator && a.startsWith(QLatin1String("postgres")) && !args.contains(QLatin1String("--allow-superuser")))
                args << QStringLiteral("--allow-superuser");
        // HQ_RECORD_SHAPES: the run that regenerates the statement lists (scripts/allowlists).
        if (args.contains(QLatin1String("--keys")) && !qEnvironmentVariableIsEmpty("HQ_RECORD_SHAPES"))
            args << QStringLiteral("--record-shapes") << qEnvironmentVariable("HQ_RECORD_SHAPES");
        ServerPorts ports;
        const bool started = startQueueServer(process,
                                              QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                                          QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")}
                                                  + args,
                                              ports, log);
        tcpPort = ports.tcp;
        httpPort = ports.http;
        return started && tcpPort && httpPort;
    }

    // Stops the server and returns everything it logged.
    QString stop()
    {
        stopProcess(process);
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
    // A server over this database with a key per program class (the keys file in folder).
    bool startKeyed(const QString &database, const QString &folder, const QStringList &extraArgs = {})
    {
        return start(QStringList{QStringLiteral("--database"), database} + extraArgs + perProgramKeys(folder));
    }
    QString tcpAddress() const { return QStringLiteral("127.0.0.1:%1").arg(tcpPort); }
    QString httpUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(httpPort); }
};
