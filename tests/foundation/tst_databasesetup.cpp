/*
 * Tests the database setup dialog logic through ScriptedDialogs. The test queues button answers
 * and file choices in advance, then reads back each message as "title|text". Every test builds a
 * fresh installation folder holding the shipped Queue.bak and an empty server folder, and points
 * DatabaseSetup at it. confirm() validates the fields, stores them in the registry and then either
 * reports success or offers to create the database. createDatabase(), restoreDatabase() and the
 * attach route each check the text they show and the statements they send.
 */
#include "scripteddialogs.h"

#include "foundation/databasesetup.h"
#include "foundation/datamodule.h"
#include "foundation/registry.h"

#include "database/catalog.h"
#include "database/engine.h"

#include <QtTest>

using namespace foundation;
using Field = DatabaseSetup::Field;

namespace {

// An installation (AppDir with Bak/Queue.bak) and a server (a data folder), empty.
struct Setup {
    // Members are initialised in declaration order, so the temporary directory must come first:
    // every path below is built from it.
    QTemporaryDir dir;
    // The trailing slash matters, because the expected messages join appDir directly with "Bak/"
    // and "Data/".
    QString appDir = dir.filePath(QStringLiteral("app/"));
    QString server = dir.filePath(QStringLiteral("server"));
    Registry registry{dir.filePath(QStringLiteral("registry.ini"))};
    ScriptedDialogs dialogs;

    Setup()
    {
        QDir().mkpath(appDir + QStringLiteral("Bak"));
        QDir().mkpath(server);
        // Copies the shipped backup from the build output. initTestCase fails the whole run if
        // that backup is absent.
        QFile::copy(qEnvironmentVariable("HQ_BIN_DIR") + QStringLiteral("/Bak/Queue.bak"), appDir + QStringLiteral("Bak/Queue.bak"));
    }
    std::unique_ptr<DatabaseSetup> dialog()
    {
        auto d = std::make_unique<DatabaseSetup>(registry, dialogs, appDir);
        // Aims the dialog at the empty server folder instead of its "(local)" default.
        d->serverName = server;
        return d;
    }
    QStringList registryValues()
    {
        QStringList v{QString(), QString(), QString(), QString()};
        // Passing true reads the four stored values into v. Entries that were never stored stay
        // empty.
        RegistryValues(registry, kOdbcRoot, kOdbcKey, odbcValueNames(), true, v);
        return v;
    }
    // Opens the named database on the server; null when it is not there.
    std::unique_ptr<database::Engine> open(const QString &name)
    {
        QString error;
        // A missing database yields null, and the error text is dropped.
        return database::openDatabase(database::parseLocation(server, name), &error);
    }
};

} // namespace

class TestDatabaseSetup : public QObject {
    Q_OBJECT
private slots:
    // Every test depends on the shipped backup, so its absence stops the run here.
    void initTestCase() { QVERIFY(QFile::exists(qEnvironmentVariable("HQ_BIN_DIR") + QStringLiteral("/Bak/Queue.bak"))); }

    void freshMachineShowsDefaults()
    {
        Setup s;
        DatabaseSetup d(s.registry, s.dialogs, s.appDir);
        // Defaults apply only while the registry holds nothing.
        QCOMPARE(QStringList({d.serverName, d.databaseName, d.userId, d.password}),
                 QStringList({QStringLiteral("(local)"), QStringLiteral("Queue"), QStringLiteral("sa"), QStringLiteral("7315")}));
        QStringList values{QStringLiteral("/srv/hall"), QStringLiteral("Shop"), QStringLiteral("clerk"), QString()};
        RegistryValues(s.registry, kOdbcRoot, kOdbcKey, odbcValueNames(), false, values);
        DatabaseSetup e(s.registry, s.dialogs, s.appDir);
        // Once values are stored they replace all four defaults, including an empty password.
        QCOMPARE(QStringList({e.serverName, e.databaseName, e.userId, e.password}), values);
        // Picking the type clears the server and resets the login to "sa".
        e.typePicked();
        QCOMPARE(e.serverName, QString());
        QCOMPARE(e.userId, QStringLiteral("sa"));
        // The server string has a leading space and targets the master catalog, not the chosen
        // database.
        QCOMPARE(e.serverConnectionString(), QStringLiteral(" Provider=SQLOLEDB.1;Password=;Persist Security Info=True;"
                                                            "User ID=sa;Initial Catalog=master;Data Source="));
    }

    void requiredEdits_data()
    {
        QTest::addColumn<int>("empty");  // 0 server, 1 database, 2 login
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        QTest::newRow("server") << 0 << QStringLiteral("提示|服务器名称不能为空!") << int(Field::Server);
        QTest::newRow("database") << 1 << QStringLiteral("提示|数据库不能为空!") << int(Field::Database);
        QTest::newRow("login") << 2 << QStringLiteral("提示|登录用户不能为空!") << int(Field::User);
    }
    void requiredEdits()
    {
        QFETCH(int, empty);
        QFETCH(QString, message);
        QFETCH(int, focus);
        Setup s;
        auto d = s.dialog();
        // Index order matches the "empty" column: 0 server, 1 database, 2 login.
        QString *fields[] = {&d->serverName, &d->databaseName, &d->userId};
        *fields[empty] = QStringLiteral("  ");
        QVERIFY(!d->confirm());
        QCOMPARE(s.dialogs.shown, QStringList{message});
        QCOMPARE(int(d->focus()), focus);
        // A refused confirm stores nothing in the registry.
        QCOMPARE(s.registryValues(), (QStringList{QString(), QString(), QString(), QString()}));  // nothing stored
    }

