/*
 * Unit tests for connection start-up: where the application folder comes from, how MidSys.ini
 * fills TSysInfo, which of the data module's three remote connections a connection type selects,
 * and how a direct connection string is built, parsed and opened. TfDM is always built with a
 * factory that returns FakeRemoteConnection objects writing into a shared log, so a test can prove
 * that nothing was connected. Direct opening reads four ODBC values from a Registry, in the order
 * server, database, user, password. The PostgreSQL case runs only when HQ_TEST_PG names a
 * reachable server.
 */
#include "fakeremote.h"

#include "foundation/datamodule.h"
#include "foundation/registry.h"
#include "foundation/sysinfo.h"

#include "database/catalog.h"
#include "database/demodata.h"

#include <QUrl>
#include <QtTest>

using namespace foundation;

namespace {

// Writes the bytes to a new file and lets the QFile destructor close it, so the content is on disk
// before the caller reads it back.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // QVERIFY returns only from this helper, so after a failed open the calling test carries on
    // but is already marked failed.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the precedence: a --app-dir option beats the environment value, which beats the
    // executable folder. The option works both as two arguments and in the "=" form. A trailing
    // slash is added only when it is missing, so "/srv/b/" stays as it is.
    void appDir_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("expected");
        QTest::newRow("executable folder") << QStringList{QStringLiteral("prog")} << QString() << QStringLiteral("/opt/hq/");
        QTest::newRow("environment") << QStringList{} << QStringLiteral("/srv/a") << QStringLiteral("/srv/a/");
        QTest::newRow("option wins") << QStringList{QStringLiteral("--app-dir"), QStringLiteral("/srv/b/")}
                                     << QStringLiteral("/srv/a") << QStringLiteral("/srv/b/");
        QTest::newRow("option with =") << QStringList{QStringLiteral("--app-dir=/srv/c")} << QString() << QStringLiteral("/srv/c/");
    }
    void appDir()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, env);
        QFETCH(QString, expected);
        // "/opt/hq" is the executable folder used as the last fallback. The lone "prog" argument
        // carries no option, so the first row falls through to that folder.
        QCOMPARE(resolveAppDir(args, env, QStringLiteral("/opt/hq")), expected);
    }

    void loadSysInfo_data()
    {
        QTest::addColumn<QByteArray>("ini");  // empty: no file
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("type");
        // With no file at all, the host defaults to "." and the connection type to "0".
        QTest::newRow("no file") << QByteArray() << QStringLiteral(".") << QStringLiteral("0");
        QTest::newRow("keys absent") << QByteArray("[Connect]\nOther=1\n") << QStringLiteral(".") << QStringLiteral("0");
        // A lower-case section and key with spaces around "=" are still read, so names match
        // regardless of case and the value is trimmed.
        QTest::newRow("direct") << QByteArray("[connect]\nhostname = srv01\nConnectType=-1\n") << QStringLiteral("srv01")
                                << QStringLiteral("-1");
        // Compared as text, never as a number.
        QTest::newRow("type kept as text") << QByteArray("[Connect]\nConnectType=01\n") << QStringLiteral(".")
                                           << QStringLiteral("01");
    }
    void loadSysInfo()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, host);
        QFETCH(QString, type);
        QTemporaryDir dir;
        // An empty row writes no file, which covers the missing-file case.
        if (!ini.isEmpty())
            writeFile(dir.filePath(QStringLiteral("MidSys.ini")), ini);
        const TSysInfo info = LoadSysInfo(dir.path());
        QCOMPARE(info.ServerHost, host);
        QCOMPARE(info.ConnectionType, type);
        // No row sets a call mode, so "0" is the default for all of them.
        QCOMPARE(info.RemoteCallMode, QStringLiteral("0"));
        // AppDir is the folder that was passed in, with a single slash appended.
        QCOMPARE(info.AppDir, dir.path() + QLatin1Char('/'));
    }

    // Which of the three connections a type reaches, and which gets ServerHost when
    // the module is created.
    void activeConnection_data()
    {
        QTest::addColumn<bool>("controller");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("active");     // "" = none
        QTest::addColumn<QString>("addressed");  // connection given ServerHost, "" = none
        // Standard program: types 0, 1 and 2 pick Dcom, Socket and Web. That same connection is
        // the one given ServerHost.
        QTest::newRow("dcom") << false << QStringLiteral("0") << QStringLiteral("Dcom") << QStringLiteral("Dcom");
        QTest::newRow("socket") << false << QStringLiteral("1") << QStringLiteral("Socket") << QStringLiteral("Socket");
        QTest::newRow("web") << false << QStringLiteral("2") << QStringLiteral("Web") << QStringLiteral("Web");
        // Type -1 is direct: no remote connection is active and none is addressed.
        QTest::newRow("direct") << false << QStringLiteral("-1") << QString() << QString();
        // An unknown type leaves no active connection, yet Web still receives the host.
        QTest::newRow("unknown") << false << QStringLiteral("5") << QString() << QStringLiteral("Web");
        // In the controller program no connection ever receives ServerHost, and an unknown type
        // falls back to Web as the active one.
        QTest::newRow("controller socket") << true << QStringLiteral("1") << QStringLiteral("Socket") << QString();
        QTest::newRow("controller unknown is web") << true << QStringLiteral("5") << QStringLiteral("Web") << QString();
        QTest::newRow("controller direct") << true << QStringLiteral("-1") << QString() << QString();
    }
    void activeConnection()
    {
        QFETCH(bool, controller);
        QFETCH(QString, type);
        QFETCH(QString, active);
        QFETCH(QString, addressed);
        TSysInfo info;
        info.ConnectionType = type;
        info.ServerHost = QStringLiteral("hallserver");
        QStringList log;
        // The factory captures the log by reference. Each fake appends its connect and disconnect
        // events there, which is what the final check reads.
        TfDM dm(info,
                [&log](RemoteConnection::Kind kind, const QString &server, const TSysInfo &) {
                    return std::make_unique<FakeRemoteConnection>(kind, server, &log);
                },
                controller ? TfDM::Program::Ondrell : TfDM::Program::Standard);
        auto *c = static_cast<FakeRemoteConnection *>(dm.ActiveConnection());
        QCOMPARE(c ? c->kindName() : QString(), active);
        // The main connection's server name depends only on the program kind, never on the
        // connection type.
        QCOMPARE(dm.DConMain()->serverName(), controller ? QStringLiteral("Saldrin.Ondrell") : QStringLiteral("Brennic.Queue"));
        QString got;
        // Scans all three connections for the one given the host. If several matched, the last one
        // found would win.
        for (RemoteConnection *r : {dm.DConMain(), dm.SockeConn(), dm.WebConn()})
            if (r->address() == QLatin1String("hallserver"))
                got = static_cast<FakeRemoteConnection *>(r)->kindName();
        QCOMPARE(got, addressed);
        QVERIFY(log.isEmpty());  // creating the module connects nothing
    }

    void connectionStringHasItsFixedOrder()
    {
        // The pieces always appear in this order, whatever the input. Tests further down compare
        // whole strings that rely on it.
        QCOMPARE(directConnectionString(QStringLiteral("(local)"), QStringLiteral("Queue"), QStringLiteral("sa"),
                                        QStringLiteral("pw")),
                 QStringLiteral("Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;"
                                "Initial Catalog=Queue;Data Source=(local)"));
    }

    void connectionStringLocation_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("kind");  // -1 = refused
        // "(local)" and "." both mean a data folder rather than a named server.
        QTest::newRow("(local)") << QStringLiteral("(local)") << QStringLiteral("Queue") << int(database::Location::Folder);
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("Queue") << int(database::Location::Folder);
        QTest::newRow("folder") << QStringLiteral("@tmp") << QStringLiteral("Q2") << int(database::Location::Folder);
        QTest::newRow("postgresql") << QStringLiteral("postgresql://db.example/hall?sslmode=disable;x")
                                    << QStringLiteral("Queue") << int(database::Location::Postgres);
        QTest::newRow("no server") << QString() << QStringLiteral("Queue") << -1;
        QTest::newRow("no database") << QStringLiteral(".") << QString() << -1;
        // A Windows-style instance name is refused, like a missing server or database.
        QTest::newRow("windows instance name") << QStringLiteral("SRV01\\SQLEXPRESS") << QStringLiteral("Queue") << -1;
    }
    void connectionStringLocation()
    {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(int, kind);
        QTemporaryDir tmp;
        // "@tmp" becomes a real temporary folder, so the folder case points at a directory that
        // exists.
        server.replace(QLatin1String("@tmp"), tmp.path());
        database::Location l;
        QString error;
        // The password contains ';', yet the user and catalog must still parse correctly.
        const bool ok = locationFromConnectionString(
            directConnectionString(server, database, QStringLiteral("u"), QStringLiteral("p;w")), &l, &error);
        QCOMPARE(ok ? int(l.kind) : -1, kind);
        // The error text is filled exactly when parsing fails.
        QCOMPARE(error.isEmpty(), ok);
        if (ok) {
            QCOMPARE(l.catalog, database);
            QCOMPARE(l.user, QStringLiteral("u"));
        }
        // Only a PostgreSQL location keeps the server text as its path.
        if (kind == database::Location::Postgres)
            QCOMPARE(l.path, server);
    }

    // The registry's four values open the database; no remote connection is touched.
    void openDirectConnection()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        {
            database::Catalog catalog(data);
            QString error;
            auto master = catalog.openMaster(&error);
            QVERIFY2(master, qPrintable(error));
            database::OpenOptions o;
            o.create = true;
            auto db = database::openDatabase(database::parseLocation(data, QStringLiteral("Queue")), &error, o);
            QVERIFY2(db, qPrintable(error));
            QVERIFY(database::createDemoStore(*db).ok());
        }
        Registry registry(dir.filePath(QStringLiteral("registry.ini")));
        TSysInfo info;
        info.ConnectionType = QStringLiteral("-1");
        QStringList log;
        TfDM dm(info, [&log](RemoteConnection::Kind kind, const QString &server, const TSysInfo &) {
            return std::make_unique<FakeRemoteConnection>(kind, server, &log);
        });

        // Missing values: the string has empty pieces and the attempt fails.
        QString error = dm.OpenDirectConnection(registry);
        // The first call runs with an empty registry. It fails and leaves no ADOMain, but the
        // string is still built with empty pieces.
        QVERIFY(!error.isEmpty());
        QVERIFY(!dm.ADOMain());
        QCOMPARE(dm.connectionString(), QStringLiteral("Provider=SQLOLEDB.1;Password=;Persist Security Info=True;"
                                                       "User ID=;Initial Catalog=;Data Source="));
        // The ODBC key exists after a failed attempt too, so opening creates it when it is
        // missing.
        QVERIFY(registry.keyExists(kOdbcRoot, kOdbcKey));

        QStringList values{data, QStringLiteral("Queue"), QStringLiteral("sa"), QStringLiteral("secret")};
        // Passing false writes the four values in odbcValueNames order. The data folder goes in as
        // Data Source.
        RegistryValues(registry, kOdbcRoot, kOdbcKey, odbcValueNames(), false, values);
        error = dm.OpenDirectConnection(registry);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(dm.ADOMain());
        QCOMPARE(dm.connectionString(), QStringLiteral("Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;"
                                                       "User ID=sa;Initial Catalog=Queue;Data Source=")
                                            + data);
        // The demo store has a name for location 000001, which shows the module reached the right
        // database.
        QCOMPARE(dm.ADOMain()->execute(QStringLiteral("select LocateNM from Locate where LocateID='000001'")).scalarText().isEmpty(),
                 false);
        // The direct path never touched a remote connection.
        QVERIFY(log.isEmpty());

        // A database the folder does not hold is refused, not created.
        values[1] = QStringLiteral("Nope");
        RegistryValues(registry, kOdbcRoot, kOdbcKey, odbcValueNames(), false, values);
        error = dm.OpenDirectConnection(registry);
        // The refusal names the missing database, and ADOMain is cleared again, so a failed reopen
        // leaves no old connection behind.
        QVERIFY(error.contains(QLatin1String("Nope")));
        QVERIFY(!dm.ADOMain());
        // No Nope.db file appears, so the direct path opens only existing databases and never
        // creates one.
        QVERIFY(!QFile::exists(data + QStringLiteral("/Nope.db")));
    }

    // A PostgreSQL server as Data Source: the login from User ID and Password, the
    // database from Initial Catalog. Each failure is the caller's error text with the
    // server's own words, and the embedded data folder is never touched.
    void openDirectConnectionToPostgres_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");  // empty: the connection opens
        // Reads the server's host and port from HQ_TEST_PG. When the variable is unset the rows
        // are still built, but the test function skips them.
        const QUrl pg(qEnvironmentVariable("HQ_TEST_PG"));
        const QString server = QStringLiteral("postgresql://%1:%2").arg(pg.host()).arg(pg.port());
        // "%DB%" is replaced later with the per-process database name, which exists only in the
        // "right login" row.
        QTest::newRow("right login") << server << "%DB%" << "clerk-7315" << "";
        QTest::newRow("wrong password") << server << "%DB%" << "7315" << "password authentication failed";
        QTest::newRow("unknown database") << server << "NoSuchQueue" << "clerk-7315" << "does not exist";
        // Port 1 on the loopback address is used as a server that cannot be reached.
        QTest::newRow("unreachable") << QStringLiteral("postgresql://127.0.0.1:1") << "%DB%" << "clerk-7315"
                                     << "Cannot connect to the PostgreSQL server";
    }

    void openDirectConnectionToPostgres()
    {
        if (qEnvironmentVariableIsEmpty("HQ_TEST_PG"))
            QSKIP("no PostgreSQL server (HQ_TEST_PG)");
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        // Points the embedded data folder into the temporary directory. The last checks prove it
        // is never created.
        qputenv("HALLQUEUE_DATA_DIR", data.toUtf8());
        // The clerk's own database, made by the clerk's login.
        const QString name = QStringLiteral("hqconn_%1").arg(QCoreApplication::applicationPid());
        database::Location own = database::parseLocation(server);
        own.catalog = name;
        own.user = QStringLiteral("clerk");
        own.password = QStringLiteral("clerk-7315");
        QString error;
        // Only the successful row creates the clerk's database. The other rows fail at login, at
        // connect, or on a different name.
        if (qstrcmp(QTest::currentDataTag(), "right login") == 0) {
            database::OpenOptions o;
            o.create = true;
            auto made = database::openDatabase(own, &error, o);
            QVERIFY2(made, qPrintable(error));
            QVERIFY(database::createDemoStore(*made).ok());
        }
        database.replace(QLatin1String("%DB%"), name);

        Registry registry(dir.filePath(QStringLiteral("registry.ini")));
        QStringList values{server, database, QStringLiteral("clerk"), password};
        RegistryValues(registry, kOdbcRoot, kOdbcKey, odbcValueNames(), false, values);
        TSysInfo info;
        info.ConnectionType = QStringLiteral("-1");
        // With an empty factory there are no remote connections, so only the direct path can work.
        TfDM dm(info, {});
        error = dm.OpenDirectConnection(registry);
        if (message.isEmpty()) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(dm.ADOMain()->execute(QStringLiteral("select LocateNM from Locate where LocateID='000001'")).scalarText(),
                     QStringLiteral("示范营业厅"));
            // The direct connection is closed first, and the drop runs from the "master" catalog
            // with FORCE, so the database can be removed while other sessions may still hold it.
            dm.closeDirect();
            own.catalog = QStringLiteral("master");
            auto master = database::openDatabase(own, &error);
            QVERIFY2(master, qPrintable(error));
            QVERIFY(master->executeNative(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name)).ok());
        } else {
            QVERIFY2(error.contains(message), qPrintable(error));
            // The error text must never echo the password it was given.
            QVERIFY2(!error.contains(password), qPrintable(error));
            QVERIFY(!dm.ADOMain());
        }
        QVERIFY(!QFile::exists(data));
        // A refused PostgreSQL catalog must not leave a local folder of that name behind.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("NoSuchQueue"))));
    }
};

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
