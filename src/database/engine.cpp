/*
 * Shared parts of every engine and the way a program gets one. parseLocation turns a location text
 * into a server URI, a data folder or a database file. openDatabase picks the engine for that
 * kind; for a folder it first looks the database up through the folder's catalogue ("master"),
 * registering a default file when creation is allowed. After opening, it installs the optional
 * clock and brings the schema up to date, and any failure gives null with *error set. admitted
 * uses up the gate armed for the next statement, so only the first statement of a call is judged.
 */
#include "engine.h"

#include "catalog.h"
#include "pgengine.h"
#include "schema.h"
#include "sqliteengine.h"

#include <QFileInfo>
#include <QUrl>
#include <ctime>

namespace database {

Engine::~Engine() = default;

// The gate is cleared before it is asked, so the statements a routine runs afterwards pass
// unjudged. A statement that failed to translate is let through, so its own translation error
// reaches the caller.
bool Engine::admitted(const Translation &t, Result *refusal)
{
    const StatementGate *gate = m_gate;
    m_gate = nullptr;
    if (!gate || t.kind == Translation::Error)
        return true;
    const QString why = gate->admit(t);
    if (why.isEmpty())
        return true;
    *refusal = Result::failure(why);
    return false;
}

QString Engine::rowLimitError(int rows)
{
    return QStringLiteral(
               "The result has more than %1 rows, more than the server sends in one answer; narrow the query.")
        .arg(rows);
}

QString Engine::byteLimitError(qint64 bytes)
{
    return QStringLiteral(
               "The result is larger than %1 MB, more than the server sends in one answer; narrow the query.")
        .arg(bytes / (1024 * 1024));
}

QString Engine::timeLimitError(int ms)
{
    // Seconds with fractions: 2500 ms reads as 2.5 s.
    return QStringLiteral("The statement ran longer than the server allows (%1 s) and was stopped.").arg(ms / 1000.0);
}

void prepareLocalTime()
{
    // Only when TZ is unset and the zone file exists, so a zone the user chose is kept. The
    // leading colon names a zone file, and tzset makes the C library load it now.
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
        qputenv("TZ", ":/etc/localtime");
        tzset();
    }
}

Location parseLocation(const QString &text, const QString &catalog)
{
    Location l;
    const QString t = text.trimmed();
    l.catalog = catalog.isEmpty() ? QStringLiteral("Queue") : catalog;
    if (t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        l.kind = Location::Postgres;
        l.path = t;
        // The database named in the location wins over the default name.
        const QString db = QUrl(t).path().mid(1);
        if (!db.isEmpty())
            l.catalog = db;
        return l;
    }
    // The directory test looks at the folder the text maps to, not at the text itself.
    const QString folder = Catalog::folderForServer(t);
    const QFileInfo fi(folder);
    // A folder (existing, or one of the names for this machine's default) is a data
    // folder; anything else names a database file.
    if (t.isEmpty() || t == QLatin1String(".") || t.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0
        || fi.isDir() || t.endsWith(QLatin1Char('/'))) {
        l.kind = Location::Folder;
        l.path = folder;
    } else {
        l.kind = Location::File;
        l.path = Catalog::normalisePath(t);
    }
    return l;
}

std::unique_ptr<Engine> openDatabase(const Location &location, QString *error, const OpenOptions &options)
{
    error->clear();
    std::unique_ptr<Engine> engine;
    switch (location.kind) {
    case Location::Postgres:
        if (location.catalog.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0)
            return openPostgresCatalogue(location, error, options.busyTimeoutMs);
        engine = PgEngine::open(location, options.create, options.busyTimeoutMs, error);
        break;
    case Location::File:
        engine = SqliteEngine::open(location.path, options.create, options.busyTimeoutMs, error);
        break;
    case Location::Folder: {
        Catalog catalog(location.path);
        if (location.catalog.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0)
            return catalog.openMaster(error, options);
        std::unique_ptr<Engine> master = catalog.openMaster(error, options);
        if (!master)
            return nullptr;
        // fileOf reports a failed lookup through *error and an unknown name as an empty file, so
        // the error is checked first.
        QString file = Catalog::fileOf(*master, location.catalog, error);
        if (!error->isEmpty())
            return nullptr;
        if (file.isEmpty()) {
            if (!options.create) {
                *error = QStringLiteral("Cannot open database \"%1\": it does not exist in the data folder \"%2\".")
                             .arg(location.catalog, location.path);
                return nullptr;
            }
            // With create set, the new file is registered in master before SqliteEngine::open
            // creates it.
            file = catalog.defaultFileFor(location.catalog);
            const Result r = Catalog::registerDatabase(*master, location.catalog, file);
            if (!r.ok()) {
                *error = r.error;
                return nullptr;
            }
        }
        engine = SqliteEngine::open(file, options.create, options.busyTimeoutMs, error);
        break;
    }
    }
    if (!engine)
        return nullptr;
    if (options.clock)
        engine->setClock(options.clock);
    // The clock is installed before applySchema runs on the new connection.
    if (options.applySchema) {
        const Result r = applySchema(*engine);
        if (!r.ok()) {
            *error = r.error;
            return nullptr;
        }
    }
    return engine;
}

} // namespace database
