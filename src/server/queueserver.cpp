#include "queueserver.h"

#include "changehub.h"

#include "foundation/wire.h"

#include "database/changefeed.h"
#include "database/pgengine.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace server {

// Shared by the workers: log lines of refused and failed calls at a bounded rate (a
// flood of bad calls must not flood the log), and the wrong keys per address, so that
// guessing keys gets slower however the guesser spreads its connections.
class CallGuard {
public:
    explicit CallGuard(QueueServer::Log log) : m_log(std::move(log)) { m_clock.start(); }

    void log(const QString &line)
    {
        QMutexLocker lock(&m_lock);
        const qint64 now = m_clock.elapsed();
        if (now - m_windowStart >= kWindowMs) {
            if (m_left > 0)
                m_log(QStringLiteral("%1 more refused or failed calls were not logged").arg(m_left));
            m_windowStart = now;
            m_lines = m_left = 0;
        }
        if (m_lines++ < kLinesPerWindow)
            m_log(line);
        else
            ++m_left;
    }

    // The count of lines left out so far, before the last line of the log.
    void flush()
    {
        QMutexLocker lock(&m_lock);
        if (m_left > 0)
            m_log(QStringLiteral("%1 more refused or failed calls were not logged").arg(m_left));
        m_left = 0;
    }

    // A wrong key from address, the connection's count of them so far given: how long
    // to hold the answer back (ms).
    int wrongKey(const QString &address, int onConnection)
    {
        QMutexLocker lock(&m_lock);
        const qint64 now = m_clock.elapsed();
        Failures &f = m_failures[address];
        if (now - f.last > kForgetMs)
            f.count = 0;
        f.last = now;
        const int n = qMax(++f.count, onConnection);
        if (m_failures.size() > 10000) // addresses of long ago
            m_failures.removeIf([now](const auto &it) { return now - it.value().last > kForgetMs; });
        return int(qMin<qint64>(kMaxDelayMs, qint64(100) << qMin(n - 1, 10)));
    }

private:
    static constexpr qint64 kWindowMs = 10000;
    static constexpr int kLinesPerWindow = 20;
    static constexpr qint64 kForgetMs = 60000;
    static constexpr qint64 kMaxDelayMs = 5000;
    struct Failures {
        int count = 0;
        qint64 last = 0;
    };
    QueueServer::Log m_log;
    QMutex m_lock;
    QElapsedTimer m_clock;
    qint64 m_windowStart = 0;
    int m_lines = 0, m_left = 0;
    QHash<QString, Failures> m_failures;
};

// Open connections in all and per address: counted where they are accepted, released
// where they close (in the workers' threads).
class ConnectionCount {
public:
    ConnectionCount(int total, int perAddress) : m_maxTotal(total), m_maxPerAddress(perAddress) {}

    // Empty when one more may open, else the refusal.
    QString admit(const QString &address)
    {
        QMutexLocker lock(&m_lock);
        if (m_total >= m_maxTotal)
            return QStringLiteral("The application server has too many connections open; try again later.");
        // This computer's own clients (a proxy in front, a load run) share one address.
        if (!QHostAddress(address).isLoopback()) {
            int &n = m_perAddress[address];
            if (n >= m_maxPerAddress)
                return QStringLiteral("The application server has too many connections open from %1; try again later.")
                    .arg(address);
            ++n;
        }
        ++m_total;
        return {};
    }
    void release(const QString &address)
    {
        QMutexLocker lock(&m_lock);
        --m_total;
        const auto it = m_perAddress.find(address);
        if (it != m_perAddress.end() && --it.value() <= 0)
            m_perAddress.erase(it);
    }

private:
    const int m_maxTotal, m_maxPerAddress;
    QMutex m_lock;
    int m_total = 0;
    QHash<QString, int> m_perAddress;
};

