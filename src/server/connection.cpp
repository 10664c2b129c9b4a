#include "connection.h"

#include "serverworker.h"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include <utility>

namespace server {

namespace {

// A refused or closing connection is read and dropped this long after its answer, since
// closing with unread bytes would reset the connection and could take the answer with it.
constexpr qint64 kLingerMs = 2000;
constexpr int kHeaderMs = 10000;
// Reads of one connection per wake-up: the others of the loop get their turn.
constexpr int kReadsPerTurn = 16;

} // namespace

bool PendingReply::complete(const wire::Reply &reply)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_done)
        return false;
    m_done = true;
    m_cancel = nullptr;
    asio::post(m_executor, [self = shared_from_this(), reply] {
        if (const std::shared_ptr<Connection> c = self->m_connection.lock())
            c->completeParked(self.get(), reply);
    });
    return true;
}

void PendingReply::onCancel(std::function<void()> cancel)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_done)
        m_cancel = std::move(cancel);
}

void PendingReply::cancel()
{
    std::function<void()> cancel;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_done)
            return;
        m_done = true;
        cancel = std::move(m_cancel);
    }
    if (cancel)
        cancel();
}

Connection::Connection(Worker &worker, asio::ip::tcp::socket socket, bool http, QString address, bool counted)
    : m_worker(worker), m_socket(std::move(socket)),
      m_parser(http, worker.keyRequired()
                         ? RequestParser::KeyCheck([&worker](const QString &key) { return worker.knowsKey(key); })
                         : RequestParser::KeyCheck()),
      m_address(std::move(address)), m_counted(counted), m_since(worker.now())
{
    asio::error_code ec;
    m_socket.non_blocking(true, ec);
    m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
    const asio::ip::address peer = m_socket.remote_endpoint(ec).address();
    m_loopback = !ec
                 && (peer.is_loopback()
                     || (peer.is_v6() && peer.to_v6().is_v4_mapped()
                         && asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6()).is_loopback()));
}

void Connection::start() { waitReadable(); }

void Connection::refuseAtOnce(const QByteArray &answer)
{
    asio::error_code ec;
    m_socket.non_blocking(true, ec);
    write(answer);
    lingerClose();
}

void Connection::refuse(const QString &why)
{
    m_worker.guard().refused(m_address, why);
}

void Connection::waitReadable()
{
    if (m_readArmed || m_state == State::Closed)
        return;
    m_readArmed = true;
    m_socket.async_wait(asio::ip::tcp::socket::wait_read, [self = shared_from_this()](const asio::error_code &ec) {
        self->m_readArmed = false;
        if (!ec)
            self->readAvailable();
    });
}

void Connection::readAvailable()
{
    if (m_state == State::Closed || m_state == State::Held)
        return;
    std::vector<char> &scratch = m_worker.scratch();
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        asio::error_code ec;
        const std::size_t n = m_socket.read_some(asio::buffer(scratch), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again)
            break;
        if (ec) { // the peer closed or reset
            close();
            return;
        }
        if (m_state == State::Lingering)
            continue;
        if (!m_parser.inProgress())
            m_since = m_worker.now();
        if (!take(scratch.data(), qsizetype(n)))
            return;
        if (m_state == State::Parked) {
            // Read only to see the peer close; what it sends meanwhile waits, bounded.
            if (m_parser.buffered() > RequestParser::kSmallRequest)
                return;
            continue;
        }
        serve();
        if (m_state != State::Reading || !m_out.isEmpty())
            return; // the hold, the wait or the write resumes reading
    }
    waitReadable();
}

void Connection::serve()
{
    while (m_state == State::Reading && m_out.isEmpty()) {
        RequestParser::Outcome o = m_parser.next();
        switch (o.kind) {
        case RequestParser::Outcome::NeedMore:
            if (!m_parser.inProgress())
                m_since = m_worker.now();
            return;
        case RequestParser::Outcome::Refuse:
            refuse(o.reason);
            holdBack(o.wrongKey ? m_worker.wrongKey(m_address, ++m_wrongKeys) : 0, o.answer, true);
            return;
        case RequestParser::Outcome::Request: {
            int delay = 0;
            const QByteArray reply = call(o.payload, &delay);
            m_since = m_worker.now();
            if (m_state == State::Parked) {
                m_parkedClose = o.close;
                waitReadable();
                return;
            }
            const QByteArray bytes =
                m_parser.http() ? RequestParser::httpResponse(200, reply, o.close) : wire::frame(reply);
            holdBack(delay, bytes, o.close);
            break;
        }
        }
    }
}

