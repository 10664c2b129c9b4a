#pragma once

#include "result.h"
#include "tsqlbridge.h"

#include <QDateTime>
#include <functional>
#include <memory>

namespace database {

using Clock = std::function<QDateTime()>;

// What one statement of a client may cost, set by the application server: 0 = no limit.
struct CallLimits {
    int timeMs = 0;      // running time of one statement
    int maxRows = 0;     // rows of one result
    qint64 maxBytes = 0; // bytes of the values of one result
};

// Decides whether a client's statement may run, seeing it translated (its kind and
// shape). An empty answer admits it; anything else is the refusal.
class StatementGate {
public:
    virtual ~StatementGate() = default;
    virtual QString admit(const Translation &t) const = 0;
};

// What a writing transaction holds the other writers off from. Nothing named: the whole
// database (set-up, clean-up), waiting for every writer. A store: that store's writers,
// so that its numbers and its line stay in order. A ticket's rows, which no rule of a
// store covers (its rating): the database's row locks guard them. The last two wait
// only for a writer of the whole database.
struct WriteScope {
    enum Kind { Database, Store, Rows };
    Kind kind = Database;
    QString store;
    WriteScope() = default;
    // A store's id; empty: the whole database.
    WriteScope(const QString &storeId) : kind(storeId.isEmpty() ? Database : Store), store(storeId) {}
    static WriteScope rows()
    {
        WriteScope s;
        s.kind = Rows;
        return s;
    }
};

// A connection to one database. Every statement of every program reaches the data
// through execute(): T-SQL text in, a Result out.
class Engine {
public:
    virtual ~Engine();

    // Runs one T-SQL statement (a routine call, a query, a change or a catalogue
    // command). A text that holds a second statement is refused.
    virtual Result execute(const QString &tsql) = 0;
    // The same, reading at most maxRows rows of a result set: for a caller that takes
    // the first row only (the rest are never produced, so an ordered scan stops early).
    virtual Result execute(const QString &tsql, int maxRows) = 0;
    // The same for a statement a routine built from a pattern: the engine may find its
    // translation by the pattern, not the text.
    virtual Result executeStatement(const SqlStatement &statement) { return execute(statement.text()); }
    // Runs text the engine understands natively, with bound values, bypassing the
    // T-SQL rewrite. For schema work and the engine's own bookkeeping.
    virtual Result executeNative(const QString &sql, const QVector<QVariant> &binds = {}) = 0;

    // Transactions for routines. Nested begins join the outer transaction. A writer
    // names what it holds the others off from (WriteScope): writers of different stores,
    // or of a ticket's rows, need not wait for each other where the engine can tell them
    // apart; a writer of the whole database waits for all of them.
    virtual Result begin(bool write, const WriteScope &scope = {}) = 0;
    virtual Result commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    virtual QString kind() const = 0;     // "sqlite" or "postgresql"
    virtual QString location() const = 0; // file or server, for messages
    virtual const Dialect &dialect() const = 0;

    // GetDate(): the server's local time. A test may set a clock of its own.
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Catalogue commands (CREATE/RESTORE DATABASE, sp_attach_db) are served only by a
    // connection to a catalogue ("master").
    using CatalogHandler = std::function<Result(const CatalogCommand &, const RoutineCall *)>;
    void setCatalogHandler(CatalogHandler h) { m_catalog = std::move(h); }

    // The next statement given to execute() passes the gate first; the statements a
    // routine runs on its behalf do not (the gate is used up by the first).
    void armGate(const StatementGate *gate) { m_gate = gate; }
    // Limits for the statements that follow (a client's call, and what it runs).
    virtual void setLimits(const CallLimits &limits) { m_limits = limits; }
    // From any thread: the statement running now ends soon with an error (server stop).
    virtual void interrupt() {}
    // What execute() would run for tsql (kept, as for execute): for a caller that routes
    // statements by their kind. Nothing runs and no gate is used.
    Translation translation(const QString &tsql) { return m_translations.translate(tsql, dialect()); }

protected:
    Result runCall(const Translation &t);
    Result runCatalog(const CatalogCommand *cmd, const RoutineCall *call);
    // The armed gate's verdict on t (used up); a failure when refused.
    bool admitted(const Translation &t, Result *refusal);
    static QString rowLimitError(int rows);
    static QString byteLimitError(qint64 bytes);
    static QString timeLimitError(int ms);
    CallLimits m_limits;
    // The same statements come back with other values; their translation is kept.
    TranslationCache m_translations;

private:
    Clock m_clock;
    CatalogHandler m_catalog;
    const StatementGate *m_gate = nullptr;
};

struct OpenOptions {
    bool create = false;     // create the database (and its data folder entry) when missing
    bool applySchema = true; // bring the schema to the current version on open
    Clock clock;
    int busyTimeoutMs = 10000; // how long to wait for another program's write lock
};

// Where a database lives: a database file; a data folder ("(local)" and "." mean this
// machine's default folder) plus the catalogue name of the database in it.
struct Location {
    enum Kind { File, Folder, Postgres };
    Kind kind = File;
    QString path;    // file, folder or connection URI
    QString catalog; // database name within a folder or server
    QString user;    // login of a database server (PostgreSQL)
    QString password;
};

// For a program's main(), before any date-time work: with TZ unset the C library looks
// at /etc/localtime again on every local-time conversion (a file system call per
// date-time value read); naming the zone file once avoids that. A change of the
// machine's zone then takes effect at the next start, as every other setting does.
void prepareLocalTime();

Location parseLocation(const QString &text, const QString &catalog = QStringLiteral("Queue"));

// Opens the database at location. On failure returns null and sets *error to a clear
// message; a file that is not a database is reported, never overwritten.
std::unique_ptr<Engine> openDatabase(const Location &location, QString *error, const OpenOptions &options = {});

} // namespace database
