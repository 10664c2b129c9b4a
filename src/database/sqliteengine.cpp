#include "sqliteengine.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sqlfunctions.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace database {
namespace {

// Commits in this process. A connection kept from writing by another of the server's
// connections waits for that commit instead of sleeping a fixed time: the write took a
// fraction of a millisecond, and the sleep had left the worker idle and its caller
// waiting while the core had work. A lock held by another program is still waited for
// in short steps.
struct CommitSignal {
    std::mutex mutex;
    std::condition_variable committed;
    quint64 commits = 0;
    int waiting = 0;  // connections of this process waiting for the write lock now
    int yielding = 0; // writers holding back for them (yieldToWaiters)
};

CommitSignal &commitSignal()
{
    static CommitSignal signal;
    return signal;
}

// SQLite counts the memory it holds under one lock of the whole process, taken by every
// allocation: the server's workers spent half their waiting on it. The count is not
// used. Before the first connection of the process, when the setting can still change.
void configureLibrary()
{
    static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(once);
}

// Text compares as the server collation does: ASCII letters without regard to case,
// trailing blanks ignored. Other characters (Chinese text) compare as they are.
int hqCollate(void *, int n1, const void *a, int n2, const void *b)
{
    const auto *x = static_cast<const unsigned char *>(a);
    const auto *y = static_cast<const unsigned char *>(b);
    while (n1 > 0 && x[n1 - 1] == ' ')
        --n1;
    while (n2 > 0 && y[n2 - 1] == ' ')
        --n2;
    const int n = n1 < n2 ? n1 : n2;
    for (int i = 0; i < n; ++i) {
        int cx = x[i], cy = y[i];
        if (cx >= 'A' && cx <= 'Z')
            cx += 32;
        if (cy >= 'A' && cy <= 'Z')
            cy += 32;
        if (cx != cy)
            return cx - cy;
    }
    return n1 - n2;
}

QVariant argValue(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_NULL:
        return {};
    default:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
    }
}

void setResult(sqlite3_context *ctx, const QVariant &v)
{
    switch (valueKind(v)) {
    case ValueKind::Null:
        sqlite3_result_null(ctx);
        return;
    case ValueKind::Integer:
    case ValueKind::Bool:
        sqlite3_result_int64(ctx, v.toLongLong());
        return;
    case ValueKind::Float:
        sqlite3_result_double(ctx, v.toDouble());
        return;
    default: {
        const QByteArray u = v.toString().toUtf8();
        sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    }
}

void finish(sqlite3_context *ctx, const FunctionResult &r)
{
    if (!r.ok()) {
        const QByteArray e = r.error.toUtf8();
        sqlite3_result_error(ctx, e.constData(), int(e.size()));
    } else {
        setResult(ctx, r.value);
    }
}

void fnGetDate(sqlite3_context *ctx, int, sqlite3_value **)
{
    auto *engine = static_cast<Engine *>(sqlite3_user_data(ctx));
    setResult(ctx, formatDateTime(engine->now()));
}

void fnConvert(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const int style = argc > 2 ? int(sqlite3_value_int(argv[2])) : -1;
    finish(ctx, tsqlConvert(argValue(argv[0]).toString(), argValue(argv[1]), style));
}

void fnDateDiff(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    finish(ctx, tsqlDateDiff(argValue(argv[0]).toString(), argValue(argv[1]), argValue(argv[2])));
}

void fnDateAdd(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    finish(ctx, tsqlDateAdd(argValue(argv[0]).toString(), argValue(argv[1]), argValue(argv[2])));
}

void fnDatePart(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    finish(ctx, tsqlDatePart(argValue(argv[0]).toString(), argValue(argv[1])));
}

void fnLen(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const QVariant v = argValue(argv[0]);
    if (v.isNull()) {
        sqlite3_result_null(ctx);
        return;
    }
    QString s = v.toString();
    int n = int(s.size());
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    sqlite3_result_int(ctx, n);
}

QMetaType::Type declaredType(const char *decl)
{
    if (!decl)
        return QMetaType::UnknownType;
    const QByteArray d = QByteArray(decl).toUpper();
    if (d.startsWith("DATETIME"))
        return QMetaType::QDateTime;
    if (d.contains("INT"))
        return QMetaType::LongLong;
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB"))
        return QMetaType::Double;
    if (d.contains("BLOB"))
        return QMetaType::QByteArray;
    return QMetaType::QString;
}

} // namespace

