/*
 * Tests the Engine returned by openDatabase, mostly on a DbFixture database that already holds
 * rows (three Pellow rows, for example). The checks cover the SQL Server-style behaviour the
 * programs rely on, such as Convert styles, DATEDIFF, IsNull, Top and + on text, along with name
 * and text case, quoting through sqlQuote and sqlText, and errors that leave the engine usable.
 * Further tests open a second connection on f.location to check lock waits bounded by
 * busyTimeoutMs and the write scopes passed to begin. They also cover reconnection to a server,
 * refusal of foreign or missing files, a database file that cannot grow, the schema version and
 * the restart of the log under overlapping readers. Tests for a single kind of engine skip by
 * testingPostgres().
 */
#include "dbfixture.h"

#include "database/schema.h"
#include "database/sqlquote.h"

#include "database/sqliteengine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <thread>

using namespace database;

class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void semantics_data();
    void semantics();
    void selectStarKeepsDeclaredOrder();
    void statementsCannotReachOtherFiles();
    void namesAndTextIgnoreCase();
    void quotedValueRoundTrip();
    void malformedStatementLeavesEngineUsable();
    void lockedDatabaseIsWaitedForThenReported();
    void lostServerConnectionIsMadeAgain();
    void writersOfOtherStores_data();
    void writersOfOtherStores();
    void notADatabaseIsReportedNeverOverwritten();
    void missingFileWithoutCreate();
    void fullDiskNamedAsSuch();
    void schemaVersionAndReopen();
    void logRestartsUnderOverlappingReaders();
};

void TestEngine::semantics_data()
{
    // Each row is a statement and the text of the first value of its result.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // GetDate gives the same instant on every run here, so the rows built on it can compare exact
    // text.
    QTest::newRow("GetDate is the server clock") << "select GetDate()" << "2026-03-10 09:35:12.000";
    QTest::newRow("style 120 date") << "select Convert(varchar(10),getDate(),120)" << "2026-03-10";
    // Style 120 with length 19 keeps time to whole seconds: the ".5" fraction is dropped.
    QTest::newRow("style 120 full") << "select Convert(varchar(19),'2026-03-10 09:05:02.5',120)" << "2026-03-10 09:05:02";
    QTest::newRow("style 108") << "select Convert(varchar(12),getDate(),108)" << "09:35:12";
    QTest::newRow("style 112") << "select Convert(varchar(10),getDate(),112)" << "20260310";
    // Blanks around the number are ignored when converting to int.
    QTest::newRow("convert to int") << "select Convert(int,' 42 ')" << "42";
    // DATEDIFF counts boundaries crossed, not time elapsed: 10:59:59 to 11:00:00 crosses one
    // minute boundary and gives 1.
    QTest::newRow("minute boundary, one second apart")
        << "select DATEDIFF(minute,'2026-03-10 10:59:59','2026-03-10 11:00:00')" << "1";
    // 11:00:00 to 11:00:59 crosses no minute boundary, so 59 seconds still give 0.
    QTest::newRow("same minute, 59 seconds apart")
        << "select DATEDIFF(minute,'2026-03-10 11:00:00','2026-03-10 11:00:59')" << "0";
    // From minute 02 back to minute 00 gives -2, although only 90 seconds lie between.
    QTest::newRow("backwards") << "select DATEDIFF(minute,'2026-03-10 11:02:00','2026-03-10 11:00:30')" << "-2";
    QTest::newRow("day boundary") << "select DATEDIFF(day,'2026-03-10 23:59:59','2026-03-11 00:00:01')" << "1";
    // Only 0.2 seconds apart, but a whole-second boundary lies between them, so the result is 1.
    QTest::newRow("second") << "select DATEDIFF(second,'2026-03-10 09:00:00.900','2026-03-10 09:00:01.100')" << "1";
    QTest::newRow("IsNull") << "select IsNull(NULL,'x')" << "x";
    // The alias follows the closing parenthesis with no blank; on a table with no matching row Max
    // is NULL and IsNull turns it into 0.
    QTest::newRow("implicit alias") << "select  Isnull(Max(ID),0)ID from UpdateFile where FileName='Tarvane'  " << "0";
    QTest::newRow("Top") << "select Top 1 ServiceType from Pellow order by ServiceType desc" << "C";
    // A text column compared with a number and an integer column compared with text both find
    // rows.
    QTest::newRow("text column against number") << "select count(*) from print_text where (textcode<5)" << "5";
    QTest::newRow("integer column against text") << "select count(*) from Pellow where QueueNum='1'" << "3";
    // A quoted string after an expression names the column.
    QTest::newRow("string alias") << "select b.LocateNM '营业厅' from Locate b" << "示范营业厅";
    // + joins two texts but adds two numbers, as the last row shows.
    QTest::newRow("+ joins texts") << "select 'A'+'001'" << "A001";
    QTest::newRow("+ joins a column and texts")
        << "select Convert(varchar(10),getDate(),120)+' '+ServiceType from Pellow where ServiceType='A'" << "2026-03-10 A";
    QTest::newRow("+ adds numbers") << "select 1+2" << "3";
}

