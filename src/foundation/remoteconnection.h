#pragma once

#include <QCborArray>
#include <QCborValue>
#include <QString>

namespace foundation {

// What one call to the application server gave back. A non-empty error means the
// call raised (transport failure, refused access, or the server's own failure).
struct RemoteReply {
    QString error;
    QCborValue result;
    bool ok() const { return error.isEmpty(); }
};

// One connection to the application server, of one kind (DCOM computer, socket host,
// web URL). It is connected around each call; calls are synchronous and time out.
class RemoteConnection {
public:
    enum Kind { Dcom, Socket, Web };
    virtual ~RemoteConnection() = default;

    virtual Kind kind() const = 0;
    virtual QString serverName() const = 0; // "Brennic.Queue" or "Saldrin.Ondrell"
    // Computer name, host or URL, by kind.
    virtual void setAddress(const QString &address) = 0;
    virtual QString address() const = 0;

    // Empty on success, else why the connection could not be made.
    virtual QString setConnected(bool connected) = 0;
    virtual bool isConnected() const = 0;
    // A late-bound call by method name. Arguments passed by reference come back
    // updated in args.
    virtual RemoteReply call(const QString &method, QCborArray &args) = 0;
    // From another thread: the call in progress ends at once with an error. Only where
    // canInterrupt() (a connection that waits for pushed answers needs it).
    virtual bool canInterrupt() const { return false; }
    virtual void interrupt() {}
};

} // namespace foundation
