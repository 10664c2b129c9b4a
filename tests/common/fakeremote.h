/*
 * Provides a test double for an application-server connection. State changes and calls are
 * appended to a caller-owned log, whose pointer must outlive the fake. A test sets connectError to
 * make connecting fail, and handler to answer calls. lastArgs keeps the arguments of the latest
 * call for inspection.
 */
#pragma once

#include "foundation/remoteconnection.h"

#include <QStringList>
#include <functional>

// An application-server connection for tests: every connect, call and disconnect is
// written to a shared log ("connect Socket", "call GetSearchData", "disconnect
// Socket"); answers come from a handler the test sets.
class FakeRemoteConnection : public foundation::RemoteConnection {
public:
    using Handler = std::function<foundation::RemoteReply(const QString &method, QCborArray &args)>;

    FakeRemoteConnection(Kind kind, QString serverName, QStringList *log)
        : m_kind(kind), m_serverName(std::move(serverName)), m_log(log)
    {
    }

    Kind kind() const override { return m_kind; }
    QString serverName() const override { return m_serverName; }
    void setAddress(const QString &address) override { m_address = address; }
    QString address() const override { return m_address; }

    QString setConnected(bool connected) override
    {
        // A refused connect is logged and returns the error, and m_connected stays as it was.
        if (connected && !connectError.isEmpty()) {
            m_log->append(QStringLiteral("connect-failed ") + kindName());
            return connectError;
        }
        // Only real changes are logged: a second setConnected(true) writes nothing, and
        // disconnecting an unconnected fake writes nothing.
        if (connected != m_connected)
            m_log->append((connected ? QStringLiteral("connect ") : QStringLiteral("disconnect ")) + kindName());
        m_connected = connected;
        return {};
    }
    bool isConnected() const override { return m_connected; }

    foundation::RemoteReply call(const QString &method, QCborArray &args) override
    {
        m_log->append(QStringLiteral("call ") + method);
        lastArgs = args;
        // Without a handler every call answers a default-constructed reply.
        foundation::RemoteReply r = handler ? handler(method, args) : foundation::RemoteReply{};
        return r;
    }

    QString kindName() const
    {
        // Any kind other than Dcom and Socket is named "Web".
        return m_kind == Dcom ? QStringLiteral("Dcom") : m_kind == Socket ? QStringLiteral("Socket") : QStringLiteral("Web");
    }

    Handler handler;
    QString connectError;
    QCborArray lastArgs;

private:
    Kind m_kind;
    QString m_serverName;
    QStringList *m_log;
    QString m_address;
    bool m_connected = false;
};
