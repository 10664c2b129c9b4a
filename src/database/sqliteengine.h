#pragma once

#include "engine.h"

#include <QHash>
#include <atomic>

struct sqlite3;
struct sqlite3_stmt;

namespace database {

// The embedded engine: one SQLite file per database, in WAL mode so that the kiosk,
// the terminals and the controller on one computer can share it.
class SqliteEngine final : public Engine {
public:
    static std::unique_ptr<SqliteEngine> open(const QString &path, bool create, int busyTimeoutMs, QString *error);
    ~SqliteEngine() override;

    Result execute(const QString &tsql) override { return execute(tsql, -1); }
    Result execute(const QString &tsql, int maxRows) override;
    Result executeStatement(const SqlStatement &statement) override;
    Result executeNative(const QString &sql, const QVector<QVariant> &binds = {}) override;
    Result begin(bool write, const WriteScope &scope = {}) override;
    Result commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_depth > 0; }
    QString kind() const override { return QStringLiteral("sqlite"); }
    QString location() const override { return m_path; }
    const Dialect &dialect() const override { return m_dialect; }

    // Copies this database into the file at path with SQLite's online backup, so a
    // database in use can be saved and a restore can replace a file in use.
    Result backupTo(const QString &path);
    Result restoreFrom(const QString &path);

    sqlite3 *handle() const { return m_db; }

    // Past this many pages in the log, a commit waits briefly for the readers to leave it,
    // starts it again and truncates the file.
    static constexpr int WalRestartPages = 8192;
    void interrupt() override;

    // A batch: the write calls that queued up at the application server run in one
    // transaction, each in a savepoint of its own, so that a failing call is undone alone
    // and the commit (the log's write and its locks) is paid once for all of them. Inside
    // a call, begin() and commit() only count and rollback() undoes the call.
    Result beginBatch();
    // False when the batch's transaction is gone (an error of the file rolled it back).
    bool beginBatchCall();
    // Keeps or undoes the call; false when the batch's transaction is gone, and with it
    // every call of the batch so far.
    bool endBatchCall(bool keep);
    Result commitBatch();
    void abandonBatch();
    // Before a writer of this process takes the lock again: lets a connection of this
    // process that waits for it go first (at most maxMs), so that none is starved.
    static void yieldToWaiters(int maxMs);

private:
    Result runTranslation(const Translation &t, int maxRows);
    SqliteEngine(sqlite3 *db, QString path, int busyTimeoutMs);
    Result run(const QString &sql, const QVector<QVariant> &binds, int maxRows = -1);
    sqlite3_stmt *prepare(const QString &sql, QString *error);
    QString lastError(int code) const;
    void registerFunctions();
    static int onProgress(void *engine);
    static int onBusy(void *engine, int count);
    static int onWalCommit(void *engine, sqlite3 *db, const char *name, int pages);
    QString stepError();
    void undoBatchCall();
    enum Control { BeginRead, BeginWrite, Commit, Savepoint, ReleaseSavepoint, RollbackToSavepoint, ControlCount };
    // SQLITE_OK, or the extended code of the failure.
    int runControl(Control which);

    sqlite3 *m_db = nullptr;
    QString m_path;
    int m_busyTimeoutMs = 0;
    int m_depth = 0;
    bool m_batch = false;
    Dialect m_dialect;
    QHash<QString, sqlite3_stmt *> m_statements;
    sqlite3_stmt *m_control[ControlCount] = {};
    std::atomic<bool> m_stopping{false};
    qint64 m_deadline = 0; // steady clock, ms; 0: none
    bool m_timedOut = false;
    qint64 m_busySince = 0;
    int m_busyLimitMs = -1;      // while a checkpoint waits: a shorter wait than a statement's
    qint64 m_lastRestartTry = 0; // steady clock, ms
};

} // namespace database