void TestEngine::semantics()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    // A new fixture for each row, so no row sees another's changes.
    DbFixture f;
    const Result r = f.exec(sql);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.scalarText(), expected);
}

void TestEngine::selectStarKeepsDeclaredOrder()
{
    DbFixture f;
    const Result r = f.exec(QStringLiteral("Select * from Queue"));
    // Columns come in the table's declared order, not sorted by name.
    QCOMPARE(columnNames(r).join(QLatin1Char(',')),
             QStringLiteral("ID,ServiceTypeID,QueueNum,Status,InDateTime,StartDateTime,EndDateTime,LocateID,WindowID,"
                            "UserCode,IsMove,Mobile,Levels"));
    // An alias after Count(*) without AS names the column.
    const Result alias = f.exec(QStringLiteral("Select Count(*) WaitNum from Queue"));
    QCOMPARE(alias.columns.at(0).name, QStringLiteral("WaitNum"));
}

// Statements come from clients of the application server too: ATTACH would let one
// create or read any file the server may.
void TestEngine::statementsCannotReachOtherFiles()
{
    // The engine must refuse ATTACH, and the file it names must not be created.
    DbFixture f(false);
    const QString other = f.dir.filePath(QStringLiteral("other.db"));
    const Result r = f.db->execute(QStringLiteral("ATTACH DATABASE '%1' AS other").arg(other));
    QVERIFY(!r.ok());
    QVERIFY(!QFile::exists(other));
    // A server engine takes data statements only: no COPY to a file of the server.
    const Result copy = f.db->execute(QStringLiteral("COPY Pellow TO '%1'").arg(other));
    QVERIFY(!copy.ok());
    QVERIFY(!QFile::exists(other));
    // The engine still answers after both refusals.
    QVERIFY(f.db->execute(QStringLiteral("select count(*) from Pellow")).ok());
}

void TestEngine::namesAndTextIgnoreCase()
{
    DbFixture f;
    // Table and column names match in any case, and so do text values: 'a' finds the row stored
    // with A.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from WINDOWSTATUS_CONFIG where locateid='000001'")), QStringLiteral("3"));
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from windowstatus_config")), QStringLiteral("3"));
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from Pellow where ServiceType='a'")), QStringLiteral("1"));
    // The embedded collation ignores trailing blanks, as SQL Server's does; citext on
    // PostgreSQL does not (values are trimmed by the programs before they are stored).
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from Pub_User where Code='admin  '")),
             f.postgres() ? QStringLiteral("0") : QStringLiteral("1"));
    // LIKE ignores case too: 'b%' finds B.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from Pellow where ServiceType like 'b%'")), QStringLiteral("1"));
}

void TestEngine::quotedValueRoundTrip()
{
    DbFixture f;
    // A value with a quote, a closing parenthesis, a DELETE and a comment marker; quoted by
    // sqlQuote it must be stored and found as plain text.
    const QString nasty = QStringLiteral("O'Brien'); DELETE FROM Queue --");
    QVERIFY(f.exec(QStringLiteral("Insert Into Region(RegionID,RegionNM) Values ('000009',%1)").arg(sqlQuote(nasty))).ok());
    QCOMPARE(f.scalar(QStringLiteral("select RegionNM from Region where RegionID='000009'")), nasty);
    // The same quoting in a WHERE finds exactly that one row.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from Region where RegionNM=%1").arg(sqlQuote(nasty))), QStringLiteral("1"));

    // Several values at once; a value that holds a placeholder stays literal.
    const QString placeholder = QStringLiteral("100%2 '%1'");
    QVERIFY(f.exec(sqlText(QStringLiteral("Insert Into Region(RegionID,RegionNM) Values (%1,%2)"), QStringLiteral("000010"),
                           placeholder))
                .ok());
    QCOMPARE(f.scalar(sqlText(QStringLiteral("select RegionNM from Region where RegionID=%1"), QStringLiteral("000010"))),
             placeholder);
}

