#include "pgengine.h"

#include "routines.h"
#include "schema.h"
#include "sqlfunctions.h"
#include "sqlquote.h"

#include <QUrl>
#include <libpq-fe.h>
#include <list>
#include <vector>

namespace database {
namespace {

// Writers of every store take one lock for the length of their transaction, as the
// embedded engine's single writer does: a number is never handed out twice, and no
// routine sees another half done.
constexpr qint64 kWriteLock = 20822211;
constexpr int kStoreLockSpace = 20822;

// Type OIDs of the built-in types the schema and the statements produce; anything else
// (citext among them) arrives as text.
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    NumericOid = 1700,
    TimestampOid = 1114,
    TimestampTzOid = 1184,
};

QMetaType::Type columnType(Oid oid)
{
    switch (oid) {
    case BoolOid:
    case Int8Oid:
    case Int2Oid:
    case Int4Oid:
    case OidOid:
        return QMetaType::LongLong;
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        return QMetaType::Double;
    case TimestampOid:
    case TimestampTzOid:
        return QMetaType::QDateTime;
    case ByteaOid:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

QVariant fieldValue(const PGresult *res, int row, int col, QMetaType::Type type, Oid oid)
{
    if (PQgetisnull(res, row, col))
        return {};
    const char *raw = PQgetvalue(res, row, col);
    const int len = PQgetlength(res, row, col);
    switch (type) {
    case QMetaType::LongLong:
        if (oid == BoolOid)
            return qlonglong(raw[0] == 't' ? 1 : 0);
        return QByteArray::fromRawData(raw, len).toLongLong();
    case QMetaType::Double:
        return QByteArray::fromRawData(raw, len).toDouble();
    case QMetaType::QDateTime: {
        const QString s = QString::fromLatin1(raw, len);
        bool ok = false;
        const QDateTime dt = parseDateTime(s, &ok);
        return ok ? QVariant(dt) : QVariant(s);
    }
    case QMetaType::QByteArray: {
        const QByteArray text(raw, len);
        return text.startsWith("\\x") ? QByteArray::fromHex(text.mid(2)) : text;
    }
    default:
        return QString::fromUtf8(raw, len);
    }
}

QByteArray bindText(const QVariant &v)
{
    switch (valueKind(v)) {
    case ValueKind::Bool:
        return v.toBool() ? "1" : "0";
    case ValueKind::Integer:
        return QByteArray::number(v.toLongLong());
    case ValueKind::Float:
        return QByteArray::number(v.toDouble(), 'g', 17);
    case ValueKind::DateTime:
        return formatDateTime(v.toDateTime()).toUtf8();
    case ValueKind::Bytes:
        return "\\x" + v.toByteArray().toHex();
    default:
        return v.toString().toUtf8();
    }
}

QString trimmedMessage(const char *m)
{
    return QString::fromUtf8(m).trimmed().replace(QLatin1String("\n"), QLatin1String(" "));
}

pg_conn *connectTo(const Location &l, const QString &database, int lockTimeoutMs, QString *error, bool *missing)
{
    *missing = false;
    const QByteArray uri = l.path.toUtf8();
    const QByteArray user = l.user.toUtf8();
    const QByteArray password = l.password.toUtf8();
    const QByteArray db = database.toUtf8();
    // Date-times are read and written in ISO form; a lock wait ends as the embedded
    // engine's busy wait does.
    const QByteArray options =
        "-c DateStyle=ISO,YMD -c client_min_messages=warning -c lock_timeout=" + QByteArray::number(lockTimeoutMs);
    std::vector<const char *> keys = {"dbname"};
    std::vector<const char *> values = {uri.constData()};
    std::list<QByteArray> kept; // the values live until the connection is made
    auto add = [&](const char *k, const QByteArray &v) {
        if (!v.isEmpty()) {
            kept.push_back(v);
            keys.push_back(k);
            values.push_back(kept.back().constData());
        }
    };
    add("user", user);
    add("password", password);
    add("dbname", db);
    add("connect_timeout", "5");
    add("client_encoding", "UTF8");
    add("application_name", "hallqueue");
    add("options", options);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn) {
        *error = QStringLiteral("Cannot connect to the PostgreSQL server %1: out of memory.")
                     .arg(PgEngine::displayLocation(l));
        return nullptr;
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString m = trimmedMessage(PQerrorMessage(conn));
        *missing = m.contains(QLatin1String("database \"")) && m.contains(QLatin1String("does not exist"));
        *error = QStringLiteral("Cannot connect to the PostgreSQL server %1: %2").arg(PgEngine::displayLocation(l), m);
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

bool preparable(const QString &sql)
{
    const QString head = sql.trimmed().left(7).toLower();
    return head.startsWith(QLatin1String("select")) || head.startsWith(QLatin1String("insert"))
           || head.startsWith(QLatin1String("update")) || head.startsWith(QLatin1String("delete"))
           || head.startsWith(QLatin1String("with"));
}

} // namespace

QString PgEngine::displayLocation(const Location &location)
{
    QUrl url(location.path);
    url.setPassword(QString());
    if (!location.user.isEmpty())
        url.setUserName(location.user);
    if (!location.catalog.isEmpty())
        url.setPath(QLatin1Char('/') + location.catalog);
    url.setQuery(QString());
    return url.toString();
}

PgEngine::PgEngine(pg_conn *conn, QString location, QString database, int lockTimeoutMs)
    : m_conn(conn), m_cancel(PQgetCancel(conn)), m_location(std::move(location)), m_database(std::move(database)),
      m_lockTimeoutMs(lockTimeoutMs)
{
    m_dialect.nullFunction = QStringLiteral("coalesce");
    m_dialect.placeholder = QStringLiteral("$%1");
    m_dialect.foldQuotedNames = true;
    m_dialect.typedConvert = true;
}

PgEngine::~PgEngine()
{
    if (m_cancel)
        PQfreeCancel(m_cancel);
    PQfinish(m_conn);
}

void PgEngine::setLimits(const CallLimits &limits)
{
    // The server ends a statement past its time itself (statement_timeout).
    if (limits.timeMs != m_limits.timeMs)
        PQclear(PQexec(
            m_conn, QByteArray("SET statement_timeout = " + QByteArray::number(qMax(0, limits.timeMs))).constData()));
    Engine::setLimits(limits);
}

void PgEngine::interrupt()
{
    if (m_cancel) {
        char buffer[256];
        PQcancel(m_cancel, buffer, sizeof buffer);
    }
}

bool PgEngine::superuser() const
{
    const char *s = PQparameterStatus(m_conn, "is_superuser");
    return s && qstrcmp(s, "on") == 0;
}

std::unique_ptr<PgEngine> PgEngine::open(const Location &location, bool create, int lockTimeoutMs, QString *error)
{
    const QString database = location.catalog.isEmpty() ? QStringLiteral("Queue") : location.catalog;
    bool missing = false;
    PGconn *conn = connectTo(location, database, lockTimeoutMs, error, &missing);
    if (!conn && missing && create) {
        PGconn *maintenance = connectTo(location, QStringLiteral("postgres"), lockTimeoutMs, error, &missing);
        if (!maintenance)
            return nullptr;
        PGresult *res =
            PQexec(maintenance, (QStringLiteral("CREATE DATABASE ") + sqlQuoteName(database)).toUtf8().constData());
        const bool created = PQresultStatus(res) == PGRES_COMMAND_OK;
        const QString why = trimmedMessage(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
        PQclear(res);
        PQfinish(maintenance);
        // Another program may have created it meanwhile; connecting tells.
        conn = connectTo(location, database, lockTimeoutMs, error, &missing);
        if (!conn && !created)
            *error = QStringLiteral("Cannot create database \"%1\": %2").arg(database, why);
    } else if (!conn && missing) {
        *error = QStringLiteral("Cannot open database \"%1\": it does not exist on the PostgreSQL server %2.")
                     .arg(database, displayLocation(location));
    }
    if (!conn)
        return nullptr;
    Location shown = location;
    shown.catalog = database;
    return std::unique_ptr<PgEngine>(new PgEngine(conn, displayLocation(shown), database, lockTimeoutMs));
}

QString PgEngine::declaredSpelling(unsigned int table, int column, const QString &folded)
{
    if (table == 0 || column <= 0)
        return {};
    auto it = m_relations.constFind(table);
    if (it == m_relations.constEnd()) {
        const QByteArray oid = QByteArray::number(table);
        const char *values[] = {oid.constData()};
        PGresult *res = PQexecParams(m_conn, "SELECT relname FROM pg_class WHERE oid=$1::oid", 1, nullptr, values,
                                     nullptr, nullptr, 0);
        QString name;
        if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1)
            name = QString::fromUtf8(PQgetvalue(res, 0, 0));
        PQclear(res);
        it = m_relations.insert(table, declaredColumns(name));
    }
    // Only when the declaration is the one the server has (same name at that place).
    if (column <= it->size() && it->at(column - 1).toLower() == folded)
        return it->at(column - 1);
    return {};
}

QString PgEngine::lockedError() const
{
    return QStringLiteral("The database \"%1\" is locked by another program; gave up after waiting %2 s.")
        .arg(m_location)
        .arg(m_lockTimeoutMs / 1000.0);
}

QString PgEngine::serverError() const { return trimmedMessage(PQerrorMessage(m_conn)); }

Result PgEngine::run(const QString &sql, const QVector<QVariant> &binds, const QStringList *names)
{
    if (sql.contains(QChar(0)))
        return Result::failure(QStringLiteral("A statement may not hold the character NUL."));
    const bool read = sql.trimmed().left(6).compare(QLatin1String("select"), Qt::CaseInsensitive) == 0;
    for (int attempt = 0;; ++attempt) {
        // A connection lost between calls (the database server restarted) is made
        // again, unless a transaction was open on it: that transaction is gone and its
        // caller must know.
        if (PQstatus(m_conn) != CONNECTION_OK && m_depth == 0) {
            PQreset(m_conn);
            m_prepared.clear();
            if (PQstatus(m_conn) != CONNECTION_OK)
                return Result::failure(
                    QStringLiteral("The connection to %1 is lost: %2").arg(m_location, serverError()));
            // A new session: its own cancel key, and the time limit set again.
            if (m_cancel)
                PQfreeCancel(m_cancel);
            m_cancel = PQgetCancel(m_conn);
            const int timeMs = m_limits.timeMs;
            m_limits.timeMs = 0;
            setLimits({timeMs, m_limits.maxRows, m_limits.maxBytes});
        }
        Result r = runOnce(sql, binds, names);
        // A read that found the connection gone is asked once more on a new one; a
        // change is not, as it may have been done before the connection broke.
        if (r.ok() || !read || attempt > 0 || m_depth > 0 || PQstatus(m_conn) == CONNECTION_OK)
            return r;
    }
}

Result PgEngine::runOnce(const QString &sql, const QVector<QVariant> &binds, const QStringList *names)
{
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    storage.reserve(size_t(binds.size()));
    for (const QVariant &v : binds) {
        if (v.isNull()) {
            values.push_back(nullptr);
            continue;
        }
        storage.push_back(bindText(v));
        if (storage.back().contains('\0'))
            return Result::failure(QStringLiteral("A text value may not hold the character NUL."));
        values.push_back(storage.back().constData());
    }
    QString prepareError;
    PGresult *res = send(sql, values, &prepareError);
    if (!prepareError.isEmpty())
        return Result::failure(prepareError);
    Result r;
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_TUPLES_OK)
        r = readRows(res, names);
    else if (status == PGRES_COMMAND_OK)
        r.rowsAffected = QByteArray(PQcmdTuples(res)).toLongLong();
    else
        r = statementFailure(res, sql);
    PQclear(res);
    return r;
}

PGresult *PgEngine::send(const QString &sql, const std::vector<const char *> &values, QString *prepareError)
{
    if (!preparable(sql))
        return PQexecParams(m_conn, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr,
                            nullptr, 0);
    auto it = m_prepared.constFind(sql);
    if (it == m_prepared.constEnd()) {
        if (m_prepared.size() >= 256) {
            PQclear(PQexec(m_conn, "DEALLOCATE ALL"));
            m_prepared.clear();
        }
        const QByteArray name = "hq" + QByteArray::number(++m_nextStatement);
        PGresult *prep = PQprepare(m_conn, name.constData(), sql.toUtf8().constData(), 0, nullptr);
        if (PQresultStatus(prep) != PGRES_COMMAND_OK) {
            const char *m = PQresultErrorField(prep, PG_DIAG_MESSAGE_PRIMARY);
            *prepareError = m ? trimmedMessage(m) : serverError();
            PQclear(prep);
            return nullptr;
        }
        PQclear(prep);
        it = m_prepared.insert(sql, name);
    }
    return PQexecPrepared(m_conn, it.value().constData(), int(values.size()), values.data(), nullptr, nullptr, 0);
}

Result PgEngine::readRows(const PGresult *res, const QStringList *names)
{
    const int ncol = PQnfields(res);
    const int nrow = PQntuples(res);
    if (m_limits.maxRows > 0 && nrow > m_limits.maxRows)
        return Result::failure(rowLimitError(m_limits.maxRows));
    if (m_limits.maxBytes > 0) {
        qint64 bytes = 0;
        for (int row = 0; row < nrow; ++row)
            for (int c = 0; c < ncol; ++c)
                bytes += PQgetlength(res, row, c);
        if (bytes > m_limits.maxBytes)
            return Result::failure(byteLimitError(m_limits.maxBytes));
    }
    Result r;
    r.hasResultSet = true;
    r.columns.resize(ncol);
    QVector<Oid> oids(ncol);
    for (int c = 0; c < ncol; ++c) {
        const QString folded = QString::fromUtf8(PQfname(res, c));
        // A column taken straight from a table or view is spelled as declared there
        // (as the embedded engine does); an expression as the statement writes it
        // (the first word of that spelling: the select list comes first).
        QString name = declaredSpelling(PQftable(res, c), PQftablecol(res, c), folded);
        for (int k = 0; name.isEmpty() && names && k < names->size(); ++k)
            if (names->at(k).compare(folded, Qt::CaseInsensitive) == 0)
                name = names->at(k);
        if (name.isEmpty())
            name = schemaSpelling(folded);
        r.columns[c].name = name;
        oids[c] = PQftype(res, c);
        r.columns[c].type = columnType(oids[c]);
    }
    r.rows.reserve(nrow);
    for (int row = 0; row < nrow; ++row) {
        QVector<QVariant> fields(ncol);
        for (int c = 0; c < ncol; ++c)
            fields[c] = fieldValue(res, row, c, r.columns[c].type, oids[c]);
        r.rows.push_back(std::move(fields));
    }
    r.rowsAffected = nrow;
    return r;
}

Result PgEngine::statementFailure(const PGresult *res, const QString &sql)
{
    const char *m = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    // A statement can outlive its prepared form (a table changed under it): make it again next time.
    if (state && (qstrcmp(state, "0A000") == 0 || qstrcmp(state, "26000") == 0))
        m_prepared.remove(sql);
    if (state && qstrcmp(state, "55P03") == 0)
        return Result::failure(lockedError());
    if (state && qstrcmp(state, "57014") == 0 && m_limits.timeMs > 0)
        return Result::failure(timeLimitError(m_limits.timeMs));
    return Result::failure(m ? trimmedMessage(m) : serverError());
}

Result PgEngine::executeNative(const QString &sql, const QVector<QVariant> &binds) { return run(sql, binds, nullptr); }

Result PgEngine::execute(const QString &tsql, int maxRows)
{
    Dialect d = m_dialect;
    d.nowText = formatDateTime(now());
    return runTranslation(m_translations.translate(tsql, d), maxRows);
}

Result PgEngine::executeStatement(const SqlStatement &statement)
{
    Dialect d = m_dialect;
    d.nowText = formatDateTime(now());
    return runTranslation(m_translations.translate(statement, d), -1);
}

Result PgEngine::runTranslation(Translation t, int maxRows)
{
    Result refusal;
    if (!admitted(t, &refusal))
        return refusal;
    switch (t.kind) {
    case Translation::Error:
        return Result::failure(t.error);
    case Translation::Sql:
        // Statements arrive from clients of the application server as text: on a server
        // engine only data statements and routine calls reach the database, never COPY,
        // SET or DDL.
        if (!t.dataStatement)
            return Result::failure(QStringLiteral("Only SELECT, INSERT, UPDATE, DELETE and EXEC statements may be "
                                                  "sent to the database."));
        // Only the first rows are wanted: the server stops producing them there.
        if (maxRows >= 0 && t.query)
            t.sql = QStringLiteral("SELECT * FROM (%1) hq_first LIMIT %2").arg(t.sql).arg(maxRows);
        // Past the row limit the server stops producing rows (the client library would
        // hold them all in memory first); one row more tells that the limit was passed.
        else if (m_limits.maxRows > 0 && t.query)
            t.sql = QStringLiteral("SELECT * FROM (%1) hq_capped LIMIT %2").arg(t.sql).arg(m_limits.maxRows + 1);
        return run(t.sql, t.binds, &t.names);
    case Translation::Call:
        if (!RoutineRegistry::standard().find(t.call.name) && t.call.scalar)
            return run(t.sql, t.binds, &t.names);
        return runCall(t);
    case Translation::Catalog:
        return runCatalog(&t.catalog, nullptr);
    }
    return Result::failure(QStringLiteral("Unknown statement"));
}

Result PgEngine::begin(bool write, const WriteScope &scope)
{
    if (m_depth > 0) {
        if (write && m_readOnly)
            return Result::failure(QStringLiteral("A writer cannot join a reader's transaction."));
        ++m_depth;
        return {};
    }
    // A reader runs without a transaction of its own: at read committed each statement
    // sees what is committed anyway, and BEGIN/COMMIT would cost two round trips on
    // every poll of every terminal.
    if (!write) {
        m_depth = 1;
        m_readOnly = true;
        return {};
    }
    // A writer of a store or of a ticket's rows holds the database lock shared, a store's
    // writer its store's lock alone as well; a writer of the whole database holds the
    // database lock alone. BEGIN and the lock travel in one round trip.
    QString lock;
    switch (scope.kind) {
    case WriteScope::Database:
        lock = QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kWriteLock);
        break;
    case WriteScope::Rows:
        lock = QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1)").arg(kWriteLock);
        break;
    case WriteScope::Store:
        if (scope.store.contains(QChar(0)))
            return Result::failure(QStringLiteral("A text value may not hold the character NUL."));
        lock = QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1), pg_advisory_xact_lock(%2, hashtext(lower(%3)))")
                   .arg(kWriteLock)
                   .arg(kStoreLockSpace)
                   .arg(sqlQuote(scope.store));
        break;
    }
    PGresult *res = PQexec(m_conn, (QStringLiteral("BEGIN; ") + lock).toUtf8().constData());
    const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK;
    const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    const char *m = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    Result r;
    if (!ok && state && qstrcmp(state, "55P03") == 0)
        r = Result::failure(lockedError());
    else if (!ok)
        r = Result::failure(m ? trimmedMessage(m) : serverError());
    PQclear(res);
    m_depth = 1;
    m_readOnly = false;
    if (!r.ok())
        rollback();
    return r;
}

Result PgEngine::commit()
{
    if (m_depth == 0)
        return {};
    if (--m_depth > 0 || m_readOnly)
        return {};
    PGresult *res = PQexec(m_conn, "COMMIT");
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    // A transaction in which a statement failed ends in ROLLBACK, although COMMIT "succeeds".
    const bool rolledBack = ok && qstrcmp(PQcmdStatus(res), "ROLLBACK") == 0;
    const char *m = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const QString message = m ? trimmedMessage(m) : serverError();
    PQclear(res);
    if (!ok) {
        rollback();
        return Result::failure(message);
    }
    if (rolledBack)
        return Result::failure(QStringLiteral("The transaction was rolled back after an earlier error."));
    return {};
}

void PgEngine::rollback()
{
    m_depth = 0;
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE && PQtransactionStatus(m_conn) != PQTRANS_UNKNOWN)
        PQclear(PQexec(m_conn, "ROLLBACK"));
}

} // namespace database
