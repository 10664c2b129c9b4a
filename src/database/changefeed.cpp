/*
 * Reports which queue rows were written, for two engines. On the embedded engine, install
 * registers the SQL function hq_row_changed on one connection and creates temporary triggers that
 * call it with a kind, a store and a window or business. recordRow turns each call into a
 * RowChange and drops repeats until the owner calls take. On PostgreSQL, installPgChangeTriggers
 * creates a trigger function that sends the same three fields, separated by 0x1f, on the channel
 * hq_change. PgChangeListener keeps one LISTEN connection on its own thread: drain decodes the
 * payloads and passes them to changed, and lost is called whenever the connection is dropped or
 * made again.
 */
#include "changefeed.h"

#include "pgengine.h"
#include "queuecodes.h"
#include "sqliteengine.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

namespace database {

namespace {

namespace ticketstatus = database::ticketstatus;

// Fields of a notification's payload.
constexpr QChar kSeparator(0x1f);

} // namespace

std::unique_ptr<SqliteChangeFeed> SqliteChangeFeed::install(Engine &db, QString *error)
{
    // The error is cleared so that a null result with an empty *error means "not an embedded
    // database" rather than a failure.
    error->clear();
    auto *lite = dynamic_cast<SqliteEngine *>(&db);
    if (!lite)
        return nullptr;
    std::unique_ptr<SqliteChangeFeed> feed(new SqliteChangeFeed);
    sqlite3 *h = lite->handle();
    // The feed pointer is the function's user data, so the feed must stay alive as long as these
    // triggers can fire on this connection. The three arguments are kind, LocateID, and WindowID
    // or ServiceTypeID.
    if (sqlite3_create_function_v2(h, "hq_row_changed", 3, SQLITE_UTF8, feed.get(), &SqliteChangeFeed::recordRow,
                                   nullptr, nullptr, nullptr)
        != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(h));
        return nullptr;
    }
    QStringList triggers;
    // A window's flag row (kind 0) and its configuration row (kind 2: its clerk).
    for (const auto &[table, kind] : {std::pair{"WindowFlag", "0"}, std::pair{"WindowStatus_Config", "2"}})
        for (const char *op : {"INSERT", "UPDATE", "DELETE"}) {
            const QString when = QLatin1String(op);
            // A DELETE has only OLD, so the row that was removed is reported.
            const QString row = when == QLatin1String("DELETE") ? QStringLiteral("OLD") : QStringLiteral("NEW");
            // A row moved to another window or store is announced at both.
            const QString old =
                when == QLatin1String("UPDATE")
                    ? QStringLiteral("SELECT hq_row_changed(%1, OLD.LocateID, OLD.WindowID) WHERE "
                                     "OLD.LocateID IS NOT NEW.LocateID OR OLD.WindowID IS NOT NEW.WindowID; ")
                          .arg(QLatin1String(kind))
                    : QString();
            // A flag row holding anything but an answer is a request for the controller
            // (kind 3); its own answers, and the "No Queue" a terminal's reading writes,
            // are not.
            const QString request = row == QLatin1String("NEW") && QLatin1String(kind) == QLatin1String("0")
                                        ? QStringLiteral(" SELECT hq_row_changed(3, NEW.LocateID, NEW.WindowID) WHERE "
                                                         "CAST(trim(NEW.CallFlag) AS INTEGER) IS NOT %1;")
                                              .arg(callflag::Answered)
                                        : QString();
            // This gives names such as hq_feed_windowflag_update. IF NOT EXISTS keeps the triggers
            // already on the connection when the install runs again.
            triggers << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS hq_feed_%1_%2 AFTER %3 ON main.%4 BEGIN "
                                       "%5SELECT hq_row_changed(%6, %7.LocateID, %7.WindowID);%8 END")
                            .arg(QString::fromLatin1(table).toLower(), when.toLower(), when, QLatin1String(table), old,
                                 QLatin1String(kind), row, request);
        }
    // Tickets: only one that waits (new, or back in the line) is news to a reader.
    for (const char *op : {"INSERT", "UPDATE"})
        triggers << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS hq_feed_queue_%1 AFTER %2 ON main.Queue WHEN "
                                   "NEW.Status = '%3' BEGIN SELECT hq_row_changed(1, NEW.LocateID, NEW.ServiceTypeID); END")
                        .arg(QString::fromLatin1(op).toLower(), QLatin1String(op), ticketstatus::Waiting);
    for (const QString &sql : qAsConst(triggers)) {
        char *message = nullptr;
        // The first failing statement ends the install; sqlite3_free accepts a null message.
        if (sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            *error = QString::fromUtf8(message ? message : sqlite3_errmsg(h));
            sqlite3_free(message);
            return nullptr;
        }
    }
    return feed;
}