void TestEngine::malformedStatementLeavesEngineUsable()
{
    DbFixture f;
    // Each bad statement fails with a message, and the engine stays open for the next one.
    Result r = f.db->execute(QStringLiteral("Selec * frm Queue"));
    QVERIFY(!r.ok());
    QVERIFY(!r.error.isEmpty());
    r = f.db->execute(QStringLiteral("select * from NoSuchTable"));
    // An unknown table is named in the error, in any case.
    QVERIFY(r.error.contains(QLatin1String("NoSuchTable"), Qt::CaseInsensitive));
    r = f.db->execute(QStringLiteral("Exec sp_NoSuchProcedure 'x'"));
    QVERIFY(r.error.contains(QLatin1String("Could not find stored procedure")));
    r = f.db->execute(QStringLiteral("select Convert(geography, 'x')"));
    QVERIFY2(r.error.contains(QLatin1String("is not a defined system type")), qPrintable(r.error));
    // Two statements in one call are refused as a whole.
    r = f.db->execute(QStringLiteral("select 1; select 2"));
    QVERIFY(r.error.contains(QLatin1String("Only one statement")));
    // After all the failures the data is unchanged and still readable.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from Pellow")), QStringLiteral("3"));
}

void TestEngine::lockedDatabaseIsWaitedForThenReported()
{
    DbFixture f;
    OpenOptions o;
    // The second connection waits at most 300 ms for a lock before it reports one.
    o.busyTimeoutMs = 300;
    QString error;
    auto other = openDatabase(f.location, &error, o);
    QVERIFY2(other, qPrintable(error));
    // f keeps the transaction open after its update, so the other connection cannot write.
    QVERIFY(f.db->begin(true).ok());
    QVERIFY(f.db->execute(QStringLiteral("Update Pellow Set QueueNum=5")).ok());
    QElapsedTimer t;
    t.start();
    // This update waits out the timeout, then fails; the time waited is logged but not checked.
    const Result r = other->execute(QStringLiteral("Update Pellow Set QueueNum=6"));
    const qint64 waited = t.elapsed();
    QVERIFY(!r.ok());
    QVERIFY2(r.error.contains(QLatin1String("locked by another program")), qPrintable(r.error));
    qInfo("waited %lld ms before reporting the lock", waited);
    // Committing releases the lock, so the same update now succeeds and sets the maximum to 6.
    QVERIFY(f.db->commit().ok());
    QVERIFY(other->execute(QStringLiteral("Update Pellow Set QueueNum=6")).ok());
    QCOMPARE(f.scalar(QStringLiteral("select max(QueueNum) from Pellow")), QStringLiteral("6"));
}

// The database server ends a connection (a restart, an administrator): the next read
// runs on a new one; a change in flight is reported, never repeated blindly.
void TestEngine::lostServerConnectionIsMadeAgain()
{
    if (!testingPostgres())
        QSKIP("a connection to a database server");
    DbFixture f;
    QString error;
    // A second connection, to the server's master, ends f's backend.
    Location admin = f.location;
    admin.catalog = QStringLiteral("master");
    auto master = openDatabase(admin, &error);
    QVERIFY2(master, qPrintable(error));
    // The backend id of f's current connection.
    const QString pid = f.scalar(QStringLiteral("select pg_backend_pid()"));
    QVERIFY(master->executeNative(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)).ok());
    // The next read succeeds, and the new backend id shows it ran on a new connection.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from Pellow")), QStringLiteral("3"));
    QVERIFY(f.scalar(QStringLiteral("select pg_backend_pid()")) != pid);

    // The connection is ended again, this time before a change.
    const QString again = f.scalar(QStringLiteral("select pg_backend_pid()"));
    QVERIFY(master->executeNative(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(again)).ok());
    // The change in flight is reported as failed, not repeated; sending it again runs on a new
    // connection.
    const Result change = f.db->execute(QStringLiteral("Update Pellow Set QueueNum=7"));
    QVERIFY(!change.ok());
    QVERIFY(f.db->execute(QStringLiteral("Update Pellow Set QueueNum=7")).ok());
}

