/*
 * Keeps a data folder as a database server: openMaster creates the folder and master.db, makes
 * sure the SysDatabases table exists, and lays a temporary view over it that turns stored relative
 * file names into whole paths under the current folder. It then installs a handler on the
 * connection that sends CREATE DATABASE, RESTORE DATABASE and sp_attach_db to create, restore and
 * attach. Each of these first looks the name up with fileOf, then prepares the data file, and only
 * at the end records it with registerDatabase. registerDatabase stores a path relative to the
 * folder when the file lies inside it.
 */
#include "catalog.h"

#include "schema.h"
#include "sqliteengine.h"
#include "sqlquote.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace database {

// cleanPath drops a trailing "/" and folds "." and "..", so the m_folder + "/" + name joins below
// never produce doubled separators.
Catalog::Catalog(QString folder) : m_folder(QDir::cleanPath(std::move(folder))) {}

QString Catalog::defaultFolder()
{
    // A variable that is set but empty falls through to the home folder.
    const QString env = qEnvironmentVariable("HALLQUEUE_DATA_DIR");
    if (!env.isEmpty())
        return env;
    return QDir::homePath() + QStringLiteral("/.local/share/hallqueue");
}

QString Catalog::folderForServer(const QString &server)
{
    const QString s = server.trimmed();
    // "(local)" and "localhost" match in any case, while "." must match exactly; any other server
    // name is taken as a folder path, so "d:\Queue" becomes "d:/Queue".
    if (s.isEmpty() || s == QLatin1String(".") || s.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return defaultFolder();
    return normalisePath(s);
}

QString Catalog::normalisePath(const QString &path)
{
    QString p = path.trimmed();
    // Backslashes are turned into "/" first, so that cleanPath and the "/" checks in absolute and
    // restore treat them as separators on this system.
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(p);
}

QString Catalog::defaultFileFor(const QString &database) const
{
    // Example: folder /srv/hq and database Queue give /srv/hq/Queue_Data.mdf.
    return m_folder + QLatin1Char('/') + database + QStringLiteral("_Data.mdf");
}

std::unique_ptr<Engine> Catalog::openMaster(QString *error, const OpenOptions &options)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("Cannot create the data folder \"%1\".").arg(m_folder);
        return nullptr;
    }
    std::unique_ptr<SqliteEngine> master =
        SqliteEngine::open(m_folder + QStringLiteral("/master.db"), true, options.busyTimeoutMs, error);
    if (!master)
        return nullptr;
    // SQLite resolves unqualified names in the temp schema first, so plain "SysDatabases" on this
    // connection reads the view; that is why fileOf and registerDatabase name main.SysDatabases
    // explicitly.
    const Result r = master->executeNative(
        QStringLiteral("CREATE TABLE IF NOT EXISTS SysDatabases (Name TEXT COLLATE HQNOCASE NOT NULL PRIMARY KEY, "
                       "FileName TEXT NOT NULL, crdate DATETIME_TEXT)"));
    // Statements see every file with its whole path, wherever the folder lies now.
    Result v = r;
    // The view is made only when the table exists. Example: a stored "Queue_Data.mdf" with the
    // folder /srv/hq reads as /srv/hq/Queue_Data.mdf, while "/mnt/x.mdf" is left as it is.
    if (v.ok())
        v = master->executeNative(sqlText(
            QStringLiteral(
                "CREATE TEMP VIEW IF NOT EXISTS SysDatabases AS SELECT Name, CASE WHEN substr(FileName, 1, 1) = '/' "
                "THEN FileName ELSE %1 || FileName END AS FileName, crdate FROM main.SysDatabases"),
            m_folder + QLatin1Char('/')));
    if (!v.ok()) {
        *error = QStringLiteral("Cannot prepare the catalogue in \"%1\": %2").arg(m_folder, v.error);
        return nullptr;
    }
    if (options.clock)
        master->setClock(options.clock);
    // The lambda captures the Catalog by value, so it keeps working after this Catalog object is
    // gone; raw points at the engine that holds the handler.
    Engine *raw = master.get();
    // The handler keeps its own copy of the catalogue: it lives as long as the connection.
    master->setCatalogHandler([self = *this, raw](const CatalogCommand &cmd, const RoutineCall *call) {
        return self.handle(*raw, cmd, call);
    });
    return master;
}

// A file inside the data folder is registered by its path relative to the folder, so a
// copied or moved folder serves its own databases, not those of the original.
static QString folderOf(const Engine &master) { return QFileInfo(master.location()).absolutePath(); }

QString Catalog::absolute(const QString &file) const
{
    // An empty name stays empty, so the isEmpty checks of callers still catch a missing file name.
    return file.isEmpty() || QDir::isAbsolutePath(file) ? file : QDir::cleanPath(m_folder + QLatin1Char('/') + file);
}

QString Catalog::fileOf(Engine &master, const QString &database, QString *error)
{
    // The lookup goes to the stored table and resolves the path against the folder of master's own
    // file rather than m_folder, because this function is static. No row gives an empty result
    // with *error left untouched; callers tell the two cases apart by checking *error.
    const Result r =
        master.executeNative(QStringLiteral("SELECT FileName FROM main.SysDatabases WHERE Name=?"), {database});
    if (!r.ok()) {
        *error = r.error;
        return {};
    }
    return r.rows.isEmpty() ? QString()
                            : Catalog(folderOf(master)).absolute(r.rows.constFirst().constFirst().toString());
}

