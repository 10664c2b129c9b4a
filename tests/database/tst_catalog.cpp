/*
 * Tests a folder of database files acting as a server whose master catalogue takes the setup
 * dialog's CREATE DATABASE, RESTORE DATABASE and sp_attach_db statements. init gives each test
 * function a new temporary folder with a master engine opened on it, and requires the backup under
 * HQ_BIN_DIR's Bak folder to exist. Tests send catalogue statements through exec on that master,
 * then open a registered database by folder plus name with openDatabase(parseLocation(...)) to
 * check its content. The PostgreSQL case runs only when HQ_TEST_PG names a server, and there every
 * statement goes to that server's master instead.
 */
#include "database/catalog.h"
#include "database/demodata.h"
#include "database/engine.h"
#include "database/sqlquote.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace database;

// The data folder as a server: the catalogue statements of the setup dialog.
class TestCatalog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void createRestoreAndOpen();
    void refusals_data();
    void refusals();
    void attachExistingFile();
    void catalogueStatementsNeedMaster();
    void localMeansDefaultFolder();
    void postgresServer();
    void copiedFolderServesItsOwnDatabase();
    void emptyOrMissingFileRefused_data();
    void emptyOrMissingFileRefused();

private:
    // Declared before m_master, so it is destroyed after it: the engine closes before its folder
    // is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The catalogue of m_dir; exec sends every statement here, so each test starts with nothing
    // registered.
    std::unique_ptr<Engine> m_master;
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Built from HQ_BIN_DIR alone; if that variable is unset the path becomes "/Bak/Queue.bak" and
    // init fails on the existence check.
    QString backup() const { return qEnvironmentVariable("HQ_BIN_DIR") + QStringLiteral("/Bak/Queue.bak"); }
    Result exec(const QString &sql) { return m_master->execute(sql); }
};

void TestCatalog::init()
{
    // A new folder for each test function, so databases registered by one test are never seen by
    // the next.
    m_dir.reset(new QTemporaryDir);
    QString error;
    // Opened without the create option; init requires this to succeed on an empty folder.
    m_master = openDatabase(parseLocation(m_dir->path(), QStringLiteral("master")), &error);
    QVERIFY2(m_master, qPrintable(error));
    QVERIFY2(QFile::exists(backup()), qPrintable(backup()));
}