SqliteEngine::SqliteEngine(sqlite3 *db, QString path, int busyTimeoutMs)
    : m_db(db), m_path(std::move(path)), m_busyTimeoutMs(busyTimeoutMs)
{
    m_dialect.nullFunction = QStringLiteral("ifnull");
    m_dialect.placeholder = QStringLiteral("?");
}

SqliteEngine::~SqliteEngine()
{
    for (sqlite3_stmt *st : qAsConst(m_statements))
        sqlite3_finalize(st);
    for (sqlite3_stmt *st : m_control)
        sqlite3_finalize(st);
    sqlite3_close_v2(m_db);
}

std::unique_ptr<SqliteEngine> SqliteEngine::open(const QString &path, bool create, int busyTimeoutMs, QString *error)
{
    const QFileInfo fi(path);
    if (!fi.exists() && !create) {
        *error = QStringLiteral("Cannot open database file \"%1\": it does not exist.").arg(path);
        return nullptr;
    }
    if (fi.exists() && fi.isDir()) {
        *error = QStringLiteral("Cannot open database \"%1\": it is a folder, not a database file.").arg(path);
        return nullptr;
    }
    // An empty file would silently become a new, empty database (numbers from 001, no
    // users): only a program told to create one (--init, the setup dialog) may do that.
    if (fi.exists() && fi.size() == 0 && !create && QFileInfo(path + QStringLiteral("-wal")).size() == 0) {
        *error =
            QStringLiteral("The database file \"%1\" is empty; restore it from a backup (database setup) or make a "
                           "new database with queue-sql --init.")
                .arg(path);
        return nullptr;
    }
    configureLibrary();
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        *error = QStringLiteral("Cannot open database file \"%1\": %2")
                     .arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // Statements arrive as text from programs and through the application server: none
    // may reach another file (ATTACH) or bend the schema's own storage.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Read before anything is written: a file that is not a database must stay as it is.
    rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db);
        *error =
            (code & 0xff) == SQLITE_NOTADB
                ? QStringLiteral("The file \"%1\" is not a HallQueue database; it was left untouched.").arg(path)
                : QStringLiteral("Cannot read database \"%1\": %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close_v2(db);
        return nullptr;
    }
    std::unique_ptr<SqliteEngine> e(new SqliteEngine(db, path, busyTimeoutMs));
    sqlite3_create_collation_v2(db, "HQNOCASE", SQLITE_UTF8, nullptr, hqCollate, nullptr);
    e->registerFunctions();
    // Looks at the clock every few thousand steps: a statement past its time, or any
    // statement while the server stops, ends there.
    sqlite3_progress_handler(db, 4000, &SqliteEngine::onProgress, e.get());
    // Waits for another program's lock as the busy timeout does, but gives up at once
    // when the server stops.
    sqlite3_busy_handler(db, &SqliteEngine::onBusy, e.get());
    Result r = e->executeNative(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (r.ok())
        r = e->executeNative(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // Replaces SQLite's own checkpointing after commits (same threshold), see onWalCommit.
    sqlite3_wal_hook(db, &SqliteEngine::onWalCommit, e.get());
    if (!r.ok()) {
        *error = QStringLiteral("Cannot open database \"%1\": %2").arg(path, r.error);
        return nullptr;
    }
    return e;
}

void SqliteEngine::registerFunctions()
{
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(m_db, "getdate", 0, SQLITE_UTF8, this, fnGetDate, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "hq_convert", 2, det, this, fnConvert, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "hq_convert", 3, det, this, fnConvert, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "hq_datediff", 3, det, this, fnDateDiff, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "hq_dateadd", 3, det, this, fnDateAdd, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "hq_datepart", 2, det, this, fnDatePart, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "len", 1, det, this, fnLen, nullptr, nullptr, nullptr);
}

static qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int SqliteEngine::onProgress(void *engine)
{
    auto *e = static_cast<SqliteEngine *>(engine);
    if (e->m_stopping.load(std::memory_order_relaxed))
        return 1;
    if (e->m_deadline != 0 && steadyMs() > e->m_deadline) {
        e->m_timedOut = true;
        return 1;
    }
    return 0;
}

int SqliteEngine::onBusy(void *engine, int count)
{
    auto *e = static_cast<SqliteEngine *>(engine);
    if (count == 0)
        e->m_busySince = steadyMs();
    const int limit = e->m_busyLimitMs >= 0 ? e->m_busyLimitMs : e->m_busyTimeoutMs;
    if (e->m_stopping.load(std::memory_order_relaxed) || steadyMs() - e->m_busySince >= limit)
        return 0;
    CommitSignal &signal = commitSignal();
    std::unique_lock<std::mutex> lock(signal.mutex);
    const quint64 seen = signal.commits;
    ++signal.waiting;
    signal.committed.wait_for(lock, std::chrono::milliseconds(count < 10 ? 2 : 10),
                              [&] { return signal.commits != seen; });
    --signal.waiting;
    // Only a writer holding back for this wait needs telling; the other waiters would
    // wake for nothing.
    const bool tell = signal.waiting == 0 && signal.yielding > 0;
    lock.unlock();
    if (tell)
        signal.committed.notify_all();
    return 1;
}

void SqliteEngine::yieldToWaiters(int maxMs)
{
    CommitSignal &signal = commitSignal();
    std::unique_lock<std::mutex> lock(signal.mutex);
    if (signal.waiting == 0)
        return;
    const quint64 seen = signal.commits;
    ++signal.yielding;
    signal.committed.wait_for(lock, std::chrono::milliseconds(maxMs),
                              [&] { return signal.waiting == 0 || signal.commits != seen; });
    --signal.yielding;
}

// SQLite's own checkpoint after a commit copies the log back into the database but can
// start the log again only at a moment when no reader is using it. The server's workers
// read all the time, their reads overlap, and that moment never comes: under steady load
// the -wal file grew without end (1 GB while a thousand stores were set up), and every
// reader's look-up in the log grew with it. A long log is therefore restarted in the
// stronger mode, which holds off writers until the readers of the log are done (new
// readers then read the database file), and the file is truncated.
int SqliteEngine::onWalCommit(void *engine, sqlite3 *db, const char *name, int pages)
{
    // Called once the write lock is free again.
    CommitSignal &signal = commitSignal();
    {
        const std::lock_guard<std::mutex> lock(signal.mutex);
        ++signal.commits;
    }
    signal.committed.notify_all();
    if (pages < 1000)
        return SQLITE_OK;
    auto *e = static_cast<SqliteEngine *>(engine);
    const qint64 now = steadyMs();
    int mode = SQLITE_CHECKPOINT_PASSIVE;
    // After a failed try, at most once a second per connection: a log that cannot be
    // restarted yet (a long report reading) costs one short wait now and then, not one per
    // commit.
    if (pages >= WalRestartPages && now - e->m_lastRestartTry >= 1000) {
        e->m_lastRestartTry = now;
        mode = SQLITE_CHECKPOINT_TRUNCATE;
        e->m_busyLimitMs = 500;
    }
    int logPages = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db, name, mode, &logPages, nullptr);
    e->m_busyLimitMs = -1;
    if (mode == SQLITE_CHECKPOINT_TRUNCATE && rc == SQLITE_OK && logPages == 0)
        e->m_lastRestartTry = 0;
    return SQLITE_OK;
}

