#pragma once

#include "accesspolicy.h"

#include "foundation/wire.h"

#include <functional>

namespace database {
class Engine;
}

namespace server {

class ChangeHub;

// How a waiting call is parked by the connection that carries it: done is called once,
// from any thread, with the answer, unless the connection cancels the wait (id) first.
struct Parking {
    std::function<void(const wire::Reply &)> done;
    bool parked = false;
    quint64 id = 0;
    // The key set the connection keeps at the hub for its waiting calls (0: none), when
    // it keeps one: a waiting call replaces it or waits on it again, and the connection
    // drops it when it closes.
    quint64 *kept = nullptr;
};

// Turns one request into one reply on a database connection: the methods the programs
// call late-bound, by name and without regard to case. Headless, so the server's
// whole behaviour is testable without a socket.
class RequestHandler {
public:
    explicit RequestHandler(QString accessKey = QString());
    explicit RequestHandler(AccessPolicy policy);

    // The refusal given for a wrong or missing key (the server slows its sender down).
    static const QString &wrongKey();
    // What the caller is told then.
    static QString wrongKeyAnswer() { return QStringLiteral("Access denied: the access key is wrong or missing."); }

    // *refusal is set (and the reply is an error) when the call was refused rather
    // than failed: wrong key, unknown server or method, wrong arguments. The server
    // logs refusals; failures of statements are the caller's business.
    // A waiting call (WaitForChange) is answered at once when a watched key has already
    // changed, else parked through parking (and the reply returned is not sent). Without
    // a hub or parking it is refused. Its keys: an array of keys (with the versions seen),
    // or the number of the set this connection named last, when the connection keeps
    // one. An answer on a connection that keeps the keys gives that number under
    // keptMarker(), so that its caller may name the set by it next time.
    wire::Reply handle(const wire::Request &request, database::Engine &db, QString *refusal,
                       Parking *parking = nullptr) const;
    // What the writes through this server are announced to; not owned.
    void setChangeHub(ChangeHub *hub) { m_hub = hub; }
    static bool waitingCall(const wire::Request &request);
    // The entry of a waiting call's answer that says the connection keeps its keys; no
    // key is empty, and callers that do not know it skip it as a key they do not watch.
    static QString keptMarker() { return QString(); }
    // Whether the call may run among others in a batch of the writing connection (see
    // BatchWriter): a change of rows, or a brief routine of the hall, from a known key.
    // Anything else, and anything the handler would refuse, runs on its own. db is only
    // asked for the statement's translation.
    bool batchable(const wire::Request &request, database::Engine &db) const;

    static bool knownServer(const QString &name);

    const AccessPolicy &policy() const { return m_policy; }

private:
    wire::Reply runStatement(const QString &method, const QCborArray &a, const CallerClass &caller,
                             database::Engine &db, QString *refusal) const;
    bool methodAllowed(const CallerClass &caller, const QString &entry, QString *refusal) const;
    wire::Reply waitForChange(const QCborArray &a, Parking *parking) const;

    AccessPolicy m_policy;
    ChangeHub *m_hub = nullptr;
};

} // namespace server