void TestCatalog::createRestoreAndOpen()
{
    // The folder is new, so no Queue is registered yet.
    QVERIFY(exec(QStringLiteral("Select Name From SysDatabases Where Name='Queue'")).rows.isEmpty());
    // The dialog builds Windows-style paths; they work here too.
    const QString data = m_dir->path() + QStringLiteral("\\Data\\Queue_Data.mdf");
    // The FileName holds backslashes, as the dialog builds it; the statement must still place the
    // file inside the temporary folder.
    Result r = exec(QStringLiteral("CREATE DATABASE Queue on(Name='Queue_Data',FileName='%1')").arg(data));
    QVERIFY2(r.ok(), qPrintable(r.error));
    // The lookup uses 'queue' but the row gives back 'Queue': names match regardless of case, and
    // the stored name keeps the casing of CREATE.
    QCOMPARE(exec(QStringLiteral("Select Name From SysDatabases Where Name='queue'")).scalarText(), QStringLiteral("Queue"));
    // Logical names 'Queue_data' and 'Queue_log' are moved to the same files CREATE named, as the
    // dialog does.
    r = exec(QStringLiteral("RESTORE DATABASE Queue FROM disk='%1' WITH Replace,Move 'Queue_data' to '%2',"
                            "Move 'Queue_log' to '%3'")
                 .arg(backup(), data, m_dir->path() + QStringLiteral("\\Data\\Queue_log.ldf")));
    QVERIFY2(r.ok(), qPrintable(r.error));
    const QString file = exec(QStringLiteral("Select FileName From SysDatabases Where name='Queue'")).scalarText();
    // The backslash path from CREATE comes back in this platform's form under the temporary
    // folder.
    QCOMPARE(file, path(QStringLiteral("Data/Queue_Data.mdf")));

    QString error;
    auto queue = openDatabase(parseLocation(m_dir->path(), QStringLiteral("Queue")), &error);
    QVERIFY2(queue, qPrintable(error));
    // The backup holds an empty Pellow table.
    QCOMPARE(queue->execute(QStringLiteral("select count(*) from Pellow")).scalarText(), QStringLiteral("0"));
    // A row that the second restore must remove, which shows the restore replaced the content.
    QVERIFY(queue->execute(QStringLiteral("Insert Into Region(RegionID,RegionNM) Values ('000001','东区')")).ok());
    // Closes this connection before restoring again and reopens afterwards.
    queue.reset();

    // Restoring again over a database in use replaces its content with the backup's.
    r = exec(QStringLiteral("RESTORE DATABASE Queue FROM disk='%1' WITH REplace,Move 'Queue_data' to '%2',"
                            "Move 'Queue_Log' to '%3'")
                 .arg(backup(), file, file.left(file.size() - 8) + QStringLiteral("log.ldf")));
    // The log path cuts the 8 characters "Data.mdf" off the recorded name, so
    // ".../Data/Queue_Data.mdf" gives ".../Data/Queue_log.ldf"; "REplace" and "Queue_Log" also
    // differ in case from the first restore.
    QVERIFY2(r.ok(), qPrintable(r.error));
    queue = openDatabase(parseLocation(m_dir->path(), QStringLiteral("Queue")), &error);
    // Region is empty again: the row inserted above did not survive the restore.
    QCOMPARE(queue->execute(QStringLiteral("select count(*) from Region")).scalarText(), QStringLiteral("0"));
}

void TestCatalog::refusals_data()
{
    // Each row pairs a statement the master must refuse with text its error must contain; refusals
    // replaces %BAK% and %DIR% before running it.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    // refusals creates Shop before every row, so this second CREATE collides.
    QTest::newRow("create twice") << "CREATE DATABASE Shop" << "already exists";
    QTest::newRow("restore without replace") << "RESTORE DATABASE Shop FROM disk='%BAK%'" << "WITH REPLACE";
    QTest::newRow("restore from nothing") << "RESTORE DATABASE Other FROM disk='%DIR%/missing.bak' WITH Replace"
                                          << "does not exist";
    // notes.txt is written by refusals with plain text, so the file exists but holds no backup.
    QTest::newRow("restore from a text file") << "RESTORE DATABASE Other FROM disk='%DIR%/notes.txt' WITH Replace"
                                              << "not a valid database backup";
    // x.mdf is never created: the name collision is reported before the file is looked at.
    QTest::newRow("attach twice") << "EXEC sp_attach_db @dbname = N'Shop',  @filename1 = N'%DIR%/x.mdf'"
                                  << "already exists";
    // New is not registered, so only the missing file can cause this refusal.
    QTest::newRow("attach missing file") << "EXEC sp_attach_db @dbname = N'New',  @filename1 = N'%DIR%/none.mdf'"
                                         << "Unable to open";
}

