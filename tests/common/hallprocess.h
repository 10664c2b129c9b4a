#pragma once

#include "pushmode.h"
#include "serverprocess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The programs as processes in a temporary folder: the demo database (data/), an
// application folder for Ondrell (ondrell/), and helpers to start Ondrell offscreen with
// its voice logged (audio.log) and to run statements with queue-sql.
struct HallProcesses {
    QTemporaryDir dir;
    QString data = dir.filePath(QStringLiteral("data/"));
    QString app = dir.filePath(QStringLiteral("ondrell/"));
    QProcess ondrell;
    HallProcesses() { static int n = 0; if (qEnvironmentVariable("HQ_TEST_ENGINE") == QLatin1String("postgresql")) data = qEnvironmentVariable("HQ_TEST_PG").section(QLatin1Char('/'), 0, -2) + QStringLiteral("/hqhall_%1_%2").arg(QCoreApplication::applicationPid()).arg(++n); }

    static QString bin(const QString &name) { return programPath(name); }

    // Creates the demo database; false when queue-sql failed.
    bool initDemo()
    {
        QDir().mkpath(app);
        QProcess init;
        init.start(bin(QStringLiteral("queue-sql")), {QStringLiteral("--database"), data, QStringLiteral("--init"), QStringLiteral("--demo")});
        return init.waitForFinished(20000) && init.exitCode() == 0;
    }

    QString sql(const QString &statement) const
    {
        QProcess p;
        p.start(bin(QStringLiteral("queue-sql")), {QStringLiteral("--database"), data, statement});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    static bool write(const QString &path, const QString &text)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
    }

    // Starts Ondrell with these two ini files; its own single-instance scope, so tests
    // may run side by side. `extra` adds to or replaces the environment (a display).
    bool startOndrell(const QString &midSys, const QString &queueSys, const QProcessEnvironment &extra = {})
    {
        if (!write(app + QStringLiteral("MidSys.ini"), midSys) || !write(app + QStringLiteral("QueueSys.ini"), queueSys))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HALLQUEUE_REGISTRY"), dir.filePath(QStringLiteral("registry.ini")));
        env.insert(QStringLiteral("HALLQUEUE_AUDIO_LOG"), dir.filePath(QStringLiteral("audio.log")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("HALLQUEUE_INSTANCE"), QFileInfo(dir.path()).fileName());
        env.insert(extra);
        ondrell.setProcessEnvironment(env);
        ondrell.start(bin(QStringLiteral("Ondrell")), {QStringLiteral("--app-dir"), app});
        return ondrell.waitForStarted(10000);
    }

    // Ondrell through a keyed server (ServerProcess::startKeyed) with the controller's key.
    bool startOndrellThrough(const ServerProcess &server, const QString &queueSys)
    {
        return startOndrell((QStringLiteral("[Connect]\nConnectType=1\nBrokerHost=%1\nAccessKey=%2\n") + pushSetting())
                                .arg(server.tcpAddress(), ServerProcess::keyFor(QStringLiteral("controller"))),
                            queueSys);
    }

    // Every window row of the demo store says "1": the controller runs.
    bool controllerRunning() const
    {
        return sql(QStringLiteral("select count(*) from WindowFlag where LocateID='000001' and CallFlag='1'")).contains(QLatin1String("\n20"));
    }

    ~HallProcesses() { stopProcess(ondrell); }
};
