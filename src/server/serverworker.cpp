#include "serverworker.h"

#include "batchwriter.h"
#include "connection.h"

#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

#include <sys/socket.h>

namespace server {

namespace {

// Read size of every connection of a worker, into one buffer.
constexpr std::size_t kScratchBytes = 64 * 1024;

// The sweep runs every second; a shorter idle or request time-out (tests) is checked
// four times within it, so that a connection closes near its time.
std::chrono::milliseconds sweepInterval(const ServerConfig &c)
{
    return std::chrono::milliseconds(qBound(50, qMin(c.idleTimeoutMs, c.requestTimeoutMs) / 4, 1000));
}

} // namespace

Worker::Worker(const ServerConfig &config, const RequestHandler &handler, CallGuard &guard, ConnectionCount &count,
               ChangeHub &hub, BatchWriter *writer)
    : m_config(config), m_handler(handler), m_guard(guard), m_count(count), m_hub(hub), m_writer(writer),
      m_sweepEvery(sweepInterval(config)), m_scratch(kScratchBytes)
{}

Worker::~Worker()
{
    if (m_thread.joinable())
        stop();
}

bool Worker::listen(asio::ip::tcp::endpoint &tcp, asio::ip::tcp::endpoint *http, QString *error)
{
    const auto open = [error](asio::ip::tcp::acceptor &a, asio::ip::tcp::endpoint &endpoint) {
        asio::error_code ec;
        a.open(endpoint.protocol(), ec);
        if (!ec && endpoint.address().is_v6() && endpoint.address().is_unspecified())
            a.set_option(asio::ip::v6_only(false), ec);
        if (!ec)
            a.set_option(asio::socket_base::reuse_address(true), ec);
        const int one = 1;
        if (!ec && ::setsockopt(a.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0)
            ec = asio::error_code(errno, asio::error::get_system_category());
        if (!ec)
            a.bind(endpoint, ec);
        // Clients connect in bursts (a city's halls opening, everyone back after a restart):
        // a handshake the queue has no room for is resent only after 1 s, then 3 s, so the
        // queue is as long as the system allows.
        if (!ec)
            a.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec)
            endpoint.port(a.local_endpoint(ec).port());
        if (ec) {
            *error = QStringLiteral("Cannot listen on %1:%2: %3")
                         .arg(QString::fromStdString(endpoint.address().to_string()))
                         .arg(endpoint.port())
                         .arg(QString::fromStdString(ec.message()));
            return false;
        }
        return true;
    };
    return open(m_tcp, tcp) && (!http || open(m_http, *http));
}

void Worker::startThread()
{
    accept(m_tcp, false);
    if (m_http.is_open())
        accept(m_http, true);
    armSweep();
    m_thread = std::thread([this] { m_io.run(); });
}

void Worker::accept(asio::ip::tcp::acceptor &acceptor, bool http)
{
    acceptor.async_accept([this, &acceptor, http](const asio::error_code &ec, asio::ip::tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (!ec) {
            adopt(std::move(socket), http);
        } else if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space
                   || ec == asio::error::no_memory) {
            // Out of descriptors: the pending connection stays queued; try again shortly
            // rather than spin on it.
            m_guard.log(QStringLiteral("cannot accept a connection: %1").arg(QString::fromStdString(ec.message())));
            auto retry = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(100));
            retry->async_wait([this, retry, &acceptor, http](const asio::error_code &e) {
                if (!e)
                    accept(acceptor, http);
            });
            m_retries.push_back(retry);
            return;
        }
        accept(acceptor, http);
    });
}

void Worker::adopt(asio::ip::tcp::socket socket, bool http)
{
    asio::error_code ec;
    asio::ip::address peer = socket.remote_endpoint(ec).address();
    // An IPv4 client of a listener of both families is counted and logged as itself.
    if (!ec && peer.is_v6() && peer.to_v6().is_v4_mapped())
        peer = asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6());
    const QString address = ec ? QString() : QString::fromStdString(peer.to_string());
    // An answer goes out at once, not held back until the client acknowledges the last.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    const QString refusal = m_count.admit(address, !ec && peer.is_loopback());
    auto c = std::make_shared<Connection>(*this, std::move(socket), http, address, refusal.isEmpty());
    m_connections.emplace(c.get(), c);
    if (refusal.isEmpty()) {
        c->start();
        return;
    }
    // Told at once, in the connection's own framing, and closed.
    m_guard.log(QStringLiteral("refused a connection from %1: %2").arg(address, refusal));
    const QByteArray error = RequestParser::errorReply(refusal);
    c->refuseAtOnce(http ? RequestParser::httpResponse(503, error, true) : wire::frame(error));
}