SqliteChangeFeed::~SqliteChangeFeed() = default;

void SqliteChangeFeed::recordRow(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    auto *feed = static_cast<SqliteChangeFeed *>(sqlite3_user_data(ctx));
    auto text = [](sqlite3_value *v) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        // An SQL NULL becomes a null QString; the byte count bounds the UTF-8 text.
        return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
    };
    RowChange c;
    c.locateId = text(argv[1]);
    // Kind 1 is Queue, 2 Window and 3 Request; every other kind, 0 among them, is WindowFlag.
    const int kind = sqlite3_value_int(argv[0]);
    if (kind == 1) {
        c.table = RowChange::Queue;
        c.business = text(argv[2]);
    } else {
        c.table = kind == 2 ? RowChange::Window : kind == 3 ? RowChange::Request : RowChange::WindowFlag;
        c.windowId = text(argv[2]);
    }
    // A statement that touches many rows of one store, or a batch of calls, announces
    // each once.
    const QString key = QString::number(int(c.table)) + QChar(31) + c.locateId + QChar(31) + c.windowId
                        + QChar(31) + c.business;
    if (feed->m_seen.contains(key))
        return;
    feed->m_seen.insert(key);
    feed->m_pending.append(std::move(c));
}

QVector<RowChange> SqliteChangeFeed::take()
{
    QVector<RowChange> out;
    // The swap leaves m_pending empty. Clearing m_seen lets the same row be reported again in the
    // next batch.
    out.swap(m_pending);
    m_seen.clear();
    return out;
}

bool installPgChangeTriggers(Engine &db, QString *error)
{
    // Several servers may start at once: the database write lock orders them.
    Result r = db.begin(true);
    // Queue rows (argument '1') notify only when waiting. The other tables notify OLD on UPDATE
    // and DELETE and NEW on INSERT and UPDATE, so every UPDATE sends two messages, even when the
    // key is unchanged. A flag text that does not match the answered code, spaces and leading
    // zeros allowed, also sends a '3' request; a NULL flag, made '', counts as a request.
    const QStringList statements = {
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION hq_announce_change() RETURNS trigger LANGUAGE plpgsql AS $$ "
            "BEGIN "
            "IF TG_ARGV[0] = '1' THEN "
            "IF NEW.status = '%1' THEN PERFORM pg_notify('hq_change', '1' || chr(31) || "
            "coalesce(NEW.locateid::text, '') || chr(31) || coalesce(NEW.servicetypeid::text, '')); END IF; "
            "RETURN NULL; END IF; "
            "IF TG_OP <> 'INSERT' THEN PERFORM pg_notify('hq_change', TG_ARGV[0] || chr(31) || "
            "coalesce(OLD.locateid::text, '') || chr(31) || coalesce(OLD.windowid::text, '')); END IF; "
            "IF TG_OP <> 'DELETE' THEN PERFORM pg_notify('hq_change', TG_ARGV[0] || chr(31) || "
            "coalesce(NEW.locateid::text, '') || chr(31) || coalesce(NEW.windowid::text, '')); END IF; "
            "IF TG_ARGV[0] = '0' AND TG_OP <> 'DELETE' THEN "
            "IF coalesce(NEW.callflag::text, '') !~ '^\\s*0*%2\\s*$' THEN PERFORM pg_notify('hq_change', '3' || "
            "chr(31) || coalesce(NEW.locateid::text, '') || chr(31) || coalesce(NEW.windowid::text, '')); END IF; "
            "END IF; "
            "RETURN NULL; END $$")
            .arg(ticketstatus::Waiting, callflag::Answered),
        QStringLiteral("CREATE OR REPLACE TRIGGER hq_feed AFTER INSERT OR UPDATE OR DELETE ON windowflag FOR EACH ROW "
                       "EXECUTE FUNCTION hq_announce_change('0')"),
        QStringLiteral("CREATE OR REPLACE TRIGGER hq_feed AFTER INSERT OR UPDATE ON queue FOR EACH ROW "
                       "EXECUTE FUNCTION hq_announce_change('1')"),
        QStringLiteral("CREATE OR REPLACE TRIGGER hq_feed AFTER INSERT OR UPDATE OR DELETE ON windowstatus_config "
                       "FOR EACH ROW EXECUTE FUNCTION hq_announce_change('2')")};
    // After the first failure the remaining statements are skipped and the transaction is rolled
    // back.
    for (const QString &s : qAsConst(statements)) {
        if (!r.ok())
            break;
        r = db.executeNative(s);
    }
    if (r.ok())
        r = db.commit();
    else
        db.rollback();
    if (!r.ok())
        *error = QStringLiteral("The change notifications of %1 cannot be set up: %2").arg(db.location(), r.error);
    return r.ok();
}

