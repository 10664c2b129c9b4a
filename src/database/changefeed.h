#pragma once

#include "engine.h"

#include <QSet>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

struct sqlite3_context;
struct sqlite3_value;

namespace database {

// A WindowFlag or WindowStatus_Config row written, or a Queue row written that waits
// (status "00": a new ticket, or one back in the line): whose it is. A WindowFlag row
// written with a request (any flag but an answer) comes once more as a Request.
struct RowChange {
    enum Table { WindowFlag, Queue, Window, Request };
    Table table = WindowFlag;
    QString locateId;
    QString windowId; // not for Queue
    QString business; // Queue only: the ticket's ServiceTypeID
};

// The rows written on one embedded-database connection, recorded by temporary triggers
// of that connection alone (nothing is added to the database file). The owner takes
// them after each call, when what the call wrote is committed; a change rolled back is
// handed over too, which costs a reader a needless look, never a missed one.
class SqliteChangeFeed {
public:
    // Null, with *error empty, when db is no embedded database.
    static std::unique_ptr<SqliteChangeFeed> install(Engine &db, QString *error);
    ~SqliteChangeFeed();

    QVector<RowChange> take();

private:
    SqliteChangeFeed() = default;
    static void recordRow(sqlite3_context *ctx, int argc, sqlite3_value **argv);
    QVector<RowChange> m_pending;
    QSet<QString> m_seen; // of m_pending
};

// PostgreSQL: triggers kept in the database notify channel "hq_change" of those rows
// written, at commit, by any program or server on the database.
// Made again (the same) at every start of a server; false with *error when the login
// may not.
bool installPgChangeTriggers(Engine &db, QString *error);

// One connection listening on "hq_change", on a thread of its own, reconnecting after a
// loss. lost() runs whenever notifications may have been missed (the connection was
// cut, and once more when it is back).
class PgChangeListener {
public:
    using Changed = std::function<void(const QVector<RowChange> &)>;
    using Lost = std::function<void()>;
    PgChangeListener(Location location, Changed changed, Lost lost);
    ~PgChangeListener();

    // Connects and listens; false with *error when the first connection fails.
    bool start(QString *error);

private:
    std::unique_ptr<Engine> connect(QString *error);
    void run();
    // Reads what has arrived; false when the connection is gone.
    bool drain(Engine &db);

    Location m_location;
    Changed m_changed;
    Lost m_lost;
    std::unique_ptr<Engine> m_db;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace database