void TestCatalog::refusals()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    // Shop is the only database in this test's new folder, which the count check at the end relies
    // on.
    QVERIFY(exec(QStringLiteral("CREATE DATABASE Shop")).ok());
    QFile notes(path(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a database at all, but long enough to look like a file header of something........\n");
    notes.close();
    // Placeholders are filled in the order %BAK% then %DIR%.
    sql.replace(QLatin1String("%BAK%"), backup()).replace(QLatin1String("%DIR%"), m_dir->path());
    const Result r = exec(sql);
    QVERIFY(!r.ok());
    // The count that follows must stay 1, Shop alone, so a refused RESTORE or attach left no row
    // for Other or New.
    QVERIFY2(r.error.contains(message), qPrintable(r.error));
    // Nothing was registered or changed by a refused statement.
    QCOMPARE(exec(QStringLiteral("Select count(*) From SysDatabases")).scalarText(), QStringLiteral("1"));
}

void TestCatalog::attachExistingFile()
{
    // With create set a missing file would be made, as long as its folder exists.
    OpenOptions o;
    o.create = true;
    QString error;
    // A single file path opens that file directly, outside any catalogue.
    auto made = openDatabase(parseLocation(path(QStringLiteral("elsewhere/Branch_Data.mdf"))), &error, o);
    QVERIFY(!made);  // its folder does not exist: reported, not created silently
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    made = openDatabase(parseLocation(path(QStringLiteral("elsewhere/Branch_Data.mdf"))), &error, o);
    QVERIFY2(made, qPrintable(error));
    // The region name identifies this file's content after it is attached; the result is not
    // checked.
    made->execute(QStringLiteral("Insert Into Region(RegionID,RegionNM) Values ('000001','北区')"));
    // The file is closed before the master attaches it.
    made.reset();
    // Registers the file outside m_dir under the name Branch; opening by m_dir plus Branch must
    // then reach that file.
    const Result r = exec(QStringLiteral("EXEC sp_attach_db @dbname = N'Branch',  @filename1 = N'%1'")
                              .arg(path(QStringLiteral("elsewhere/Branch_Data.mdf"))));
    QVERIFY2(r.ok(), qPrintable(r.error));
    auto branch = openDatabase(parseLocation(m_dir->path(), QStringLiteral("Branch")), &error);
    QVERIFY2(branch, qPrintable(error));
    QCOMPARE(branch->execute(QStringLiteral("select RegionNM from Region")).scalarText(), QStringLiteral("北区"));
}

void TestCatalog::catalogueStatementsNeedMaster()
{
    OpenOptions o;
    o.create = true;
    QString error;
    // Creates Queue by opening it with create, without any CREATE DATABASE through master.
    auto queue = openDatabase(parseLocation(m_dir->path(), QStringLiteral("Queue")), &error, o);
    QVERIFY2(queue, qPrintable(error));
    // A catalogue statement on a connection to an ordinary database is refused, and the error
    // names master.
    const Result r = queue->execute(QStringLiteral("CREATE DATABASE Other"));
    QVERIFY(r.error.contains(QLatin1String("master")));
    // Without create, an unregistered name is not opened and the error says it does not exist.
    auto none = openDatabase(parseLocation(m_dir->path(), QStringLiteral("Nowhere")), &error);
    QVERIFY(!none);
    QVERIFY(error.contains(QLatin1String("does not exist")));
}

void TestCatalog::localMeansDefaultFolder()
{
    // The setting stays in the process environment for the test functions that run after this one.
    qputenv("HALLQUEUE_DATA_DIR", m_dir->path().toUtf8());
    // All three spellings, in either case, stand for the folder named by HALLQUEUE_DATA_DIR.
    for (const char *server : {"(local)", ".", "(LOCAL)"}) {
        const Location l = parseLocation(QString::fromLatin1(server), QStringLiteral("Queue"));
        QCOMPARE(l.kind, Location::Folder);
        QCOMPARE(l.path, m_dir->path());
    }
    // A path to one file gives a File location and a postgresql URL a Postgres location, both
    // without a catalogue name.
    QCOMPARE(parseLocation(path(QStringLiteral("q.db"))).kind, Location::File);
    QCOMPARE(parseLocation(QStringLiteral("postgresql://u:p@h/db")).kind, Location::Postgres);
}

// The same statements against a PostgreSQL server: the backup is the embedded engine's
// file, loaded row by row; a failed restore leaves the database as it was.
void TestCatalog::postgresServer()
{
    const QString server = qEnvironmentVariable("HQ_TEST_PG");
    if (server.isEmpty())
        QSKIP("no PostgreSQL server (HQ_TEST_PG)");
    // The process id in the name keeps runs of this test from sharing one database.
    const QString name = QStringLiteral("hqcat_%1").arg(QCoreApplication::applicationPid());
    QString error;
    Location catalogue = parseLocation(server);
    catalogue.catalog = QStringLiteral("master");
    auto master = openDatabase(catalogue, &error);
    QVERIFY2(master, qPrintable(error));
    // Removes what an earlier failed run left; the result is not checked, so a first run passes
    // too.
    master->executeNative(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    // Each statement written with %1 gets the test database's name.
    auto run = [&](const QString &sql) { return master->execute(sql.arg(name)); };
    const QString exists = QStringLiteral("Select Name From SysDatabases Where Name='%1'");
    QVERIFY(run(exists).rows.isEmpty());
    // The on(...) clause with a Windows file name, as the dialog sends it, must be accepted by the
    // server as well.
    Result r = run(QStringLiteral("CREATE DATABASE %1 on(Name='Queue_Data',FileName='d:\\Queue\\Data\\x.mdf')"));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(run(exists).scalarText(), name);
    QVERIFY(run(QStringLiteral("CREATE DATABASE %1")).error.contains(QLatin1String("already exists")));

    // A backup with the demo store in it.
    const QString bak = path(QStringLiteral("demo.bak"));
    {
        OpenOptions o;
        o.create = true;
        // demo.bak is an embedded-engine file filled by createDemoStore and closed at the end of
        // this block, before any restore reads it.
        auto file = openDatabase(parseLocation(bak), &error, o);
        QVERIFY2(file, qPrintable(error));
        QVERIFY(createDemoStore(*file).ok());
    }
    Location target = parseLocation(server);
    target.catalog = name;
    auto db = openDatabase(target, &error);
    QVERIFY2(db, qPrintable(error));
    // A row the demo backup lacks, so whether a restore replaced the content can be seen.
    QVERIFY(db->execute(QStringLiteral("Insert Into Region(RegionID,RegionNM) Values ('000001','东区')")).ok());
    db.reset();
    // %3 is either empty or "Replace,", giving "WITH  Move ..." or "WITH Replace, Move ...", so
    // one text checks both the refusal and the restore.
    const QString restore = QStringLiteral("RESTORE DATABASE %1 FROM disk=%2 WITH %3 Move 'Queue_data' to 'd:\\x.mdf'");
    r = master->execute(restore.arg(name, sqlQuote(bak), QString()));
    QVERIFY2(r.error.contains(QLatin1String("WITH REPLACE")), qPrintable(r.error));
    QFile notes(path(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // 25 bytes repeated 40 times: 1000 bytes of text with no backup in it.
    notes.write(QByteArray("not a backup, only words ").repeated(40));
    notes.close();
    r = master->execute(restore.arg(name, sqlQuote(notes.fileName()), QStringLiteral("Replace,")));
    QVERIFY2(r.error.contains(QLatin1String("not a valid database backup")), qPrintable(r.error));
    // After the failed restore the earlier row is still there, so a refused restore changed
    // nothing.
    db = openDatabase(target, &error);
    QVERIFY2(db, qPrintable(error));
    QCOMPARE(db->execute(QStringLiteral("select RegionNM from Region")).scalarText(), QStringLiteral("东区"));
    db.reset();

    r = master->execute(restore.arg(name, sqlQuote(bak), QStringLiteral("Replace,")));
    QVERIFY2(r.ok(), qPrintable(r.error));
    db = openDatabase(target, &error);
    QVERIFY2(db, qPrintable(error));
    // The row inserted before the restore is gone.
    QCOMPARE(db->execute(QStringLiteral("select count(*) from Region where RegionNM='东区'")).scalarText(),
             QStringLiteral("0"));
    // The demo store has three Pellow rows in location 000001 and its own Locate name.
    QCOMPARE(db->execute(QStringLiteral("select count(*) from Pellow where LocateID='000001'")).scalarText(),
             QStringLiteral("3"));
    QCOMPARE(db->execute(QStringLiteral("select LocateNM from Locate")).scalarText(), QStringLiteral("示范营业厅"));
    db.reset();

    // An embedded-engine file cannot be attached to the server; the error points to restoring it
    // as a backup instead.
    r = master->execute(QStringLiteral("EXEC sp_attach_db @dbname = N'Other',  @filename1 = N'%1'").arg(bak));
    QVERIFY2(r.error.contains(QLatin1String("restore a backup")), qPrintable(r.error));
    // Drops the test database so the server is left as it was found.
    QVERIFY(master->executeNative(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name)).ok());
}

// The catalogue names files inside its folder relative to it: a copy of the folder
// serves the copy's database.
void TestCatalog::copiedFolderServesItsOwnDatabase()
{
    OpenOptions o;
    o.create = true;
    QString error;
    const QString original = path(QStringLiteral("original")), copy = path(QStringLiteral("copy"));
    QDir().mkpath(original);
    // Creates Queue in the original folder, which is registered in that folder's own catalogue.
    auto db = openDatabase(parseLocation(original, QStringLiteral("Queue")), &error, o);
    QVERIFY2(db, qPrintable(error));
    QVERIFY(db->execute(QStringLiteral("Insert Into Region(RegionID,RegionNM) Values ('000001','东区')")).ok());
    db.reset();
    QDir().mkpath(copy);
    // Copies every file of the original folder, catalogue included.
    for (const QString &f : QDir(original).entryList(QDir::Files))
        QVERIFY(QFile::copy(original + QLatin1Char('/') + f, copy + QLatin1Char('/') + f));
    db = openDatabase(parseLocation(original, QStringLiteral("Queue")), &error);
    // Changing the original after the copy must not show up in the copy.
    QVERIFY(db->execute(QStringLiteral("Update Region Set RegionNM='改了' Where RegionID='000001'")).ok());
    db = openDatabase(parseLocation(copy, QStringLiteral("Queue")), &error);
    QVERIFY2(db, qPrintable(error));
    // The copy still holds the old value, so its catalogue opened the copy's file and not the
    // original's.
    QCOMPARE(db->execute(QStringLiteral("select RegionNM from Region")).scalarText(), QStringLiteral("东区"));
    auto master = openDatabase(parseLocation(copy, QStringLiteral("master")), &error);
    // Read through the copy's master, the recorded file name lies inside the copy.
    QCOMPARE(master->execute(QStringLiteral("Select FileName From SysDatabases Where name='Queue'")).scalarText(),
             copy + QStringLiteral("/Queue_Data.mdf"));
}

// A registered database whose file went empty or missing is reported, never replaced
// by a new empty database (numbers from 001, no users).
void TestCatalog::emptyOrMissingFileRefused_data()
{
    // remove true deletes the database file; false cuts it to zero bytes.
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << false << "is empty";
    QTest::newRow("missing") << true << "does not exist";
}

void TestCatalog::emptyOrMissingFileRefused()
{
    QFETCH(bool, remove);
    QFETCH(QString, message);
    OpenOptions o;
    o.create = true;
    QString error;
    // Registers Queue and creates its file, then closes it.
    auto db = openDatabase(parseLocation(m_dir->path(), QStringLiteral("Queue")), &error, o);
    QVERIFY2(db, qPrintable(error));
    db.reset();
    const QString file = path(QStringLiteral("Queue_Data.mdf"));
    // The -wal and -shm files beside it are removed too, leaving only the main file's state to
    // decide.
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    if (remove)
        QVERIFY(QFile::remove(file));
    else
        QVERIFY(QFile(file).resize(0));
    // Opening without create must fail instead of starting a new empty database.
    QVERIFY(!openDatabase(parseLocation(m_dir->path(), QStringLiteral("Queue")), &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    // The refused open left the file as it was: still missing, or still zero bytes long.
    QCOMPARE(QFile::exists(file), !remove);
    QCOMPARE(QFileInfo(file).size(), qint64(0));
}

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