PgChangeListener::PgChangeListener(Location location, Changed changed, Lost lost)
    : m_location(std::move(location)), m_changed(std::move(changed)), m_lost(std::move(lost))
{}

PgChangeListener::~PgChangeListener()
{
    // run checks the flag at least every 200 ms while polling and every 100 ms while waiting to
    // reconnect, so the join ends soon.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::unique_ptr<Engine> PgChangeListener::connect(QString *error)
{
    OpenOptions o;
    // This connection only listens, so it does not lay the schema.
    o.applySchema = false;
    std::unique_ptr<Engine> db = openDatabase(m_location, error, o);
    if (!db)
        return nullptr;
    // Other engines are refused, because drain and run cast the engine to PgEngine.
    if (!dynamic_cast<PgEngine *>(db.get())) {
        *error = QStringLiteral("%1 is no PostgreSQL database.").arg(db->location());
        return nullptr;
    }
    const Result r = db->executeNative(QStringLiteral("LISTEN hq_change"));
    if (!r.ok()) {
        *error = r.error;
        return nullptr;
    }
    return db;
}

bool PgChangeListener::start(QString *error)
{
    // The first connection is made on the caller's thread, so its failure reaches *error; after
    // that only the thread uses m_db.
    m_db = connect(error);
    if (!m_db)
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

bool PgChangeListener::drain(Engine &db)
{
    PGconn *conn = static_cast<PgEngine &>(db).handle();
    // PQconsumeInput returns 0 when reading fails; a broken connection status counts as lost too.
    if (PQconsumeInput(conn) == 0 || PQstatus(conn) != CONNECTION_OK)
        return false;
    QVector<RowChange> changes;
    while (PGnotify *n = PQnotifies(conn)) {
        // The payload is copied before PQfreemem; a payload without exactly three fields is
        // skipped.
        const QStringList f = QString::fromUtf8(n->extra).split(kSeparator);
        PQfreemem(n);
        if (f.size() != 3)
            continue;
        // Code '1', like any other unknown code, becomes a Queue change with the business in the
        // third field.
        if (f.at(0) == QLatin1String("0"))
            changes.append({RowChange::WindowFlag, f.at(1), f.at(2), QString()});
        else if (f.at(0) == QLatin1String("2"))
            changes.append({RowChange::Window, f.at(1), f.at(2), QString()});
        else if (f.at(0) == QLatin1String("3"))
            changes.append({RowChange::Request, f.at(1), f.at(2), QString()});
        else
            changes.append({RowChange::Queue, f.at(1), QString(), f.at(2)});
    }
    // changed runs on the listener thread, once per drain, with every notification read in that
    // drain.
    if (!changes.isEmpty())
        m_changed(changes);
    return true;
}

void PgChangeListener::run()
{
    while (!m_stop) {
        if (!m_db) {
            QString error;
            m_db = connect(&error);
            if (!m_db) {
                // About a second passes between attempts, in 100 ms steps, so a stop is not held
                // up.
                for (int i = 0; i < 10 && !m_stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            // Notifications sent while no session was listening are gone, so readers are told to
            // look again.
            m_lost(); // what was written while the connection was away
        }
        pollfd p{PQsocket(static_cast<PgEngine &>(*m_db).handle()), POLLIN, 0};
        // A short wait, so that a stop is seen soon.
        if (::poll(&p, 1, 200) < 0 || !drain(*m_db)) {
            m_db.reset();
            m_lost();
        }
    }
}

} // namespace database
