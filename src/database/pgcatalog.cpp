/*
 * Catalogue commands on a PostgreSQL server. openPostgresCatalogue connects to the "postgres"
 * maintenance database, adds a session-only SysDatabases view over pg_database, and installs a
 * handler that serves CREATE DATABASE and RESTORE DATABASE on that same connection; it refuses any
 * attach call. A restore reads an embedded-engine backup file from a scratch copy and brings it to
 * the current schema. It then copies the backup's tables into a freshly created staging database.
 * Only after that does it drop the existing database and rename the staging one into its place; on
 * failure the staging database is dropped.
 */
#include "pgengine.h"

#include "schema.h"
#include "sqliteengine.h"
#include "sqlquote.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace database {
namespace {

// Returns false both when the database is absent and when the query fails. Callers tell these
// apart by *error, which is set only on failure.
bool exists(Engine &master, const QString &database, QString *error)
{
    const Result r = master.executeNative(QStringLiteral("SELECT 1 FROM pg_database WHERE datname=$1"), {database});
    if (!r.ok())
        *error = r.error;
    return r.ok() && !r.rows.isEmpty();
}

// Copies every table of a backup into an empty database of the same schema version.
// Names come from the file: only tables and columns of the schema are taken, so no
// name of the file reaches a statement unchecked.
Result copyTables(SqliteEngine &from, Engine &to)
{
    // SchemaVersion is left out because the target's version comes from applySchema on the target
    // itself.
    const Result tables = from.executeNative(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%' AND name<>'SchemaVersion'"));
    if (!tables.ok())
        return tables;
    // One write transaction covers every table, so one failing row rolls back everything copied so
    // far.
    Result r = to.begin(true);
    for (int t = 0; t < tables.rows.size() && r.ok(); ++t) {
        const QString table = tables.rows.at(t).constFirst().toString();
        const QStringList declared = declaredColumns(table);
        if (declared.isEmpty())
            continue; // not a table of ours
        const Result rows = from.executeNative(QStringLiteral("SELECT * FROM %1").arg(sqlQuoteName(table)));
        if (!rows.ok()) {
            r = rows;
            break;
        }
        QStringList columns, marks;
        // Placeholders follow the backup's column order. For example, three columns give
        // "$1,$2,$3", and each row's values bind by position.
        for (int c = 0; c < rows.columns.size() && r.ok(); ++c) {
            const QString &name = rows.columns.at(c).name;
            // A column the schema does not declare stops the whole restore.
            if (!declared.contains(name, Qt::CaseInsensitive))
                r = Result::failure(QStringLiteral("The backup's table %1 has a column %2 this program does not know.")
                                        .arg(table, name));
            columns << name;
            marks << QStringLiteral("$%1").arg(c + 1);
        }
        if (!r.ok())
            break;
        const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        for (const auto &row : rows.rows) {
            r = to.executeNative(insert, row);
            if (!r.ok()) {
                // The table name is prefixed to the error, and the first failing row ends the
                // copy.
                r.error = QStringLiteral("Restoring table %1 failed: %2").arg(table, r.error);
                break;
            }
        }
    }
    if (!r.ok()) {
        to.rollback();
        return r;
    }
    return to.commit();
}

// RESTORE on a server: the backup is the embedded engine's database file (the same
// Queue.bak for both engines). It is loaded into a database of its own first, and only
// a complete copy takes the place of the existing database.
Result restore(Engine &master, const Location &server, const CatalogCommand &cmd)
{
    const QString source = QFileInfo(cmd.disk).absoluteFilePath();
    if (!QFileInfo(source).isFile())
        return Result::failure(
            QStringLiteral("Cannot open backup device '%1'. The file does not exist.").arg(cmd.disk));
    QString error;
    const bool present = exists(master, cmd.database, &error);
    if (!error.isEmpty())
        return Result::failure(error);
    if (present && !cmd.replace)
        return Result::failure(QStringLiteral("The backup set holds a backup of a database other than the existing "
                                              "'%1' database; use WITH REPLACE to overwrite it.")
                                   .arg(cmd.database));
    // The backup is read from a copy: opening it brings it to this program's schema.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("restore.db"));
    // Reading a copy leaves the given backup file unchanged when applySchema upgrades it.
    // QTemporaryDir removes the copy when restore returns.
    if (!scratch.isValid() || !QFile::copy(source, copy))
        return Result::failure(QStringLiteral("Cannot read backup device '%1'.").arg(source));
    // A file that is not a SQLite database stops the restore here, before anything on the server
    // changes.
    std::unique_ptr<SqliteEngine> backup = SqliteEngine::open(copy, false, 10000, &error);
    if (!backup)
        return Result::failure(QStringLiteral("'%1' is not a valid database backup: %2").arg(source, error));
    Result r = applySchema(*backup);
    if (!r.ok())
        return r;

    // "Queue" becomes "Queue_restoring". Keeping 40 characters limits the name to 50. Any leftover
    // staging database is dropped first, and the result of that drop is not checked.
    const QString staging = cmd.database.left(40) + QStringLiteral("_restoring");
    master.executeNative(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(sqlQuoteName(staging)));
    r = master.executeNative(QStringLiteral("CREATE DATABASE %1").arg(sqlQuoteName(staging)));
    if (!r.ok())
        return r;
    {
        Location target = server;
        target.catalog = staging;
        std::unique_ptr<PgEngine> db = PgEngine::open(target, false, 10000, &error);
        // The empty staging database gets the current schema, matching the upgraded backup that
        // copyTables reads.
        r = db ? applySchema(*db) : Result::failure(error);
        if (r.ok())
            r = copyTables(*backup, *db);
    }
    if (r.ok() && present)
        r = master.executeNative(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(sqlQuoteName(cmd.database)));
    if (r.ok())
        r = master.executeNative(
            QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(sqlQuoteName(staging), sqlQuoteName(cmd.database)));
    if (!r.ok())
        master.executeNative(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(sqlQuoteName(staging)));
    return r;
}

Result handle(Engine &master, const Location &server, const CatalogCommand &cmd, const RoutineCall *attach)
{
    if (attach)
        return Result::failure(QStringLiteral("A PostgreSQL server does not attach database files; restore a backup "
                                              "instead."));
    if (cmd.kind == CatalogCommand::RestoreDatabase)
        return restore(master, server, cmd);
    QString error;
    // A failed query also yields false, so *error is checked right after.
    if (exists(master, cmd.database, &error))
        return Result::failure(
            QStringLiteral("Database '%1' already exists. Choose a different database name.").arg(cmd.database));
    if (!error.isEmpty())
        return Result::failure(error);
    // The server places its files itself: FileName is not used.
    return master.executeNative(QStringLiteral("CREATE DATABASE %1").arg(sqlQuoteName(cmd.database)));
}

} // namespace

std::unique_ptr<Engine> openPostgresCatalogue(const Location &location, QString *error, int lockTimeoutMs)
{
    Location maintenance = location;
    // The server connection goes to "postgres"; no database named master is opened.
    maintenance.catalog = QStringLiteral("postgres");
    std::unique_ptr<PgEngine> master = PgEngine::open(maintenance, false, lockTimeoutMs, error);
    if (!master)
        return nullptr;
    // The catalogue's list of databases, under the name the setup statements use.
    const Result r = master->executeNative(
        QStringLiteral("CREATE TEMP VIEW SysDatabases AS SELECT datname::text AS Name, ''::text AS FileName, "
                       "NULL::timestamp(3) AS crdate FROM pg_database WHERE NOT datistemplate"));
    if (!r.ok()) {
        *error = QStringLiteral("Cannot prepare the catalogue of %1: %2").arg(master->location(), r.error);
        return nullptr;
    }
    Engine *raw = master.get();
    // The handler is owned by the engine its raw pointer refers to, so it cannot outlive it.
    // location is captured whole, with login and password, for the staging connection a restore
    // opens.
    master->setCatalogHandler([raw, location](const CatalogCommand &cmd, const RoutineCall *call) {
        return handle(*raw, location, cmd, call);
    });
    return master;
}

} // namespace database