    // Confirm on a server without the database: the values are stored first, then the
    // question; Yes creates it from the shipped backup.
    void confirmCreatesFromTheDefaultBackup()
    {
        Setup s;
        auto d = s.dialog();
        d->password.clear();
        // The first answer, No, declines creation, so confirm returns false.
        s.dialogs.answers << IdNo;
        QVERIFY(!d->confirm());
        // The values were stored even though the user said No.
        QCOMPARE(s.registryValues(), (QStringList{s.server, QStringLiteral("Queue"), QStringLiteral("sa"), QString()}));
        QCOMPARE(s.dialogs.shown.last(), QStringLiteral("排队系统提示|数据库Queue不存在,是否建立?"));

        s.dialogs.shown.clear();
        // Three answers in order: create the database, use the default backup, acknowledge the
        // success message.
        s.dialogs.answers << IdYes << IdYes << IdOk;
        QVERIFY(d->confirm());
        QCOMPARE(s.dialogs.shown.at(1), QStringLiteral("排队系统提示|按默认的备份文件 ") + s.appDir
                                            + QStringLiteral("Bak/Queue.bak 建立数据库?\r\r(选择[否],可以浏览选择其它备份文件)"));
        QCOMPARE(s.dialogs.shown.at(2), QStringLiteral("提示|数据库Queue建立成功,按[确认]继续!\r\r") + s.appDir
                                            + QStringLiteral("Data/Queue_Data.mdf"));
        // The data file lands in the installation's Data folder, named after the database with a
        // _Data.mdf suffix.
        QVERIFY(QFile::exists(s.appDir + QStringLiteral("Data/Queue_Data.mdf")));
        auto db = s.open(QStringLiteral("Queue"));
        QVERIFY(db);
        QVERIFY(db->execute(QStringLiteral("select count(*) from Pellow")).ok());

        // Now it exists: confirm closes without touching it.
        db->execute(QStringLiteral("insert into Region (RegionID, RegionNM) values ('000009', 'kept')"));
        s.dialogs.shown.clear();
        // The database now exists, so confirm only reports success and leaves its rows alone.
        QVERIFY(d->confirm());
        QCOMPARE(s.dialogs.shown, QStringList{QStringLiteral("提示|数据库设置成功！")});
        QCOMPARE(db->execute(QStringLiteral("select RegionNM from Region where RegionID='000009'")).scalarText(), QStringLiteral("kept"));
    }