QByteArray Connection::call(const QByteArray &payload, int *delayMs)
{
    *delayMs = 0;
    wire::Request request;
    QString error, refusal;
    wire::Reply reply;
    if (!wire::decodeRequest(payload, &request, &error)) {
        refuse(error);
        reply.error = error;
        return wire::encodeReply(reply);
    }
    reply = handle(request, &refusal);
    if (refusal == RequestHandler::wrongKey())
        *delayMs = m_worker.wrongKey(m_address, ++m_wrongKeys);
    else if (!m_parser.hasKeyPassed() && m_worker.knowsKey(request.key))
        m_parser.keyPassed();
    if (m_state == State::Parked)
        return {};
    if (!refusal.isEmpty())
        refuse(refusal);
    else if (!reply.error.isEmpty())
        m_worker.guard().failed(m_address, request.method, reply.error);
    return wire::encodeReply(reply);
}

// The answer to a wrong key goes out late, and the connection reads nothing until then;
// after ten wrong keys, or when the answer ends the connection, it is closed.
void Connection::holdBack(int delayMs, QByteArray answer, bool close)
{
    const auto send = [this](const QByteArray &bytes, bool last) {
        m_state = State::Reading;
        write(bytes);
        if (m_state == State::Closed)
            return;
        if (last || m_wrongKeys >= 10)
            lingerClose();
        else
            m_since = m_worker.now();
    };
    if (delayMs <= 0) {
        send(answer, close);
        return;
    }
    m_state = State::Held;
    m_hold = std::make_unique<asio::steady_timer>(m_worker.io(), std::chrono::milliseconds(delayMs));
    m_hold->async_wait([self = shared_from_this(), send, answer, close](const asio::error_code &ec) {
        if (ec || self->m_state != State::Held)
            return;
        self->m_hold.reset();
        send(answer, close);
        if (self->m_state == State::Reading) {
            self->serve();
            self->resume();
        }
    });
}

void Connection::resume()
{
    if (m_state == State::Reading && m_out.isEmpty())
        waitReadable();
}

// The first byte tells a TLS handshake from a plain request. The access key, passwords
// and tickets cross a network only encrypted: plain is served to this computer alone.
bool Connection::take(const char *data, qsizetype size)
{
    if (!m_wireKnown && size > 0) {
        m_wireKnown = true;
        const std::shared_ptr<TlsContext> &tls = m_worker.config().tls;
        if (tls && TlsSession::looksLikeTls(data[0])) {
            m_tls = std::make_unique<TlsSession>(tls);
        } else if (!m_loopback) {
            const QString why = tls ? QStringLiteral("a plain connection from beyond this computer: use TLS "
                                                     "(MidSys.ini [Connect] Fingerprint)")
                                    : QStringLiteral("a connection from beyond this computer, and this server has no "
                                                     "TLS certificate (--tls-cert, --tls-key)");
            refuse(why);
            const QByteArray error = RequestParser::errorReply(why);
            write(m_parser.http() ? RequestParser::httpResponse(403, error, true) : wire::frame(error));
            lingerClose();
            return false;
        }
    }
    if (!m_tls) {
        m_parser.append(data, size);
        return true;
    }
    QByteArray plain;
    const bool ok = m_tls->receive(data, size, &plain);
    writeRaw(m_tls->takeOutput());
    if (!ok) {
        refuse(QStringLiteral("TLS: %1").arg(m_tls->error()));
        lingerClose();
        return false;
    }
    m_parser.append(plain.constData(), plain.size());
    return m_state != State::Closed;
}

void Connection::write(const QByteArray &bytes)
{
    if (!m_tls) {
        writeRaw(bytes);
        return;
    }
    if (!m_tls->send(bytes)) {
        close();
        return;
    }
    writeRaw(m_tls->takeOutput());
}

void Connection::writeRaw(const QByteArray &bytes)
{
    if (m_state == State::Closed || bytes.isEmpty())
        return;
    if (!m_out.isEmpty()) {
        m_out += bytes;
        return;
    }
    asio::error_code ec;
    const std::size_t n = m_socket.write_some(asio::buffer(bytes.constData(), std::size_t(bytes.size())), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
        close();
        return;
    }
    const qsizetype taken = ec ? 0 : qsizetype(n);
    if (taken == bytes.size())
        return;
    m_out = bytes;
    m_outPos = taken;
    m_socket.async_wait(asio::ip::tcp::socket::wait_write, [self = shared_from_this()](const asio::error_code &e) {
        if (!e)
            self->flush();
    });
}

