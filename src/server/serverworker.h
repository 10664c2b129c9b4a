#pragma once

#include "changehub.h"
#include "queueserver.h"
#include "serverguards.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <QMutex>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

namespace server {

class BatchWriter;
class Connection;
class PendingReply;

// One I/O loop on its own thread: its own acceptors on the server's ports (the kernel
// spreads new connections over the workers' listening sockets), its connections, its
// database connection, on which it runs each call inline. One sweep checks all of its
// connections' time-outs, instead of a timer per connection.
class Worker {
public:
    Worker(const ServerConfig &config, const RequestHandler &handler, CallGuard &guard, ConnectionCount &count,
           ChangeHub &hub, BatchWriter *writer);
    ~Worker();

    // Opens this worker's listening sockets; port 0 of an endpoint is replaced by the
    // port the socket got, so that the next worker listens on the same one.
    bool listen(asio::ip::tcp::endpoint &tcp, asio::ip::tcp::endpoint *http, QString *error);
    void startThread();
    // From the stopping thread: the statement running now ends, and no other starts.
    void interrupt();
    // Then the connections close and the thread ends. Returns the calls served.
    quint64 stop();

    // In the worker's thread, for its connections:
    // A waiting call may be parked through parking instead of answered.
    wire::Reply handle(const wire::Request &request, QString *refusal, Parking *parking);
    // Whether the call runs in the writer's batch: it is then handed over, and answered
    // through pending later; its refusal or failure is logged as the connection would.
    bool batched(const wire::Request &request);
    void handOver(const wire::Request &request, const QString &address, const std::shared_ptr<PendingReply> &pending);
    bool cancelWait(quint64 id) { return m_hub.cancel(id); }
    void dropKeys(quint64 id) { m_hub.drop(id); }
    bool keyRequired() const { return m_handler.policy().keyRequired(); }
    bool knowsKey(const QString &key) const { return m_handler.policy().classFor(key) != nullptr; }
    void log(const QString &line) { m_guard.log(line); }
    CallGuard &guard() { return m_guard; }
    int wrongKey(const QString &address, int onConnection) { return m_guard.wrongKey(address, onConnection); }
    const ServerConfig &config() const { return m_config; }
    void closed(Connection *c, const QString &address, bool counted);
    qint64 now() const;
    asio::io_context &io() { return m_io; }
    // Where each connection reads to: only the bytes of a request in progress are kept.
    std::vector<char> &scratch() { return m_scratch; }

private:
    void accept(asio::ip::tcp::acceptor &acceptor, bool http);
    void adopt(asio::ip::tcp::socket socket, bool http);
    void armSweep();
    void shutDown();
    bool openConnection(QString *error);

    asio::io_context m_io{1};
    const ServerConfig &m_config;
    const RequestHandler &m_handler;
    CallGuard &m_guard;
    ConnectionCount &m_count;
    ChangeHub &m_hub;
    BatchWriter *m_writer; // the embedded database's; null on PostgreSQL
    asio::ip::tcp::acceptor m_tcp{m_io}, m_http{m_io};
    asio::steady_timer m_sweep{m_io};
    std::vector<std::shared_ptr<asio::steady_timer>> m_retries; // accepting again after running out of descriptors
    std::chrono::milliseconds m_sweepEvery;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::unordered_map<Connection *, std::shared_ptr<Connection>> m_connections;
    std::vector<char> m_scratch;
    std::thread m_thread;
    QMutex m_dbLock; // m_db is made and used in this worker's thread, interrupted from the stopping one
    bool m_stopping = false;
    bool m_shutDown = false; // in the worker's thread: nothing may arm the sweep again
    std::unique_ptr<database::Engine> m_db;
    std::unique_ptr<database::SqliteChangeFeed> m_feed; // PostgreSQL's changes come by its listener
    quint64 m_calls = 0;
};

} // namespace server