    void createRefusals_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("removeDefaultBackup");
        QTest::addColumn<QString>("last");
        // The user agrees to the default backup, but the file was removed, so the path in the
        // message is the missing file.
        QTest::newRow("default backup missing") << QList<int>{IdYes} << QStringList{} << true
                                                << QStringLiteral("提示|SQL Server备份文件@Bak/Queue.bak不存在,请检查!");
        // Answering No leads to browsing. With no file queued, the last record is the file dialog
        // itself, which means a cancelled choice.
        QTest::newRow("browse cancelled") << QList<int>{IdNo} << QStringList{} << false
                                          << QStringLiteral("file|选择SQL Server数据库备份文件...|Queue.bak");
        // An empty file name and a file that does not exist get the same refusal.
        QTest::newRow("browse to nothing") << QList<int>{IdNo} << QStringList{QString()} << false
                                           << QStringLiteral("提示|没有选中正确的数据库备份文件,请重新选择!");
        QTest::newRow("browse to a missing file") << QList<int>{IdNo} << QStringList{QStringLiteral("/nonexistent.bak")} << false
                                                  << QStringLiteral("提示|没有选中正确的数据库备份文件,请重新选择!");
    }
    void createRefusals()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, files);
        QFETCH(bool, removeDefaultBackup);
        QFETCH(QString, last);
        Setup s;
        if (removeDefaultBackup)
            QFile::remove(s.appDir + QStringLiteral("Bak/Queue.bak"));
        auto d = s.dialog();
        s.dialogs.answers = answers;
        s.dialogs.files = files;
        d->createDatabase();
        // "@" in the expected text is replaced with the installation folder.
        QCOMPARE(s.dialogs.shown.last(), last.replace(QLatin1String("@"), s.appDir));
        // No refusal path leaves a database behind.
        QVERIFY(!s.open(QStringLiteral("Queue")));
    }

    // A database of that name exists: creating asks first; No changes nothing.
    void createAsksBeforeOverwriting()
    {
        Setup s;
        auto d = s.dialog();
        // createDatabase asks no creation question, so the answers are: use the default backup,
        // then acknowledge success.
        s.dialogs.answers << IdYes << IdOk;
        d->createDatabase();
        auto db = s.open(QStringLiteral("Queue"));
        QVERIFY(db);
        db->execute(QStringLiteral("insert into Region (RegionID, RegionNM) values ('000009', 'kept')"));
        db.reset();
        // An existing data file would send createDatabase down the attach route instead.
        QFile::remove(d->attachFile());  // so that the backup route is offered again
        // Registered still, file gone: the overwrite question comes.
        s.dialogs.shown.clear();
        // Yes to the default backup, then No to the overwrite question.
        s.dialogs.answers = {IdYes, IdNo};
        d->createDatabase();
        QCOMPARE(s.dialogs.shown.last(), QStringLiteral("排队系统提示|数据库Queue已经存在,是否覆盖?"));
        // Declining the overwrite means no RESTORE is sent, so the row inserted above survives.
        QVERIFY(!d->sentStatements().last().startsWith(QLatin1String("RESTORE")));
    }

    void restorePutsTheLogBesideTheDataFile()
    {
        Setup s;
        auto d = s.dialog();
        d->databaseName = QStringLiteral("Shop");
        // Creates Shop so that a restore has a target.
        s.dialogs.answers << IdYes << IdOk;
        d->createDatabase();
        QVERIFY(s.open(QStringLiteral("Shop")));
        s.dialogs.shown.clear();
        // Each restore consumes one queued file choice, so one is queued before each call.
        s.dialogs.files << s.appDir + QStringLiteral("Bak/Queue.bak");
        d->restoreDatabase();
        QCOMPARE(s.dialogs.shown.last(), QStringLiteral("提示|数据恢复成功!"));
        const QString data = s.appDir + QStringLiteral("Data/Shop_Data.mdf");
        // The logical names are built from the database name with _data and _Log suffixes. The log
        // file goes into the same Data folder as the data file.
        QCOMPARE(d->sentStatements().last(),
                 QStringLiteral("RESTORE DATABASE Shop FROM disk='") + s.appDir + QStringLiteral("Bak/Queue.bak' WITH REplace,Move 'Shop_data' to '")
                     + data + QStringLiteral("',Move 'Shop_Log' to '") + s.appDir + QStringLiteral("Data/Shop_log.ldf'"));

        d->databaseName = QStringLiteral("Other");
        s.dialogs.files << s.appDir + QStringLiteral("Bak/Queue.bak");
        d->restoreDatabase();
        // Restoring needs the target database to exist already; it is never created by a restore.
        QCOMPARE(s.dialogs.shown.last(), QStringLiteral("提示|数据库[Other]不存在，请选择其它数据库或新建数据库!"));
    }

    void attachAnExistingDataFile()
    {
        Setup s;
        auto d = s.dialog();
        d->databaseName = QStringLiteral("Hall");
        // A data file left by an earlier installation.
        QDir().mkpath(d->dataFolder());
        // The backup copied to attachFile() is what the attach route then finds as an existing
        // data file.
        QVERIFY(QFile::copy(s.appDir + QStringLiteral("Bak/Queue.bak"), d->attachFile()));
        s.dialogs.answers << IdYes << IdYes << IdOk;
        d->createDatabase();
        // The first question offers to attach the file it found, naming its full path.
        QCOMPARE(s.dialogs.shown.first(), QStringLiteral("排队系统提示|已经存在数据库源文件\r\r") + d->attachFile()
                                              + QStringLiteral("，需要附加数据库吗!"));
        QCOMPARE(s.dialogs.shown.last(), QStringLiteral("提示|数据库附加成功!"));
        QVERIFY(s.open(QStringLiteral("Hall")));
    }

    void unsafeNamesAreRefused()
    {
        Setup s;
        auto d = s.dialog();
        d->databaseName = QStringLiteral("Q; DROP DATABASE Queue");
        d->createDatabase();
        // Only letters, digits and underscores are allowed. The refusal comes before anything is
        // sent.
        QCOMPARE(s.dialogs.shown, QStringList{QStringLiteral("提示|数据库名称只能由字母、数字和下划线组成!")});
        // No statement at all reached the server.
        QVERIFY(d->sentStatements().isEmpty());
    }

    void serverErrorsAreShown()
    {
        Setup s;
        auto d = s.dialog();
        // A backslash instance name cannot be reached here, so connecting fails.
        d->serverName = QStringLiteral("NOSUCHSERVER\\SQLEXPRESS");
        QVERIFY(!d->confirm());
        // The server's failure is shown under the connection-settings title.
        QVERIFY(s.dialogs.shown.last().startsWith(QStringLiteral("数据库连接设置|")));
        // The registry keeps the typed values even though the connection failed.
        QCOMPARE(s.registryValues().first(), QStringLiteral("NOSUCHSERVER\\SQLEXPRESS"));  // kept anyway
    }
};

QTEST_GUILESS_MAIN(TestDatabaseSetup)
#include "tst_databasesetup.moc"