QByteArray httpResponse(int status, const QByteArray &body, bool close)
{
    const char *reason = status == 200   ? "OK"
                         : status == 405 ? "Method Not Allowed"
                         : status == 413 ? "Payload Too Large"
                         : status == 503 ? "Service Unavailable"
                                         : "Bad Request";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
           + "\r\nContent-Type: application/cbor\r\nContent-Length: " + QByteArray::number(body.size())
           + (close ? "\r\nConnection: close" : "\r\nConnection: keep-alive") + "\r\n\r\n" + body;
}

QByteArray errorReply(const QString &error)
{
    wire::Reply r;
    r.error = error;
    return wire::encodeReply(r);
}

// Accepts connections and hands each socket descriptor to a worker.
class Listener : public QTcpServer {
public:
    Listener(bool http, std::function<void(qintptr, bool)> dispatch) : m_http(http), m_dispatch(std::move(dispatch)) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_dispatch(descriptor, m_http); }

private:
    bool m_http;
    std::function<void(qintptr, bool)> m_dispatch;
};

// One client connection, living in its worker's thread.
class Connection : public QObject {
public:
    Connection(qintptr descriptor, bool http, QString address, Worker *worker);
    ~Connection() override;

private:
    enum class Large { Go, Wait, Refused };
    // A request over this size is read only once its key passed (on this connection
    // before, or at the request's start): a sender without the key makes the server
    // hold no more than this.
    static constexpr qint64 kSmallRequest = 64 * 1024;
    static constexpr int kHeaderMs = 10000;

    Large checkLarge(qint64 length, const QByteArray &start);
    void closeWith(const QByteArray &answer, int delayMs);
    void lingerClose();
    void armDeadline();
    void readAvailable();
    void serveFrames();
    void serveHttp();
    void answerHttp(int status, const QByteArray &body, bool close);
    QByteArray call(const QByteArray &payload, int *delayMs);
    void refuse(const QString &why);
    void holdBack(int delayMs, QByteArray answer, bool close = false);
    void answerParked(const wire::Reply &reply);
    bool badFraming(const QList<QByteArray> &lines, qint64 *length, bool *close);

    QTcpSocket m_socket;
    bool m_http;
    QString m_address;
    Worker *m_worker;
    wire::FrameReader m_frames;
    QByteArray m_buffer; // HTTP
    QTimer m_idle;       // between requests
    QTimer m_deadline;   // of the request begun
    QElapsedTimer m_requestClock;
    bool m_awaitingBody = false; // HTTP: the header of the request begun is in
    int m_wrongKeys = 0;
    bool m_keyPassed = false;
    bool m_held = false;    // an answer is held back; nothing more is read meanwhile
    bool m_closing = false; // refused: nothing more is read
    quint64 m_parked = 0;   // a waiting call's id in the hub; nothing more is read meanwhile
    bool m_parkedClose = false;
};

class Worker : public QObject {
public:
    Worker(const ServerConfig &config, const RequestHandler &handler, CallGuard &guard, ConnectionCount &count,
           ChangeHub &hub)
        : m_config(config), m_handler(handler), m_guard(guard), m_count(count), m_hub(hub)
    {}
    ~Worker() override
    {
        // Before the count they release goes.
        qDeleteAll(findChildren<Connection *>(QString(), Qt::FindDirectChildrenOnly));
        QMutexLocker lock(&m_dbLock);
        m_db.reset();
    }

    // From the stopping thread: the statement running now ends, and no other starts.
    void interrupt()
    {
        QMutexLocker lock(&m_dbLock);
        m_stopping = true;
        if (m_db)
            m_db->interrupt();
    }

    void adopt(qintptr descriptor, bool http, const QString &address)
    {
        new Connection(descriptor, http, address, this);
    }
    void released(const QString &address) { m_count.release(address); }
    bool keyRequired() const { return m_handler.policy().keyRequired(); }
    bool knowsKey(const QString &key) const { return m_handler.policy().classFor(key) != nullptr; }