// A writer names its store: on the server engine writers of two stores go side by side,
// and a ticket's rows beside any store's; a writer of the whole database waits for every
// other; in a file there is one writer.
void TestEngine::writersOfOtherStores_data()
{
    // An empty store name means the whole database and "(rows)" a ticket's rows; waitsOnServer is
    // the expected outcome on the server engine only.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("waitsOnServer");
    QTest::newRow("two stores") << "000001" << "000002" << false;
    // Store names that differ only in case are the same store.
    QTest::newRow("one store, any case") << "S0001" << "s0001" << true;
    QTest::newRow("store, then whole database") << "000001" << "" << true;
    QTest::newRow("whole database, then store") << "" << "000002" << true;
    QTest::newRow("store, then a ticket's rows") << "000001" << "(rows)" << false;
    QTest::newRow("a ticket's rows, then store") << "(rows)" << "000001" << false;
    QTest::newRow("whole database, then a ticket's rows") << "" << "(rows)" << true;
    QTest::newRow("a ticket's rows, then whole database") << "(rows)" << "" << true;
}

void TestEngine::writersOfOtherStores()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, waitsOnServer);
    DbFixture f(false);
    OpenOptions o;
    // 200 ms, so each lock is reported after a short wait.
    o.busyTimeoutMs = 200;
    QString error;
    auto other = openDatabase(f.location, &error, o);
    QVERIFY2(other, qPrintable(error));
    // Turns a row's text into the WriteScope that begin takes.
    const auto scope = [](const QString &s) { return s == QLatin1String("(rows)") ? WriteScope::rows() : WriteScope(s); };
    QVERIFY(f.db->begin(true, scope(first)).ok());
    // The second writer either waits out the timeout and fails with the lock message, or begins at
    // once and is rolled back.
    const Result r = other->begin(true, scope(second));
    const bool waited = !r.ok();
    if (waited)
        QVERIFY2(r.error.contains(QLatin1String("locked by another program")), qPrintable(r.error));
    else
        other->rollback();
    // On a file the second writer always waits, whatever the two scopes are.
    QCOMPARE(waited, f.postgres() ? waitsOnServer : true);
    f.db->rollback();
    // Once the first writer has rolled back, the second may begin in every case.
    QVERIFY(other->begin(true, scope(second)).ok());
    other->rollback();
}

void TestEngine::notADatabaseIsReportedNeverOverwritten()
{
    if (testingPostgres())
        QSKIP("a database file of the embedded engine");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.mdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Text repeated 200 times, so the file has length as well as content to keep.
    const QByteArray content = QByteArray("These are the clerk's notes, not a database.\n").repeated(200);
    file.write(content);
    file.close();
    OpenOptions o;
    o.create = true;
    QString error;
    // Even with create set, an existing file that is not a database is refused, not replaced.
    auto db = openDatabase(parseLocation(path), &error, o);
    QVERIFY(!db);
    QVERIFY2(error.contains(QLatin1String("not a HallQueue database")), qPrintable(error));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The refused open left the file's bytes unchanged.
    QCOMPARE(file.readAll(), content);
}

// A write that finds no room says so, and names the database it could not grow.
void TestEngine::fullDiskNamedAsSuch()
{
    if (testingPostgres())
        QSKIP("the embedded engine's own file");
    QTemporaryDir dir;
    OpenOptions o;
    o.create = true;
    QString error;
    auto db = openDatabase(parseLocation(dir.filePath(QStringLiteral("full.db"))), &error, o);
    QVERIFY2(db, qPrintable(error));
    // A file that may not grow stands for a full disk.
    QVERIFY(db->executeNative(QStringLiteral("PRAGMA max_page_count=%1").arg(
                db->executeNative(QStringLiteral("PRAGMA page_count")).scalarText().toInt())).ok());
    // A 200000-character value cannot fit in the existing pages.
    const Result r = db->execute(QStringLiteral("Insert Into Region(RegionID,RegionNM,Des) Values ('1','x','%1')")
                                     .arg(QString(200000, QLatin1Char('x'))));
    QVERIFY(!r.ok());
    QVERIFY2(r.error.contains(QLatin1String("is full")) && r.error.contains(QLatin1String("full.db")), qPrintable(r.error));
}