Result Catalog::registerDatabase(Engine &master, const QString &database, const QString &file)
{
    const QString folder = folderOf(master);
    // Example: folder /d with file /d/sub/x.mdf gives "sub/x.mdf", which is stored; /e/x.mdf gives
    // "../e/x.mdf", so the whole path is stored instead.
    const QString relative = QDir(folder).relativeFilePath(QFileInfo(file).absoluteFilePath());
    const bool inside = !relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative);
    // When the name already exists, only FileName is replaced and the first crdate stays.
    return master.executeNative(
        QStringLiteral("INSERT INTO main.SysDatabases (Name, FileName, crdate) VALUES (?, ?, ?) "
                       "ON CONFLICT(Name) DO UPDATE SET FileName=excluded.FileName"),
        {database, inside ? relative : file, master.now()});
}

Result Catalog::handle(Engine &master, const CatalogCommand &cmd, const RoutineCall *attachCall) const
{
    // A non-null routine call means sp_attach_db; otherwise the command kind chooses between
    // create and restore.
    if (attachCall)
        return attach(master, *attachCall);
    return cmd.kind == CatalogCommand::CreateDatabase ? create(master, cmd) : restore(master, cmd);
}

static Result openAndMigrate(const QString &file, bool create)
{
    QString error;
    // 10000 is the busy timeout in milliseconds, the same argument openMaster takes from
    // options.busyTimeoutMs.
    std::unique_ptr<SqliteEngine> db = SqliteEngine::open(file, create, 10000, &error);
    if (!db)
        return Result::failure(error);
    return applySchema(*db);
}

Result Catalog::create(Engine &master, const CatalogCommand &cmd) const
{
    QString error;
    // An empty result means either "not registered" or a failed lookup, so the error is checked
    // right after.
    if (!fileOf(master, cmd.database, &error).isEmpty())
        return Result::failure(
            QStringLiteral("Database '%1' already exists. Choose a different database name.").arg(cmd.database));
    if (!error.isEmpty())
        return Result::failure(error);
    const QString file = cmd.fileName.isEmpty() ? defaultFileFor(cmd.database) : absolute(normalisePath(cmd.fileName));
    // An existing file is never overwritten, even one that no catalogue entry names.
    if (QFileInfo::exists(file))
        return Result::failure(QStringLiteral("Cannot create file '%1' because it already exists.").arg(file));
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A new database is empty; a restore or the first program to open it lays the schema.
    std::unique_ptr<SqliteEngine> db = SqliteEngine::open(file, true, 10000, &error);
    if (!db)
        return Result::failure(error);
    // The connection is closed before the file is registered.
    db.reset();
    return registerDatabase(master, cmd.database, file);
}

Result Catalog::restore(Engine &master, const CatalogCommand &cmd) const
{
    const QString source = normalisePath(cmd.disk);
    // The backup must be an existing regular file; a folder is rejected too.
    if (!QFileInfo(source).isFile())
        return Result::failure(QStringLiteral("Cannot open backup device '%1'. The file does not exist.").arg(source));
    QString error;
    const QString registered = fileOf(master, cmd.database, &error);
    if (!error.isEmpty())
        return Result::failure(error);
    if (!registered.isEmpty() && !cmd.replace)
        return Result::failure(QStringLiteral("The backup set holds a backup of a database other than the existing "
                                              "'%1' database; use WITH REPLACE to overwrite it.")
                                   .arg(cmd.database));
    // The data file is where the Move of the "…_data" file points; the log has no
    // file of its own in this engine.
    QString file;
    // Of several "…_data" moves, the last one wins.
    for (const auto &move : cmd.moves)
        if (move.first.endsWith(QLatin1String("_data"), Qt::CaseInsensitive))
            file = absolute(normalisePath(move.second));
    // Without a move, the file falls back to the registered file (replace) and then to the default
    // file.
    if (file.isEmpty())
        file = registered.isEmpty() ? defaultFileFor(cmd.database) : registered;
    // Restoring onto the backup file would read from and write to the same file.
    if (QFileInfo(file).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
        return Result::failure(QStringLiteral("The backup '%1' cannot be restored onto itself.").arg(source));
    QDir().mkpath(QFileInfo(file).absolutePath());
    std::unique_ptr<SqliteEngine> db = SqliteEngine::open(file, true, 10000, &error);
    if (!db)
        return Result::failure(error);
    Result r = db->restoreFrom(source);
    // The schema step runs on the restored data, so an older backup is brought up to the current
    // tables before it is registered.
    if (r.ok())
        r = applySchema(*db);
    db.reset();
    if (!r.ok())
        return r;
    return registerDatabase(master, cmd.database, file);
}

Result Catalog::attach(Engine &master, const RoutineCall &call) const
{
    const QString name = call.named.value(QStringLiteral("dbname")).toString().trimmed();
    // The values come from the named parameters @dbname and @filename1; a relative filename1 is
    // resolved inside the data folder.
    const QString file = absolute(normalisePath(call.named.value(QStringLiteral("filename1")).toString()));
    if (name.isEmpty() || file.isEmpty())
        return Result::failure(QStringLiteral("sp_attach_db needs @dbname and @filename1."));
    QString error;
    if (!fileOf(master, name, &error).isEmpty())
        return Result::failure(
            QStringLiteral("Database '%1' already exists. Choose a different database name.").arg(name));
    if (!QFileInfo(file).isFile())
        return Result::failure(QStringLiteral("Unable to open the physical file \"%1\".").arg(file));
    // false opens without creating, so a missing file can never turn into a new empty database.
    const Result r = openAndMigrate(file, false);
    if (!r.ok())
        return r;
    return registerDatabase(master, name, file);
}

} // namespace database