    wire::Reply handle(const wire::Request &request, QString *refusal, Parking *parking)
    {
        wire::Reply r;
        {
            QMutexLocker lock(&m_dbLock);
            if (m_stopping) {
                r.error = QStringLiteral("The server is stopping.");
                return r;
            }
            if (!m_db) {
                database::OpenOptions o;
                o.busyTimeoutMs = m_config.busyTimeoutMs;
                m_db = database::openDatabase(m_config.location, &r.error, o);
                if (!m_db)
                    return r;
                m_db->setLimits(m_config.limits);
                m_feed = database::SqliteChangeFeed::install(*m_db, &r.error);
                if (!r.error.isEmpty()) {
                    m_db.reset();
                    return r;
                }
            }
        }
        ++m_calls;
        r = m_handler.handle(request, *m_db, refusal, parking);
        // What the call wrote is committed now (a routine's transaction ends within it).
        if (m_feed && !m_db->inTransaction())
            m_hub.announce(m_feed->take());
        return r;
    }
    bool cancelWait(quint64 id) { return m_hub.cancel(id); }
    quint64 calls() const { return m_calls; }

    void log(const QString &line) { m_guard.log(line); }
    int wrongKey(const QString &address, int onConnection) { return m_guard.wrongKey(address, onConnection); }
    const ServerConfig &config() const { return m_config; }

private:
    const ServerConfig &m_config;
    const RequestHandler &m_handler;
    CallGuard &m_guard;
    ConnectionCount &m_count;
    ChangeHub &m_hub;
    QMutex m_dbLock; // m_db is made and used in this worker's thread, interrupted from the stopping one
    bool m_stopping = false;
    std::unique_ptr<database::Engine> m_db;
    std::unique_ptr<database::SqliteChangeFeed> m_feed; // PostgreSQL's changes come by its listener
    quint64 m_calls = 0; // read by the stop, in this worker's thread
};

Connection::Connection(qintptr descriptor, bool http, QString address, Worker *worker)
    : QObject(worker), m_http(http), m_address(std::move(address)), m_worker(worker)
{
    if (!m_socket.setSocketDescriptor(descriptor)) {
        deleteLater();
        return;
    }
    m_idle.setSingleShot(true);
    m_idle.setInterval(worker->config().idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { m_socket.abort(); });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        refuse(QStringLiteral("request not complete within its time"));
        m_socket.abort();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &Connection::readAvailable);
    connect(&m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            deleteLater();
    });
    m_idle.start();
}

Connection::~Connection()
{
    if (m_parked)
        m_worker->cancelWait(m_parked);
    m_worker->released(m_address);
}

// A parked waiting call ends: its answer goes out, and the requests that came behind it
// are served.
void Connection::answerParked(const wire::Reply &reply)
{
    m_parked = 0;
    const QByteArray answer = wire::encodeReply(reply);
    if (!m_http)
        m_socket.write(wire::frame(answer));
    else if (m_parkedClose)
        return answerHttp(200, answer, true);
    else
        m_socket.write(httpResponse(200, answer, false));
    readAvailable();
}

void Connection::refuse(const QString &why)
{
    m_worker->log(QStringLiteral("refused a call from %1: %2").arg(m_socket.peerAddress().toString(), why));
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
    } else {
        Parking parking;
        if (RequestHandler::waitingCall(request))
            parking.done = [this](const wire::Reply &r) {
                QMetaObject::invokeMethod(this, [this, r] { answerParked(r); }, Qt::QueuedConnection);
            };
        reply = m_worker->handle(request, &refusal, &parking);
        if (parking.parked) {
            m_parked = parking.id;
            return {};
        }
        if (refusal == RequestHandler::wrongKey())
            *delayMs = m_worker->wrongKey(m_socket.peerAddress().toString(), ++m_wrongKeys);
        else if (!m_keyPassed)
            m_keyPassed = m_worker->knowsKey(request.key);
        if (!refusal.isEmpty())
            refuse(refusal);
        else if (!reply.error.isEmpty())
            m_worker->log(QStringLiteral("a call from %1 failed: %2: %3")
                              .arg(m_socket.peerAddress().toString(), request.method.left(40), reply.error.left(300)));
    }
    return wire::encodeReply(reply);
}

