#pragma once

#include "requestparser.h"
#include "tlssession.h"

#include "foundation/wire.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace server {

class Worker;
class Connection;

// A call answered later (a waiting call), from any thread, exactly once: the answer is
// handed to the connection's own loop and written there if the connection still lives.
// When the connection closes first, the wait is cancelled instead.
class PendingReply : public std::enable_shared_from_this<PendingReply> {
public:
    // Thread-safe. False when the call was already answered or its connection closed.
    bool complete(const wire::Reply &reply);
    // Runs once, in the connection's thread, when the connection closes while the call
    // waits (so that whoever holds the wait drops it).
    void onCancel(std::function<void()> cancel);

private:
    friend class Connection;
    PendingReply(std::weak_ptr<Connection> connection, asio::any_io_executor executor)
        : m_connection(std::move(connection)), m_executor(std::move(executor))
    {}
    void cancel();

    std::weak_ptr<Connection> m_connection;
    asio::any_io_executor m_executor;
    // Held across complete()'s hand-over, so that once cancel() returned nothing more is
    // handed to the loop (which may be about to end).
    std::mutex m_lock;
    std::function<void()> m_cancel;
    bool m_done = false;
};

// One client connection, living in its worker's loop. It waits for the socket to become
// readable without a buffer, reads into the worker's scratch space and keeps bytes only
// while a request is in progress; answers are written at once, and only what the socket
// did not take is queued. Time-outs are checked by the worker's sweep.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Worker &worker, asio::ip::tcp::socket socket, bool http, QString address, bool counted);

    void start();
    // Told in the connection's own framing and closed without reading a request.
    void refuseAtOnce(const QByteArray &answer);
    // The worker's periodic check of the deadlines at now (ms of the worker's clock):
    // true when the connection is to close.
    bool expired(qint64 now);
    void close();
    bool closed() const { return m_state == State::Closed; }
    const RequestParser &parser() const { return m_parser; }

private:
    friend class PendingReply;
    enum class State { Reading, Held, Parked, Lingering, Closed };

    void waitReadable();
    void readAvailable();
    void serve();
    QByteArray call(const QByteArray &payload, int *delayMs);
    wire::Reply handle(const wire::Request &request, QString *refusal);
    bool take(const char *data, qsizetype size);
    void write(const QByteArray &bytes);
    void writeRaw(const QByteArray &bytes);
    void flush();
    void resume();
    void holdBack(int delayMs, QByteArray answer, bool close);
    void lingerClose();
    void completeParked(PendingReply *pending, const wire::Reply &reply);
    void refuse(const QString &why);

    Worker &m_worker;
    asio::ip::tcp::socket m_socket;
    RequestParser m_parser;
    QString m_address;
    bool m_counted;
    State m_state = State::Reading;
    QByteArray m_out; // what the socket did not take yet
    qsizetype m_outPos = 0;
    bool m_readArmed = false;
    bool m_parkedClose = false; // the parked HTTP request asked to close
    qint64 m_since;             // start of the idle time, of the request in progress or of the linger
    int m_wrongKeys = 0;
    std::unique_ptr<asio::steady_timer> m_hold;
    std::shared_ptr<PendingReply> m_parked;
    quint64 m_keptKeys = 0;            // the hub keeps this connection's waiting keys under it
    bool m_loopback = false;           // the peer is this computer
    bool m_wireKnown = false;          // the first byte told TLS from plain
    std::unique_ptr<TlsSession> m_tls; // set: the connection is encrypted
};

} // namespace server
