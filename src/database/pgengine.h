#pragma once

#include "engine.h"

#include <QHash>
#include <vector>

struct pg_conn;
struct pg_cancel;
struct pg_result;

namespace database {

// The server engine: one connection to a PostgreSQL database, for the many stores of a
// region sharing one database. Statements arrive as T-SQL and leave through the same
// bridge as on the embedded engine; text columns are citext, so names and values compare
// without regard to case as the programs expect.
class PgEngine final : public Engine {
public:
    // location.path is a postgresql:// URI; location.catalog names the database and
    // location.user/password, when set, the login. With create, a missing database is
    // created on that server first.
    static std::unique_ptr<PgEngine> open(const Location &location, bool create, int lockTimeoutMs, QString *error);
    ~PgEngine() override;

    Result execute(const QString &tsql) override { return execute(tsql, -1); }
    Result execute(const QString &tsql, int maxRows) override;
    Result executeStatement(const SqlStatement &statement) override;
    Result executeNative(const QString &sql, const QVector<QVariant> &binds = {}) override;
    Result begin(bool write, const WriteScope &scope = {}) override;
    Result commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_depth > 0; }
    QString kind() const override { return QStringLiteral("postgresql"); }
    QString location() const override { return m_location; }
    const Dialect &dialect() const override { return m_dialect; }

    QString databaseName() const { return m_database; }
    // For a listener of notifications, which waits on the connection's socket.
    pg_conn *handle() const { return m_conn; }
    void setLimits(const CallLimits &limits) override;
    void interrupt() override;
    // The login may do anything on the server (read its files, end other sessions).
    bool superuser() const;

    // The location as it may be shown: the password left out.
    static QString displayLocation(const Location &location);

private:
    Result runTranslation(Translation t, int maxRows);
    PgEngine(pg_conn *conn, QString location, QString database, int lockTimeoutMs);
    Result run(const QString &sql, const QVector<QVariant> &binds, const QStringList *names);
    Result runOnce(const QString &sql, const QVector<QVariant> &binds, const QStringList *names);
    // Runs the statement, a data statement prepared once per text; nullptr and
    // prepareError when preparing it failed.
    pg_result *send(const QString &sql, const std::vector<const char *> &values, QString *prepareError);
    Result readRows(const pg_result *res, const QStringList *names);
    Result statementFailure(const pg_result *res, const QString &sql);
    QString serverError() const;
    QString lockedError() const;
    QString declaredSpelling(unsigned int table, int column, const QString &folded);

    pg_conn *m_conn = nullptr;
    pg_cancel *m_cancel = nullptr;
    QString m_location;
    QString m_database;
    int m_lockTimeoutMs = 0;
    int m_depth = 0;
    bool m_readOnly = false; // the open "transaction" is a reader's, without BEGIN
    Dialect m_dialect;
    QHash<QString, QByteArray> m_prepared; // statement text → prepared statement name
    int m_nextStatement = 0;
    QHash<unsigned int, QStringList> m_relations; // table OID → declared column spellings
};

// Connects to the server's maintenance database ("postgres"): the catalogue connection,
// which serves CREATE DATABASE, RESTORE DATABASE and the SysDatabases list.
std::unique_ptr<Engine> openPostgresCatalogue(const Location &location, QString *error, int lockTimeoutMs);

} // namespace database