void SqliteEngine::interrupt()
{
    m_stopping = true;
    sqlite3_interrupt(m_db);
}

QString SqliteEngine::stepError()
{
    if (m_timedOut)
        return timeLimitError(m_limits.timeMs);
    if (m_stopping)
        return QStringLiteral("The server is stopping; the statement was not finished.");
    return lastError(sqlite3_extended_errcode(m_db));
}

QString SqliteEngine::lastError(int code) const
{
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL)
        return QStringLiteral("The disk holding the database \"%1\" is full; nothing was written.").arg(m_path);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return QStringLiteral("The database \"%1\" is locked by another program; gave up after waiting %2 s.")
            .arg(m_path)
            .arg(m_busyTimeoutMs / 1000.0);
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

sqlite3_stmt *SqliteEngine::prepare(const QString &sql, QString *error)
{
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd())
        return it.value();
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *st = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
    if (rc != SQLITE_OK) {
        *error = lastError(rc);
        return nullptr;
    }
    if (!st) {
        *error = QStringLiteral("Empty statement");
        return nullptr;
    }
    if (tail && QByteArray(tail).trimmed().size() > 0 && QByteArray(tail).trimmed() != ";") {
        sqlite3_finalize(st);
        *error = QStringLiteral("Only one statement may be sent per call.");
        return nullptr;
    }
    if (m_statements.size() >= 256) {
        for (sqlite3_stmt *old : qAsConst(m_statements))
            sqlite3_finalize(old);
        m_statements.clear();
    }
    m_statements.insert(sql, st);
    return st;
}

