#pragma once

#include "requesthandler.h"

#include "database/engine.h"

#include <QHostAddress>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace database {
class PgChangeListener;
}

namespace server {

class Worker;
class BatchWriter;
class ChangeHub;
class TlsContext;
class CallGuard;
class ConnectionCount;

struct ServerConfig {
    database::Location location;
    QHostAddress tcpAddress = QHostAddress::LocalHost;
    quint16 tcpPort = 18211; // 0: any free port (tests)
    QHostAddress httpAddress = QHostAddress::LocalHost;
    quint16 httpPort = 18212; // 0: any free port
    bool http = true;
    QString accessKey;           // the single key of a server without a keys file
    QString keysFile;            // keys of the program classes (see AccessPolicy)
    QString listsDir;            // statement lists; empty: those built into the server
    QString recordFile;          // learning mode: unlisted shapes pass and are written here
    bool allowSuperuser = false; // a PostgreSQL superuser login is refused without it
    // 20 s: the answer reaches a client before its own 30 s call time-out.
    database::CallLimits limits{20000, 500000, 64 * 1024 * 1024};
    // 0: one per core on SQLite, where one writer at a time works and more threads only
    // wake each other (measured: 2 on 2 cores answered the same load at a quarter less CPU
    // per call and half the latency of 8); 4 on PostgreSQL, where each waits for its session.
    int workers = 0;
    int busyTimeoutMs = 10000;
    // On the embedded database: the write calls, and the hall's brief routines, run on
    // one thread in batches (see BatchWriter). Off (the default): every worker writes on
    // its own connection, taking turns at the file's lock. Measured on two cores shared
    // with the simulated halls, the hand-over cost more than the turns did.
    bool batchWrites = false;
    int idleTimeoutMs = 120000; // a connection that sends nothing this long is closed
    // A request once begun must be complete within this (an HTTP header within
    // kHeaderMs of it, at most): a sender that trickles bytes holds no connection long.
    int requestTimeoutMs = 60000;
    int maxConnections = 40000; // open connections in all; more are refused
    int maxPerAddress = 2000;   // from one address other than this computer
    // TLS: with a certificate, a connection that opens with a TLS handshake is served
    // encrypted. Plain connections are served only from this computer, certificate or not.
    QString tlsCertFile, tlsKeyFile;
    std::shared_ptr<TlsContext> tls; // loaded by start() from the two files
};

// queue-server's core: listens on TCP (length-prefixed CBOR frames) and HTTP (CBOR
// POST bodies) and runs each call on one of its worker threads, each an I/O loop with
// its own listening sockets on both ports and its own database connection (on the
// embedded database the writes go to one writing thread). Logs one line per start and stop, and
// refused and failed calls at a bounded rate; slows down the senders of wrong keys.
class QueueServer : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &line)>;
    QueueServer(ServerConfig config, Log log);
    ~QueueServer() override;

    // Opens the database once (so a wrong location fails here, clearly), starts the
    // workers and listens. False with *error when it cannot serve.
    bool start(QString *error);
    void stop();
    quint16 tcpPort() const;
    quint16 httpPort() const;

private:
    bool checkDatabase(QString *error);
    bool checkListen(QString *error) const;
    bool listen(QString *error);
    bool startChangeFeed(QString *error);

    ServerConfig m_config;
    Log m_log;
    std::unique_ptr<RequestHandler> m_handler;
    std::unique_ptr<ChangeHub> m_hub; // before the workers, whose waits it holds
    std::unique_ptr<database::PgChangeListener> m_listener;
    std::unique_ptr<CallGuard> m_guard;
    std::unique_ptr<ConnectionCount> m_count;
    std::unique_ptr<BatchWriter> m_writer; // the embedded database's, outliving the workers that hand it calls
    std::vector<std::unique_ptr<Worker>> m_workers;
    quint16 m_tcpPort = 0, m_httpPort = 0;
    bool m_running = false;
};

} // namespace server
