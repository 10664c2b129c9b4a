#include "queueserver.h"
#include "tlssession.h"

#include "batchwriter.h"
#include "changehub.h"
#include "serverguards.h"
#include "serverworker.h"

#include "database/changefeed.h"
#include "database/pgengine.h"

#include <asio/ip/v6_only.hpp>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>

namespace server {

namespace {

// Any address is both families' (as a Qt listener had it), where the system has IPv6.
asio::ip::tcp::endpoint endpoint(const QHostAddress &address, quint16 port)
{
    if (address == QHostAddress::Any)
        return {asio::ip::address_v6::any(), port};
    asio::error_code ec;
    const asio::ip::address a = asio::ip::make_address(address.toString().toStdString(), ec);
    return {ec ? asio::ip::address(asio::ip::address_v4::loopback()) : a, port};
}

// Every worker listens on the port with SO_REUSEPORT, which would also let another
// server of this user share a port in use. A socket without it claims the port first
// (a port 0 request gets its free port here), so that a port in use fails as it always
// did; the workers then take the port it got.
bool claimPort(asio::ip::tcp::endpoint &endpoint, QString *error)
{
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io);
    asio::error_code ec;
    probe.open(endpoint.protocol(), ec);
    if (ec == asio::error::address_family_not_supported && endpoint.address().is_v6()
        && endpoint.address().is_unspecified()) {
        endpoint.address(asio::ip::address_v4::any());
        probe.open(endpoint.protocol(), ec);
    }
    if (!ec && endpoint.address().is_v6() && endpoint.address().is_unspecified())
        probe.set_option(asio::ip::v6_only(false), ec);
    if (!ec)
        probe.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        probe.bind(endpoint, ec);
    if (!ec)
        endpoint.port(probe.local_endpoint(ec).port());
    if (ec)
        *error = QStringLiteral("Cannot listen on %1:%2: %3")
                     .arg(QString::fromStdString(endpoint.address().to_string()))
                     .arg(endpoint.port())
                     .arg(QString::fromStdString(ec.message()));
    return !ec;
}

// Each connection is a descriptor: the soft limit goes up to what the system allows.
void raiseDescriptorLimit()
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

} // namespace

QueueServer::QueueServer(ServerConfig config, Log log)
    : m_config(std::move(config)), m_log(std::move(log)), m_guard(std::make_unique<CallGuard>(m_log)),
      m_count(std::make_unique<ConnectionCount>(m_config.maxConnections, m_config.maxPerAddress))
{}

QueueServer::~QueueServer() { stop(); }

// Without a key anyone who reaches the port has the database: only this computer may.
bool QueueServer::checkListen(QString *error) const
{
    if (m_handler->policy().keyRequired())
        return true;
    for (const auto &[address, used] :
         {std::pair(m_config.tcpAddress, true), std::pair(m_config.httpAddress, m_config.http)})
        if (used && !address.isLoopback()) {
            *error =
                QStringLiteral("Without an access key the server listens on this computer only (127.0.0.1), not on %1: "
                               "give --access-key-file, --keys or HALLQUEUE_ACCESS_KEY.")
                    .arg(address.toString());
            return false;
        }
    return true;
}

// Opens the database once: a wrong location fails here, clearly, and the schema is
// brought up to date before the workers open their connections.
bool QueueServer::checkDatabase(QString *error)
{
    database::OpenOptions o;
    o.busyTimeoutMs = m_config.busyTimeoutMs;
    const std::unique_ptr<database::Engine> db = database::openDatabase(m_config.location, error, o);
    if (!db)
        return false;
    const auto *pg = dynamic_cast<const database::PgEngine *>(db.get());
    if (pg && pg->superuser() && !m_config.allowSuperuser) {
        *error =
            QStringLiteral("The PostgreSQL login of %1 is a superuser: through the server any client could read the "
                           "server's files and end other sessions. Give the server a login without superuser rights "
                           "(scripts/pg-cluster prints one), or start it with --allow-superuser.")
                .arg(db->location());
        return false;
    }
    return true;
}

// The hub the waiting calls wait at. On PostgreSQL the database tells every server of
// the rows written (through any of them); the embedded database's rows are told by the
// workers' connections themselves.
bool QueueServer::startChangeFeed(QString *error)
{
    m_hub = std::make_unique<ChangeHub>();
    m_handler->setChangeHub(m_hub.get());
    if (m_config.location.kind != database::Location::Postgres)
        return true;
    database::OpenOptions o;
    o.applySchema = false;
    std::unique_ptr<database::Engine> db = database::openDatabase(m_config.location, error, o);
    if (!db)
        return false;
    QString why;
    if (!database::installPgChangeTriggers(*db, &why)) {
        // The programs then poll, as on a direct connection: WaitForChange is refused.
        m_log(why + QStringLiteral(" Waiting calls are not offered; the programs poll."));
        m_handler->setChangeHub(nullptr);
        return true;
    }
    ChangeHub *hub = m_hub.get();
    m_listener = std::make_unique<database::PgChangeListener>(
        m_config.location, [hub](const QVector<database::RowChange> &rows) { hub->announce(rows); },
        [hub] { hub->announceAll(); });
    return m_listener->start(error);
}