// The answer to a wrong key goes out late, and the connection reads nothing until then;
// after ten wrong keys it is closed.
void Connection::holdBack(int delayMs, QByteArray answer, bool close)
{
    m_held = true;
    m_deadline.stop();
    // Meanwhile the socket takes in no more than this; the rest waits in the network.
    m_socket.setReadBufferSize(wire::kKeyPrefixBytes);
    QTimer::singleShot(delayMs, this, [this, answer, close] {
        m_held = false;
        m_socket.setReadBufferSize(0);
        m_socket.write(answer);
        if (close || m_wrongKeys >= 10) {
            lingerClose();
            return;
        }
        readAvailable();
    });
}

// The answer goes out and the sending side closes; what the client still sends is read
// and dropped for a moment, since closing with unread bytes would reset the connection
// and could take the answer with it.
void Connection::lingerClose()
{
    m_closing = true;
    m_socket.flush();
    ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
    QTimer::singleShot(2000, this, [this] { m_socket.abort(); });
}

// Refused for good: the answer (late for a wrong key), then the connection closes and
// nothing more is read.
void Connection::closeWith(const QByteArray &answer, int delayMs)
{
    m_closing = true;
    m_frames = wire::FrameReader();
    m_buffer.clear();
    holdBack(delayMs, answer, true);
}

Connection::Large Connection::checkLarge(qint64 length, const QByteArray &start)
{
    if (m_keyPassed || length <= kSmallRequest || !m_worker->keyRequired())
        return Large::Go;
    QString key;
    switch (wire::keyPrefix(start, &key)) {
    case wire::KeyPrefix::NeedMore:
        return Large::Wait;
    case wire::KeyPrefix::Key:
        if (m_worker->knowsKey(key)) {
            m_keyPassed = true;
            return Large::Go;
        }
        refuse(QStringLiteral("a large request with a wrong key"));
        closeWith(m_http ? httpResponse(200, errorReply(RequestHandler::wrongKeyAnswer()), true)
                         : wire::frame(errorReply(RequestHandler::wrongKeyAnswer())),
                  m_worker->wrongKey(m_socket.peerAddress().toString(), ++m_wrongKeys));
        return Large::Refused;
    case wire::KeyPrefix::NotFirst:
        break;
    }
    refuse(QStringLiteral("a large request without its key first"));
    const QByteArray error = errorReply(QStringLiteral("A request this large must carry its access key first."));
    closeWith(m_http ? httpResponse(400, error, true) : wire::frame(error), 0);
    return Large::Refused;
}

// The idle time-out runs between requests; a request begun has its own deadline, which
// further bytes do not extend.
void Connection::armDeadline()
{
    const bool pending = m_http ? !m_buffer.isEmpty() : m_frames.buffered() > 0;
    if (m_held || m_closing)
        return;
    if (m_parked) {
        m_idle.stop();
        m_deadline.stop();
        return;
    }
    if (!pending) {
        m_deadline.stop();
        m_requestClock.invalidate();
        m_idle.start();
        return;
    }
    m_idle.stop();
    if (!m_requestClock.isValid())
        m_requestClock.start();
    const int whole = m_worker->config().requestTimeoutMs;
    const int limit = m_http && !m_awaitingBody ? qMin(kHeaderMs, whole) : whole;
    m_deadline.start(int(qMax<qint64>(1, limit - m_requestClock.elapsed())));
}

void Connection::readAvailable()
{
    if (m_held || m_parked)
        return;
    if (m_closing) {
        m_socket.readAll();
        return;
    }
    if (m_http)
        serveHttp();
    else
        serveFrames();
    armDeadline();
}

