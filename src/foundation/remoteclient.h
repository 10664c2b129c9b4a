#pragma once

#include "datamodule.h"
#include "remoteconnection.h"

#include <QTcpSocket>
#include <QUrl>
#include <memory>

namespace foundation {

// Connections to queue-server. Every wait blocks on the socket itself (no event loop
// runs inside a call, so a window's timers never re-enter the gateway) and ends at a
// time-out.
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
    bool exchangeFrame(const QByteArray &request, QByteArray *reply, QString *error);
    bool exchangeHttp(const Endpoint &ep, const QByteArray &request, QByteArray *reply, QString *error);
    bool waitForData(qint64 deadline, QString *error);

    Kind m_kind;
    QString m_serverName;
    QString m_accessKey;
    QString m_address;
    std::unique_ptr<QTcpSocket> m_socket;
    int m_connectMs = 5000;
    int m_callMs = 30000;
};

// The factory the programs hand to TfDM: real connections to queue-server.
TfDM::ConnectionFactory standardConnectionFactory();

} // namespace foundation