bool QueueServer::start(QString *error)
{
    AccessPolicy policy = AccessPolicy::singleKey(m_config.accessKey);
    if (!m_config.keysFile.isEmpty()
        && !policy.load(m_config.keysFile, m_config.listsDir, error, !m_config.recordFile.isEmpty()))
        return false;
    if (!m_config.recordFile.isEmpty() && !policy.record(m_config.recordFile, error))
        return false;
    m_handler = std::make_unique<RequestHandler>(std::move(policy));
    if (!m_config.tlsCertFile.isEmpty() || !m_config.tlsKeyFile.isEmpty()) {
        m_config.tls = TlsContext::load(m_config.tlsCertFile, m_config.tlsKeyFile, error);
        if (!m_config.tls)
            return false;
    }
    if (!checkListen(error) || !checkDatabase(error) || !startChangeFeed(error))
        return false;
    raiseDescriptorLimit();
    if (!listen(error))
        return false;
    if (m_writer)
        m_writer->start();
    for (const std::unique_ptr<Worker> &w : m_workers)
        w->startThread();
    m_running = true;
    const database::Location &l = m_config.location;
    const QString keys = m_handler->policy().perProgram()    ? QStringLiteral(", a key per program class")
                         : m_handler->policy().keyRequired() ? QStringLiteral(", access key required")
                                                             : QString();
    m_log(QStringLiteral("queue-server started: database %1, tcp %2:%3%4, %5 workers%6")
              .arg(l.kind == database::Location::Folder ? l.path + QStringLiteral(" [") + l.catalog + QLatin1Char(']')
                   : l.kind == database::Location::Postgres ? database::PgEngine::displayLocation(l)
                                                            : l.path)
              .arg(m_config.tcpAddress.toString())
              .arg(tcpPort())
              .arg(m_config.http ? QStringLiteral(", http %1:%2").arg(m_config.httpAddress.toString()).arg(httpPort())
                                 : QString())
              .arg(m_workers.size())
              .arg(keys
                   + (m_handler->policy().recording() ? QStringLiteral(", recording statement shapes") : QString())));
    if (m_config.tls)
        m_log(QStringLiteral("queue-server TLS: clients pin MidSys.ini [Connect] Fingerprint=%1")
                  .arg(QString::fromLatin1(m_config.tls->fingerprint())));
    else if (!m_config.tcpAddress.isLoopback() || (m_config.http && !m_config.httpAddress.isLoopback()))
        m_log(QStringLiteral("queue-server without TLS: calls from beyond this computer are refused "
                             "(--tls-cert, --tls-key)"));
    return true;
}

void QueueServer::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_listener.reset();
    // Counted while the connections are open: each keeps at most one set, and one that
    // closed earlier kept none (its set would hold its keys until the server stops).
    const int kept = m_hub ? m_hub->keptSets() : 0;
    // A statement in progress is cut short; then the workers, their connections and
    // their database connections go, each in its own thread.
    if (m_writer)
        m_writer->interrupt();
    for (const std::unique_ptr<Worker> &w : m_workers)
        w->interrupt();
    quint64 calls = 0;
    for (const std::unique_ptr<Worker> &w : m_workers)
        calls += w->stop();
    // Its last answers go to loops that have ended: they are dropped with them.
    QString written;
    if (m_writer) {
        calls += m_writer->stop();
        written = QStringLiteral("; ") + m_writer->summary();
    }
    m_workers.clear();
    m_writer.reset();
    m_hub.reset();
    m_guard->flush();
    m_log(QStringLiteral("queue-server stopped after %1 calls%2; %3 key sets kept for waiting connections")
              .arg(calls)
              .arg(written)
              .arg(kept));
}

// Each worker gets its own listening sockets on the same ports.
bool QueueServer::listen(QString *error)
{
    asio::ip::tcp::endpoint tcp = endpoint(m_config.tcpAddress, m_config.tcpPort);
    asio::ip::tcp::endpoint http = endpoint(m_config.httpAddress, m_config.httpPort);
    if (!claimPort(tcp, error) || (m_config.http && !claimPort(http, error)))
        return false;
    int workers = m_config.workers;
    if (workers <= 0)
        workers = m_config.location.kind == database::Location::Postgres
                      ? 4
                      : qBound(1, int(std::thread::hardware_concurrency()), 64);
    if (m_config.batchWrites && m_config.location.kind != database::Location::Postgres)
        m_writer = std::make_unique<BatchWriter>(m_config, *m_handler, *m_hub);
    for (int i = 0; i < workers; ++i) {
        auto w = std::make_unique<Worker>(m_config, *m_handler, *m_guard, *m_count, *m_hub, m_writer.get());
        if (!w->listen(tcp, m_config.http ? &http : nullptr, error)) {
            m_workers.clear();
            m_writer.reset();
            return false;
        }
        m_workers.push_back(std::move(w));
    }
    m_tcpPort = tcp.port();
    m_httpPort = m_config.http ? http.port() : 0;
    return true;
}

quint16 QueueServer::tcpPort() const { return m_running ? m_tcpPort : 0; }
quint16 QueueServer::httpPort() const { return m_running ? m_httpPort : 0; }

} // namespace server