void Connection::serveFrames()
{
    m_frames.append(m_socket.readAll());
    QByteArray payload;
    for (;;) {
        // (A frame over the limit is refused as such, below.)
        const qint64 announced = m_frames.announced();
        if (announced <= wire::kMaxFrame
            && checkLarge(announced, m_frames.payloadSoFar(wire::kKeyPrefixBytes)) != Large::Go)
            return;
        switch (m_frames.next(&payload)) {
        case wire::FrameReader::NeedMore:
            return;
        case wire::FrameReader::TooLarge: {
            refuse(QStringLiteral("frame over the size limit"));
            wire::Reply r;
            r.error = QStringLiteral("The request is larger than the server accepts.");
            m_socket.write(wire::frame(wire::encodeReply(r)));
            m_socket.disconnectFromHost();
            return;
        }
        case wire::FrameReader::Frame: {
            m_requestClock.invalidate();
            int delay = 0;
            const QByteArray answer = wire::frame(call(payload, &delay));
            if (m_parked)
                return;
            if (delay > 0) {
                holdBack(delay, answer);
                return;
            }
            m_socket.write(answer);
            break;
        }
        }
    }
}

void Connection::answerHttp(int status, const QByteArray &body, bool close)
{
    m_socket.write(httpResponse(status, body, close));
    if (close)
        m_socket.disconnectFromHost();
}

// One body length, told once: a request with two Content-Length headers, or with a
// Transfer-Encoding, could be read one way here and another way by a proxy in front.
bool Connection::badFraming(const QList<QByteArray> &lines, qint64 *length, bool *close)
{
    QString why;
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool digits = !value.isEmpty() && value.size() <= 18;
            for (const char c : value)
                digits = digits && c >= '0' && c <= '9';
            if (*length != -1)
                why = QStringLiteral("two Content-Length headers");
            else
                *length = digits ? value.toLongLong() : -2;
        } else if (name == "transfer-encoding") {
            why = QStringLiteral("Transfer-Encoding");
        } else if (name == "connection") {
            *close = value.toLower() == "close";
        }
    }
    if (why.isEmpty())
        return false;
    refuse(QStringLiteral("HTTP request with %1").arg(why));
    wire::Reply bad;
    bad.error =
        QStringLiteral("The request must give its length in one Content-Length header, without Transfer-Encoding.");
    answerHttp(400, wire::encodeReply(bad), true);
    return true;
}

void Connection::serveHttp()
{
    m_buffer += m_socket.readAll();
    for (;;) {
        m_awaitingBody = false;
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > 16 * 1024) {
                refuse(QStringLiteral("HTTP header over the size limit"));
                wire::Reply r;
                r.error = QStringLiteral("The request header is too large.");
                answerHttp(400, wire::encodeReply(r), true);
            }
            return;
        }
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        qint64 length = -1;
        bool close = false;
        if (badFraming(lines, &length, &close))
            return;
        wire::Reply bad;
        if (requestLine.value(0) != "POST") {
            refuse(QStringLiteral("HTTP method %1").arg(QString::fromLatin1(requestLine.value(0).left(16))));
            bad.error = QStringLiteral("Only POST is served.");
            answerHttp(405, wire::encodeReply(bad), true);
            return;
        }
        if (length < 0 || length > wire::kMaxFrame) {
            refuse(QStringLiteral("HTTP body length missing or over the limit"));
            bad.error = QStringLiteral("The request needs a Content-Length within the limit.");
            answerHttp(length < 0 ? 400 : 413, wire::encodeReply(bad), true);
            return;
        }
        if (checkLarge(length, m_buffer.mid(end + 4, wire::kKeyPrefixBytes)) == Large::Refused)
            return;
        if (m_buffer.size() < end + 4 + length) {
            m_awaitingBody = true;
            return;
        }
        const QByteArray body = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        m_requestClock.invalidate();
        int delay = 0;
        const QByteArray answer = call(body, &delay);
        if (m_parked) {
            m_parkedClose = close;
            return;
        }
        if (delay > 0) {
            holdBack(delay, httpResponse(200, answer, false));
            return;
        }
        answerHttp(200, answer, close);
        if (close)
            return;
    }
}