namespace {

void bindValues(sqlite3_stmt *st, const QVector<QVariant> &binds)
{
    const int params = sqlite3_bind_parameter_count(st);
    for (int i = 0; i < binds.size() && i < params; ++i) {
        const QVariant &v = binds.at(i);
        const int idx = i + 1;
        if (v.isNull()) {
            sqlite3_bind_null(st, idx);
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            sqlite3_bind_int64(st, idx, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(st, idx, v.toDouble());
            break;
        case QMetaType::QDateTime: {
            const QByteArray u = formatDateTime(v.toDateTime()).toUtf8();
            sqlite3_bind_text(st, idx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            sqlite3_bind_blob(st, idx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray u = v.toString().toUtf8();
            sqlite3_bind_text(st, idx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
        }
    }
}

// One cell of the current row. A column without a declared type takes the type of its
// first non-null value; text of a declared date-time column becomes a date-time.
QVariant readValue(sqlite3_stmt *st, int c, QMetaType::Type declared, Column &column)
{
    const int t = sqlite3_column_type(st, c);
    if (column.type == QMetaType::UnknownType) {
        if (t == SQLITE_INTEGER)
            column.type = QMetaType::LongLong;
        else if (t == SQLITE_FLOAT)
            column.type = QMetaType::Double;
        else if (t != SQLITE_NULL)
            column.type = QMetaType::QString;
    }
    switch (t) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(st, c));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, c);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c));
    default: {
        const QString s =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
        if (declared != QMetaType::QDateTime)
            return s;
        bool ok = false;
        const QDateTime dt = parseDateTime(s, &ok);
        return ok ? QVariant(dt) : QVariant(s);
    }
    }
}

qint64 valueBytes(sqlite3_stmt *st, int c)
{
    const int t = sqlite3_column_type(st, c);
    return t == SQLITE_TEXT || t == SQLITE_BLOB ? sqlite3_column_bytes(st, c) : 8;
}

// A cached statement goes back to its start with no values bound, on every way out.
struct ResetOnExit {
    sqlite3_stmt *st;
    ~ResetOnExit()
    {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

} // namespace

Result SqliteEngine::run(const QString &sql, const QVector<QVariant> &binds, int maxRows)
{
    QString error;
    sqlite3_stmt *st = prepare(sql, &error);
    if (!st)
        return Result::failure(error);
    const ResetOnExit reset{st};
    bindValues(st, binds);

    Result r;
    const int ncol = sqlite3_column_count(st);
    QVector<QMetaType::Type> decl(ncol);
    if (ncol > 0) {
        r.hasResultSet = true;
        r.columns.resize(ncol);
        for (int c = 0; c < ncol; ++c) {
            r.columns[c].name = QString::fromUtf8(sqlite3_column_name(st, c));
            decl[c] = declaredType(sqlite3_column_decltype(st, c));
            r.columns[c].type = decl[c];
        }
    }
    int rc = SQLITE_DONE;
    m_timedOut = false;
    m_deadline = m_limits.timeMs > 0 ? steadyMs() + m_limits.timeMs : 0;
    qint64 bytes = 0;
    QString limitError;
    while ((maxRows < 0 || r.rows.size() < maxRows) && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (m_limits.maxRows > 0 && r.rows.size() >= m_limits.maxRows) {
            limitError = rowLimitError(m_limits.maxRows);
            break;
        }
        QVector<QVariant> row(ncol);
        for (int c = 0; c < ncol; ++c) {
            bytes += valueBytes(st, c);
            row[c] = readValue(st, c, decl[c], r.columns[c]);
        }
        r.rows.push_back(std::move(row));
        if (m_limits.maxBytes > 0 && bytes > m_limits.maxBytes) {
            limitError = byteLimitError(m_limits.maxBytes);
            break;
        }
    }
    m_deadline = 0;
    if (!limitError.isEmpty())
        return Result::failure(limitError);
    if (maxRows >= 0 && r.rows.size() >= maxRows)
        rc = SQLITE_DONE;
    if (rc != SQLITE_DONE)
        return Result::failure(stepError());
    for (Column &c : r.columns)
        if (c.type == QMetaType::UnknownType)
            c.type = QMetaType::QString;
    r.rowsAffected = ncol > 0 ? r.rows.size() : sqlite3_changes64(m_db);
    return r;
}

Result SqliteEngine::executeNative(const QString &sql, const QVector<QVariant> &binds) { return run(sql, binds); }

Result SqliteEngine::execute(const QString &tsql, int maxRows)
{
    return runTranslation(m_translations.translate(tsql, m_dialect), maxRows);
}

Result SqliteEngine::executeStatement(const SqlStatement &statement)
{
    return runTranslation(m_translations.translate(statement, m_dialect), -1);
}

Result SqliteEngine::runTranslation(const Translation &t, int maxRows)
{
    Result refusal;
    if (!admitted(t, &refusal))
        return refusal;
    switch (t.kind) {
    case Translation::Error:
        return Result::failure(t.error);
    case Translation::Sql:
        return run(t.sql, t.binds, maxRows);
    case Translation::Call:
        return runCall(t);
    case Translation::Catalog:
        return runCatalog(&t.catalog, nullptr);
    }
    return Result::failure(QStringLiteral("Unknown statement"));
}

// Every routine call begins and commits: those statements are prepared once, not parsed
// again each time as sqlite3_exec would.
int SqliteEngine::runControl(Control which)
{
    static const char *const texts[] = {"BEGIN",           "BEGIN IMMEDIATE",        "COMMIT",  "SAVEPOINT hq_call",
                                        "RELEASE hq_call", "ROLLBACK TO hq_call"};
    sqlite3_stmt *&st = m_control[which];
    if (!st) {
        const int rc = sqlite3_prepare_v3(m_db, texts[which], -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK)
            return sqlite3_extended_errcode(m_db);
    }
    const int rc = sqlite3_step(st);
    const int code = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(m_db);
    sqlite3_reset(st);
    return code;
}

Result SqliteEngine::begin(bool write, const WriteScope &)
{
    // One writer at a time in a file, whatever its scope. A call of a batch is inside
    // the batch's write transaction already.
    if (m_depth > 0 || m_batch) {
        ++m_depth;
        return {};
    }
    const int rc = runControl(write ? BeginWrite : BeginRead);
    if (rc != SQLITE_OK)
        return Result::failure(lastError(rc));
    m_depth = 1;
    return {};
}

Result SqliteEngine::commit()
{
    if (m_depth == 0)
        return {};
    if (--m_depth > 0 || m_batch)
        return {};
    const int rc = runControl(Commit);
    if (rc != SQLITE_OK) {
        const Result f = Result::failure(lastError(rc));
        rollback();
        return f;
    }
    return {};
}

void SqliteEngine::rollback()
{
    m_depth = 0;
    if (sqlite3_get_autocommit(m_db))
        return;
    if (m_batch)
        undoBatchCall();
    else
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result SqliteEngine::beginBatch()
{
    if (m_depth > 0 || m_batch || !sqlite3_get_autocommit(m_db))
        return Result::failure(QStringLiteral("A batch cannot begin inside a transaction."));
    const int rc = runControl(BeginWrite);
    if (rc != SQLITE_OK)
        return Result::failure(lastError(rc));
    m_batch = true;
    return {};
}

bool SqliteEngine::beginBatchCall()
{
    m_depth = 0;
    return m_batch && !sqlite3_get_autocommit(m_db) && runControl(Savepoint) == SQLITE_OK;
}

// What a failed call wrote goes; the batch's transaction stays.
void SqliteEngine::undoBatchCall()
{
    if (runControl(RollbackToSavepoint) != SQLITE_OK)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr); // then the whole batch fails
}

bool SqliteEngine::endBatchCall(bool keep)
{
    m_depth = 0;
    if (!m_batch || sqlite3_get_autocommit(m_db))
        return false; // an error of the file (full disk, I/O) ended the batch's transaction
    if (!keep)
        undoBatchCall();
    return !sqlite3_get_autocommit(m_db) && runControl(ReleaseSavepoint) == SQLITE_OK;
}

Result SqliteEngine::commitBatch()
{
    m_depth = 0;
    if (!m_batch)
        return Result::failure(QStringLiteral("No batch is open."));
    m_batch = false;
    if (sqlite3_get_autocommit(m_db))
        return Result::failure(
            QStringLiteral("The database \"%1\" ended the transaction; nothing of it was written.").arg(m_path));
    const int rc = runControl(Commit);
    if (rc != SQLITE_OK) {
        const Result f = Result::failure(lastError(rc));
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return f;
    }
    return {};
}

void SqliteEngine::abandonBatch()
{
    m_depth = 0;
    m_batch = false;
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

static Result copyDatabase(sqlite3 *from, sqlite3 *to, const QString &what)
{
    sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
    if (!b)
        return Result::failure(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(to))));
    int rc;
    do {
        rc = sqlite3_backup_step(b, 256);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        return Result::failure(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errstr(rc))));
    return {};
}

Result SqliteEngine::backupTo(const QString &path)
{
    sqlite3 *dest = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        const QString e = QString::fromUtf8(sqlite3_errmsg(dest));
        sqlite3_close_v2(dest);
        return Result::failure(QStringLiteral("Cannot write backup \"%1\": %2").arg(path, e));
    }
    Result r = copyDatabase(m_db, dest, QStringLiteral("Backup to \"%1\" failed").arg(path));
    // A backup is one self-contained file: no WAL beside it.
    if (r.ok())
        sqlite3_exec(dest, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close_v2(dest);
    return r;
}

Result SqliteEngine::restoreFrom(const QString &path)
{
    sqlite3 *src = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_exec(src, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString e = QString::fromUtf8(sqlite3_errmsg(src));
        sqlite3_close_v2(src);
        return Result::failure(QStringLiteral("\"%1\" is not a valid database backup: %2").arg(path, e));
    }
    for (sqlite3_stmt *st : qAsConst(m_statements))
        sqlite3_finalize(st);
    m_statements.clear();
    Result r = copyDatabase(src, m_db, QStringLiteral("Restore from \"%1\" failed").arg(path));
    sqlite3_close_v2(src);
    return r;
}

} // namespace database
