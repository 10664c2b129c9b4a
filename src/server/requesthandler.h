#pragma once

#include "accesspolicy.h"

#include "foundation/wire.h"

namespace database {
class Engine;
}

namespace server {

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
    wire::Reply handle(const wire::Request &request, database::Engine &db, QString *refusal) const;

    static bool knownServer(const QString &name);

    const AccessPolicy &policy() const { return m_policy; }

private:
    wire::Reply runStatement(const QString &method, const QCborArray &a, const CallerClass &caller,
                             database::Engine &db, QString *refusal) const;
    bool methodAllowed(const CallerClass &caller, const QString &entry, QString *refusal) const;

    AccessPolicy m_policy;
};

} // namespace server