QueueServer::QueueServer(ServerConfig config, Log log)
    : m_config(std::move(config)), m_log(std::move(log)), m_guard(std::make_shared<CallGuard>(m_log)),
      m_count(std::make_shared<ConnectionCount>(m_config.maxConnections, m_config.maxPerAddress))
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
    if (!checkListen(error) || !checkDatabase(error) || !startChangeFeed(error))
        return false;
    const auto dispatcher = [this](qintptr d, bool http) { dispatch(d, http); };
    m_tcp = std::make_unique<Listener>(false, dispatcher);
    // Every call connects anew: a short queue of pending connections would drop
    // handshakes of a busy hall, and each drop costs the client a 1 s retry.
    m_tcp->setListenBacklogSize(1024);
    if (!m_tcp->listen(m_config.tcpAddress, m_config.tcpPort)) {
        *error = QStringLiteral("Cannot listen on %1:%2: %3")
                     .arg(m_config.tcpAddress.toString())
                     .arg(m_config.tcpPort)
                     .arg(m_tcp->errorString());
        m_tcp.reset();
        return false;
    }
    if (m_config.http) {
        m_http = std::make_unique<Listener>(true, dispatcher);
        m_http->setListenBacklogSize(1024);
        if (!m_http->listen(m_config.httpAddress, m_config.httpPort)) {
            *error = QStringLiteral("Cannot listen on %1:%2: %3")
                         .arg(m_config.httpAddress.toString())
                         .arg(m_config.httpPort)
                         .arg(m_http->errorString());
            m_tcp.reset();
            m_http.reset();
            return false;
        }
    }
    for (int i = 0; i < qMax(1, m_config.workers); ++i) {
        auto *thread = new QThread;
        auto *worker = new Worker(m_config, *m_handler, *m_guard, *m_count, *m_hub);
        worker->moveToThread(thread);
        thread->start();
        m_threads << thread;
        m_workers << worker;
    }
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
              .arg(m_http ? QStringLiteral(", http %1:%2").arg(m_config.httpAddress.toString()).arg(httpPort())
                          : QString())
              .arg(m_workers.size())
              .arg(keys
                   + (m_handler->policy().recording() ? QStringLiteral(", recording statement shapes") : QString())));
    return true;
}

void QueueServer::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_tcp.reset();
    m_http.reset();
    m_listener.reset();
    // A statement in progress is cut short; then the workers, their connections and
    // their database connections go, each in its own thread.
    for (Worker *w : qAsConst(m_workers))
        w->interrupt();
    quint64 calls = 0;
    for (int i = 0; i < m_threads.size(); ++i) {
        Worker *w = m_workers.at(i);
        QMetaObject::invokeMethod(
            w,
            [w, &calls] {
                calls += w->calls();
                delete w;
            },
            Qt::BlockingQueuedConnection);
        QThread *t = m_threads.at(i);
        t->quit();
        t->wait();
        delete t;
    }
    m_threads.clear();
    m_workers.clear();
    m_hub.reset();
    m_guard->flush();
    m_log(QStringLiteral("queue-server stopped after %1 calls").arg(calls));
}

quint16 QueueServer::tcpPort() const { return m_tcp ? m_tcp->serverPort() : 0; }
quint16 QueueServer::httpPort() const { return m_http ? m_http->serverPort() : 0; }

void QueueServer::dispatch(qintptr descriptor, bool http)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const QString address = ::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&peer), &size) == 0
                                ? QHostAddress(reinterpret_cast<const sockaddr *>(&peer)).toString()
                                : QString();
    const QString refusal = m_count->admit(address);
    if (!refusal.isEmpty()) {
        // Told at once, in the connection's own framing, and closed: no worker is involved.
        m_guard->log(QStringLiteral("refused a connection from %1: %2").arg(address, refusal));
        const QByteArray answer =
            http ? httpResponse(503, errorReply(refusal), true) : wire::frame(errorReply(refusal));
        [[maybe_unused]] const ssize_t sent =
            ::send(int(descriptor), answer.constData(), size_t(answer.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::shutdown(int(descriptor), SHUT_WR);
        ::close(int(descriptor));
        return;
    }
    Worker *w = m_workers.at(m_next++ % m_workers.size());
    QMetaObject::invokeMethod(
        w, [w, descriptor, http, address] { w->adopt(descriptor, http, address); }, Qt::QueuedConnection);
}

} // namespace server