void TestEngine::missingFileWithoutCreate()
{
    QTemporaryDir dir;
    // On the server a fresh test location names a database that does not exist.
    if (testingPostgres()) {
        QString error;
        const Location missing = freshTestLocation(dir);
        QVERIFY(!openDatabase(missing, &error));
        QVERIFY2(error.contains(QLatin1String("does not exist")), qPrintable(error));
        // The same server with catalogue master, to check that the failed open created nothing.
        auto master = openDatabase(Location{Location::Postgres, missing.path, QStringLiteral("master"), {}, {}}, &error);
        QVERIFY2(master, qPrintable(error));
        QCOMPARE(master->execute(QStringLiteral("Select Name From SysDatabases Where Name=%1").arg(sqlQuote(missing.catalog)))
                     .rows.size(),
                 0);
        return;
    }
    QString error;
    // Without create, a missing file is reported and is not made.
    auto db = openDatabase(parseLocation(dir.filePath(QStringLiteral("none.db"))), &error);
    QVERIFY(!db);
    QVERIFY(error.contains(QLatin1String("does not exist")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.db"))));
}

void TestEngine::schemaVersionAndReopen()
{
    DbFixture f;
    // A new database carries the current schema version.
    QCOMPARE(schemaVersion(*f.db), kSchemaVersion);
    f.db.reset();
    QString error;
    // Closing and opening again keeps the fixture's data.
    auto again = openDatabase(f.location, &error);
    QVERIFY2(again, qPrintable(error));
    QCOMPARE(again->execute(QStringLiteral("select count(*) from Pellow")).scalarText(), QStringLiteral("3"));
}


// The server's workers read without pause and their reads overlap; the log of a file
// written meanwhile must still be started again instead of growing for as long as that
// lasts.
void TestEngine::logRestartsUnderOverlappingReaders()
{
    if (testingPostgres())
        QSKIP("the log of a database file");
    DbFixture f(false);
    // A table for large rows, made with the engine's own statement.
    QVERIFY(f.db->executeNative(QStringLiteral("create table Filler(id integer primary key, body blob)")).ok());
    std::atomic<bool> writing{true};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        QString error;
        // Each reader has its own connection; the lambda's copy of the shared_ptr keeps it open
        // until its thread ends.
        std::shared_ptr<Engine> reader(openDatabase(f.location, &error).release());
        QVERIFY2(reader, qPrintable(error));
        readers.emplace_back([reader, &writing] {
            // Each pass holds a read transaction for about 100 microseconds, so the two readers'
            // reads overlap.
            while (writing) {
                reader->begin(false);
                reader->executeNative(QStringLiteral("select count(*) from Filler"));
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                reader->commit();
            }
        });
    }
    // 12000 bytes per row, about five pages of 4096 bytes.
    const QByteArray body(12000, 'x');
    // About 5 pages each: without restarts the log ends above the limit. At a paced 500
    // commits a second a restart that found a reader in its way and waits for its next
    // try (a second later) adds 2,500 pages meanwhile, well inside the limit.
    const int commits = 4000;
    // The first failed insert ends the loop and fails the test after the readers are joined.
    bool written = true;
    for (int i = 0; i < commits && written; ++i) {
        written = f.db->executeNative(QStringLiteral("insert into Filler(body) values(?)"), {body}).ok();
        // About 2 ms between commits paces the writer near 500 commits a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Readers stop and are joined before the log is measured, so no thread still uses its
    // connection.
    writing = false;
    for (std::thread &t : readers)
        t.join();
    QVERIFY(written);
    // The log is the file named like the database plus "-wal".
    const qint64 wal = QFileInfo(f.db->location() + QStringLiteral("-wal")).size();
    // Twice the restart threshold in bytes, counting pages of 4096 bytes; 4000 commits of about
    // five pages each would go far past it without restarts.
    const qint64 limit = qint64(SqliteEngine::WalRestartPages) * 4096 * 2;
    qInfo("log file %lld bytes after %d commits of %lld bytes", wal, commits, qint64(body.size()));
    QVERIFY2(wal < limit, qPrintable(QStringLiteral("the log file is %1 bytes").arg(wal)));
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
