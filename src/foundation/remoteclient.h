#pragma once

#include "datamodule.h"
#include "remoteconnection.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrl>
#include <memory>
#include <mutex>

namespace foundation {

// Connections to queue-server. Every wait blocks on the socket itself (no event loop
// runs inside a call, so a window's timers never re-enter the gateway) and ends at a
// time-out. The TCP connection is kept across calls (HTTP keep-alive for Web): a
// disconnect between calls only ends the call's turn, and the next call finds the
// socket again, or a new one when the server closed it meanwhile.
class SocketRemoteConnection : public RemoteConnection {
public:
    // kind Dcom or Socket: the address is a computer or host name, optionally ":port";
    // "." and an empty name are this computer. kind Web: an http:// URL (a bare host
    // is taken as http://host:18212/).
    SocketRemoteConnection(Kind kind, QString serverName, QString accessKey);
    ~SocketRemoteConnection() override;

    Kind kind() const override { return m_kind; }
    QString serverName() const override { return m_serverName; }
    void setAddress(const QString &address) override { m_address = address; }
    QString address() const override { return m_address; }
    QString setConnected(bool connected) override;
    bool isConnected() const override;
    RemoteReply call(const QString &method, QCborArray &args) override;

    void setTimeouts(int connectMs, int callMs);
    // The SHA-256 fingerprint of the server's certificate (hex, colons optional). Set:
    // every connection is TLS and must present exactly that certificate. Unset: plain,
    // which only a server on this computer is reached with.
    void setPinnedFingerprint(const QString &fingerprint);
    // The fingerprint as compared: upper-case hex without separators; empty when the
    // text is not a SHA-256 fingerprint.
    static QByteArray normalFingerprint(const QString &text);
    // Off: a TCP connection per call, as before kept connections.
    void setKeepConnection(bool keep);
    // For a connection whose calls may be ended from another thread (interrupt(): the
    // call in progress, or else the next one, ends at once with an error).
    void setInterruptible(bool on);
    bool canInterrupt() const override { return m_interruptible; }
    void interrupt() override;
    // TCP connections made so far (reconnects included).
    int connectionsMade() const { return m_connects; }
    // Where the address leads: host, port and (web) path. Empty host = unusable.
    struct Endpoint {
        QString host;
        quint16 port = 0;
        QString path;
        QString error;
    };
    Endpoint endpoint() const;

private:
    QString fail(const QString &error);
    bool exchangeFrame(const QByteArray &request, QByteArray *reply, QString *error, bool *answered);
    bool exchangeHttp(const Endpoint &ep, const QByteArray &request, QByteArray *reply, QString *error, bool *answered);
    bool waitForData(qint64 deadline, QString *error);
    QString connectSocket();
    bool socketUsable();
    bool exchange(const QByteArray &request, QByteArray *reply, QString *error, bool *answered);
    void watchSocket(int descriptor);
    bool takeInterrupt();
    RemoteReply callOnce(const QString &method, QCborArray &args);

    // A kept connection left alone this long is made anew rather than reused: the server
    // closes idle ones after its own, longer, time-out, and a reply must not race that.
    static constexpr qint64 kMaxIdleMs = 60000;

    Kind m_kind;
    QString m_serverName;
    QString m_accessKey;
    QString m_address;
    std::unique_ptr<QTcpSocket> m_socket; // a QSslSocket when m_pinned is set
    QByteArray m_pinned;
    QString m_pinnedError; // the fingerprint text could not be read
    int m_connectMs = 5000;
    int m_callMs = 30000;
    bool m_keep = true;
    bool m_open = false;     // between setConnected(true) and setConnected(false)
    int m_callsOnSocket = 0; // calls the present TCP connection has served
    int m_connects = 0;
    QElapsedTimer m_lastUse;
    bool m_interruptible = false;
    std::mutex m_interruptLock;
    int m_interruptFd = -1;
    bool m_interrupted = false; // until the call it ended (or the next one) returns
};

// The factory the programs hand to TfDM: real connections to queue-server.
TfDM::ConnectionFactory standardConnectionFactory();

} // namespace foundation
