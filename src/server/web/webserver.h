#pragma once

#include "storehub.h"
#include "tickettoken.h"

#include "database/engine.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

class QTcpServer;
class QThread;

namespace web {

struct WebConfig {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;         // 0: any free port (tests)
    int intervalMs = 300;     // how often a watched store is read
    int pagesPerMinute = 120; // page loads per client address (a burst of as many)
    int maxStreams = 20000;   // open event streams in all
    int pingMs = 15000;       // keeps proxies from closing a quiet stream
};

// Per client address: page loads refill at a steady rate, a burst may use them up.
class RateLimit {
public:
    explicit RateLimit(int perMinute) : m_perMinute(perMinute) {}
    bool allow(const QString &client, qint64 nowMs);

private:
    struct Bucket {
        double tokens;
        qint64 atMs;
    };
    int m_perMinute;
    QHash<QString, Bucket> m_buckets;
};

// The hall in a browser: board and ticket pages with their live event streams, on a
// listener of their own. Read-only: no request changes data, none needs the access key.
// Lives on a thread of its own with one database connection for all its stores.
class WebServer : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &line)>;
    WebServer(WebConfig config, database::Location location, Log log);
    ~WebServer() override;

    Q_INVOKABLE bool listen(QString *error);
    Q_INVOKABLE void close();
    quint16 port() const { return m_port; }

private:
    void accept();
    void readRequest(QTcpSocket *s);
    void route(QTcpSocket *s, const QByteArray &method, const QByteArray &target, const QByteArray &headers);
    void respond(QTcpSocket *s, int status, const QByteArray &type, const QByteArray &body);
    void openStream(QTcpSocket *s, const QString &store, const QString &ticketId);
    QString clientOf(QTcpSocket *s, const QByteArray &headers) const;
    StoreHub *hub(const QString &store);
    bool storeExists(const QString &store);
    void ping();

    WebConfig m_config;
    database::Location m_location;
    Log m_log;
    std::unique_ptr<database::Engine> m_db;
    std::unique_ptr<TicketToken> m_tokens;
    QTcpServer *m_listener = nullptr;
    quint16 m_port = 0;
    RateLimit m_pages;
    QHash<QString, StoreHub *> m_hubs;
    QSet<QTcpSocket *> m_streams;
};

// Runs a WebServer on its own thread for queue-server's main().
class WebService {
public:
    WebService(WebConfig config, database::Location location, WebServer::Log log);
    ~WebService();
    bool start(QString *error);
    void stop();
    quint16 port() const;

private:
    QThread *m_thread = nullptr;
    WebServer *m_server = nullptr;
};

} // namespace web