void Worker::closed(Connection *c, const QString &address, bool counted)
{
    if (counted)
        m_count.release(address);
    m_connections.erase(c);
}

qint64 Worker::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
}

void Worker::armSweep()
{
    m_sweep.expires_after(m_sweepEvery);
    m_sweep.async_wait([this](const asio::error_code &ec) {
        // A sweep that came due while the shut-down waited its turn is not cancelled by
        // it: arming it again would keep the loop, and the stopping server, alive forever.
        if (ec || m_shutDown)
            return;
        const qint64 t = now();
        std::vector<std::shared_ptr<Connection>> due;
        for (const auto &[raw, c] : m_connections)
            if (c->expired(t))
                due.push_back(c);
        for (const std::shared_ptr<Connection> &c : due)
            c->close();
        m_retries.erase(
            std::remove_if(m_retries.begin(), m_retries.end(),
                           [](const auto &r) { return r->expiry() < asio::steady_timer::clock_type::now(); }),
            m_retries.end());
        armSweep();
    });
}

bool Worker::openConnection(QString *error)
{
    QMutexLocker lock(&m_dbLock);
    if (m_stopping) {
        *error = QStringLiteral("The server is stopping.");
        return false;
    }
    if (!m_db)
        m_db = openServerConnection(m_config, &m_feed, error);
    return m_db != nullptr;
}

bool Worker::batched(const wire::Request &request)
{
    QString error;
    return m_writer && openConnection(&error) && m_handler.batchable(request, *m_db);
}

void Worker::handOver(const wire::Request &request, const QString &address,
                      const std::shared_ptr<PendingReply> &pending)
{
    CallGuard &guard = m_guard;
    m_writer->submit(request, [&guard, address, method = request.method,
                               pending](const wire::Reply &reply, const QString &refusal) {
        if (!refusal.isEmpty())
            guard.refused(address, refusal);
        else if (!reply.error.isEmpty())
            guard.failed(address, method, reply.error);
        pending->complete(reply);
    });
}

wire::Reply Worker::handle(const wire::Request &request, QString *refusal, Parking *parking)
{
    wire::Reply r;
    if (!openConnection(&r.error))
        return r;
    ++m_calls;
    r = m_handler.handle(request, *m_db, refusal, parking);
    // What the call wrote is committed now (a routine's transaction ends within it).
    if (m_feed && !m_db->inTransaction())
        m_hub.announce(m_feed->take());
    return r;
}

void Worker::interrupt()
{
    QMutexLocker lock(&m_dbLock);
    m_stopping = true;
    if (m_db)
        m_db->interrupt();
}

// In the worker's thread: nothing more is accepted, every connection closes, and the
// database connection goes; the loop then runs out of work and the thread ends.
void Worker::shutDown()
{
    m_shutDown = true;
    asio::error_code ec;
    m_tcp.close(ec);
    m_http.close(ec);
    m_sweep.cancel();
    for (const auto &r : m_retries)
        r->cancel();
    m_retries.clear();
    std::vector<std::shared_ptr<Connection>> all;
    all.reserve(m_connections.size());
    for (const auto &[raw, c] : m_connections)
        all.push_back(c);
    for (const std::shared_ptr<Connection> &c : all)
        c->close();
    QMutexLocker lock(&m_dbLock);
    m_db.reset(); // before the feed its triggers write to
    m_feed.reset();
}

quint64 Worker::stop()
{
    if (!m_thread.joinable())
        return m_calls;
    asio::post(m_io, [this] { shutDown(); });
    m_thread.join();
    return m_calls;
}

} // namespace server
