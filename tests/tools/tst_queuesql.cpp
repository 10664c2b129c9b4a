/*
 * Checks how queue-sql finds its database when given --app-dir. Each row builds a demo database in
 * a temporary folder, may write app/MidSys.ini and a registry file, then runs one query and checks
 * the exit code and output. run() points HALLQUEUE_REGISTRY at a registry file chosen by the test,
 * so the tool does not read the machine's own. Rows whose MidSys.ini holds an @ placeholder first
 * start queue-server with access key k9. The placeholder is then replaced with that server's TCP
 * address or web URL before the file is written.
 */
#include "serverprocess.h"

#include <QProcess>
#include <QtTest>

// queue-sql --app-dir connects as the programs do: the folder's MidSys.ini chooses the
// connection, the registry store names the database.
class TestQueueSql : public QObject {
    Q_OBJECT

    QString bin(const QString &name) const { return qEnvironmentVariable("HQ_BIN_DIR") + QLatin1Char('/') + name; }

    // Runs queue-sql with the given arguments and registry path, waiting up to 30 s, and returns
    // its exit code. Stdout and stderr are captured as UTF-8.
    int run(const QStringList &args, const QString &registry, QString *out, QString *err)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALLQUEUE_REGISTRY"), registry);
        p.setProcessEnvironment(env);
        p.start(bin(QStringLiteral("queue-sql")), args);
        // Closing stdin at once gives the tool end of input instead of leaving the channel open.
        p.closeWriteChannel();
        p.waitForFinished(30000);
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }

    // Writes text as UTF-8, replacing any earlier content. A failed open records a test failure
    // and returns from this helper only.
    static void write(const QString &path, const QString &text)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

private slots:
    void appDir_data()
    {
        QTest::addColumn<QString>("midsys");    // MidSys.ini; empty: none
        QTest::addColumn<QString>("database");  // the registry's Database value; empty: no key
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expect");    // in stdout, or in stderr on failure
        // The expected value is the demo user's row as tab-separated fields on success, or a
        // fragment of the error text on failure.
        QTest::newRow("direct") << "[Connect]\nConnectType=-1\n" << "Queue" << 0 << "000001\t张敏";
        QTest::newRow("direct, no registry values") << "[Connect]\nConnectType=-1\n" << "" << 1 << "Data Source is empty";
        QTest::newRow("direct, unknown database") << "[Connect]\nConnectType=-1\n" << "Other" << 1 << "\"Other\"";
        // An empty midsys writes no MidSys.ini at all, so the tool takes the fallback that the
        // expected message names.
        QTest::newRow("no MidSys.ini means the application server on this computer")
            << "" << "Queue" << 1 << "application server at 127.0.0.1:18211";
        // The database column is empty, so no registry file is written. The server started with
        // --database provides the data.
        QTest::newRow("socket through queue-server") << "[Connect]\nConnectType=1\nHostName=@tcp\nAccessKey=k9\n"
                                                     << "" << 0 << "000001\t张敏";
        QTest::newRow("web through queue-server") << "[Connect]\nConnectType=2\nHostName=@http\nAccessKey=k9\n"
                                                  << "" << 0 << "000001\t张敏";
        // The server is the same, but the key here differs from the k9 the server was started
        // with.
        QTest::newRow("wrong access key") << "[Connect]\nConnectType=1\nHostName=@tcp\nAccessKey=nope\n"
                                          << "" << 1 << "access key";
    }
    void appDir()
    {
        QFETCH(QString, midsys);
        QFETCH(QString, database);
        QFETCH(int, exitCode);
        QFETCH(QString, expect);
        // Each row gets its own temporary folder, removed when dir goes out of scope.
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data/"));
        QString out, err;
        // Creates and fills the demo database first. Nothing ever writes none.ini, so this run is
        // steered by no registry file.
        QCOMPARE(run({QStringLiteral("--database"), data, QStringLiteral("--init"), QStringLiteral("--demo")},
                     dir.filePath(QStringLiteral("none.ini")), &out, &err),
                 0);
        QDir(dir.path()).mkpath(QStringLiteral("app"));
        // Started only for rows whose MidSys.ini holds an @ placeholder.
        ServerProcess server;
        if (midsys.contains(QLatin1Char('@'))) {
            QVERIFY2(server.start({QStringLiteral("--database"), data, QStringLiteral("--access-key"), QStringLiteral("k9")}),
                     qPrintable(server.log));
            // For example, @tcp becomes the TCP address of the server just started, so HostName
            // points at it.
            midsys.replace(QLatin1String("@tcp"), server.tcpAddress()).replace(QLatin1String("@http"), server.httpUrl());
        }
        if (!midsys.isEmpty())
            write(dir.filePath(QStringLiteral("app/MidSys.ini")), midsys);
        const QString registry = dir.filePath(QStringLiteral("registry.ini"));
        // Server is the data folder. Database is the name the tool looks up, and the
        // unknown-database row expects it quoted in the error.
        if (!database.isEmpty())
            write(registry, QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\ODBC\\ODBC.INI\\Queue]\nServer=%1\nDatabase=%2\n")
                                .arg(data, database));
        const int code = run({QStringLiteral("--app-dir"), dir.filePath(QStringLiteral("app")),
                              QStringLiteral("select UserCode, UserName from Pub_User where UserCode='000001'")},
                             registry, &out, &err);
        QCOMPARE(code, exitCode);
        // Looks in stdout on success and in stderr on failure. Both are printed if the check
        // fails.
        QVERIFY2((code == 0 ? out : err).contains(expect), qPrintable(out + err));
    }
};

QTEST_GUILESS_MAIN(TestQueueSql)
#include "tst_queuesql.moc"