void Connection::flush()
{
    if (m_state == State::Closed)
        return;
    asio::error_code ec;
    const std::size_t n =
        m_socket.write_some(asio::buffer(m_out.constData() + m_outPos, std::size_t(m_out.size() - m_outPos)), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
        close();
        return;
    }
    m_outPos += ec ? 0 : qsizetype(n);
    if (m_outPos < m_out.size()) {
        m_socket.async_wait(asio::ip::tcp::socket::wait_write, [self = shared_from_this()](const asio::error_code &e) {
            if (!e)
                self->flush();
        });
        return;
    }
    m_out = QByteArray();
    m_outPos = 0;
    if (m_state == State::Lingering) {
        lingerClose();
        return;
    }
    serve();
    resume();
}

// The answer goes out and the sending side closes; what the client still sends is read
// and dropped for a moment (see kLingerMs), then the connection closes.
void Connection::lingerClose()
{
    m_state = State::Lingering;
    m_since = m_worker.now();
    if (!m_out.isEmpty())
        return; // flush() comes back here
    asio::error_code ec;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    waitReadable();
}

bool Connection::expired(qint64 now)
{
    const ServerConfig &config = m_worker.config();
    switch (m_state) {
    case State::Reading:
        if (m_parser.inProgress()) {
            const qint64 limit =
                m_parser.headerPending() ? qMin(kHeaderMs, config.requestTimeoutMs) : config.requestTimeoutMs;
            if (now - m_since < limit)
                return false;
            refuse(QStringLiteral("request not complete within its time"));
            return true;
        }
        return now - m_since >= config.idleTimeoutMs;
    case State::Lingering:
        return now - m_since >= kLingerMs;
    case State::Held:   // its timer ends it
    case State::Parked: // the waiting call has its own time-out
    case State::Closed:
        break;
    }
    return false;
}

void Connection::close()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    asio::error_code ec;
    m_socket.close(ec);
    if (m_hold)
        m_hold->cancel();
    if (const std::shared_ptr<PendingReply> parked = std::move(m_parked))
        parked->cancel();
    if (m_keptKeys)
        m_worker.dropKeys(std::exchange(m_keptKeys, 0));
    m_out = QByteArray();
    m_worker.closed(this, m_address, m_counted);
}

// A waiting call may be parked, and a call run in the writer's batch is: its answer then
// comes later, from the thread that ends the wait or the batch, and meanwhile the
// connection reads only to see its peer go.
wire::Reply Connection::handle(const wire::Request &request, QString *refusal)
{
    const bool wait = RequestHandler::waitingCall(request);
    if (!wait && !m_worker.batched(request))
        return m_worker.handle(request, refusal, nullptr);
    const std::shared_ptr<PendingReply> pending(new PendingReply(weak_from_this(), m_worker.io().get_executor()));
    if (!wait) {
        m_worker.handOver(request, m_address, pending);
        m_parked = pending;
        m_state = State::Parked;
        return {};
    }
    Parking parking;
    parking.done = [pending](const wire::Reply &r) { pending->complete(r); };
    parking.kept = &m_keptKeys;
    const wire::Reply reply = m_worker.handle(request, refusal, &parking);
    if (!parking.parked)
        return reply;
    Worker &worker = m_worker;
    const quint64 id = parking.id;
    pending->onCancel([&worker, id] { worker.cancelWait(id); });
    m_parked = pending;
    m_state = State::Parked;
    return {};
}

void Connection::completeParked(PendingReply *pending, const wire::Reply &reply)
{
    if (m_state != State::Parked || m_parked.get() != pending)
        return;
    m_parked.reset();
    m_state = State::Reading;
    m_since = m_worker.now();
    const QByteArray body = wire::encodeReply(reply);
    write(m_parser.http() ? RequestParser::httpResponse(200, body, m_parkedClose) : wire::frame(body));
    if (m_state == State::Closed)
        return;
    if (m_parkedClose) {
        lingerClose();
        return;
    }
    serve();
    resume();
}

} // namespace server
