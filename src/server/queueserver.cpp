#include "queueserver.h"

#include "foundation/wire.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace server {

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
    Connection(qintptr descriptor, bool http, Worker *worker);

private:
    void readAvailable();
    void serveFrames();
    void serveHttp();
    void answerHttp(int status, const QByteArray &body, bool close);
    QByteArray call(const QByteArray &payload);
    void refuse(const QString &why);

    QTcpSocket m_socket;
    bool m_http;
    Worker *m_worker;
    wire::FrameReader m_frames;
    QByteArray m_buffer;  // HTTP
    QTimer m_idle;
};

class Worker : public QObject {
public:
    Worker(const ServerConfig &config, const RequestHandler &handler, const QueueServer::Log &log)
        : m_config(config), m_handler(handler), m_log(log)
    {
    }

    void adopt(qintptr descriptor, bool http) { new Connection(descriptor, http, this); }

    wire::Reply handle(const wire::Request &request, QString *refusal)
    {
        if (!m_db) {
            database::OpenOptions o;
            o.busyTimeoutMs = m_config.busyTimeoutMs;
            QString error;
            m_db = database::openDatabase(m_config.location, &error, o);
            if (!m_db) {
                wire::Reply r;
                r.error = error;
                return r;
            }
        }
        ++m_calls;
        return m_handler.handle(request, *m_db, refusal);
    }
    quint64 calls() const { return m_calls; }

    void log(const QString &line) { m_log(line); }
    const ServerConfig &config() const { return m_config; }

private:
    const ServerConfig &m_config;
    const RequestHandler &m_handler;
    const QueueServer::Log &m_log;
    std::unique_ptr<database::Engine> m_db;
    quint64 m_calls = 0;  // read by the stop, in this worker's thread
};

Connection::Connection(qintptr descriptor, bool http, Worker *worker) : QObject(worker), m_http(http), m_worker(worker)
{
    if (!m_socket.setSocketDescriptor(descriptor)) {
        deleteLater();
        return;
    }
    m_idle.setSingleShot(true);
    m_idle.setInterval(worker->config().idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { m_socket.abort(); });
    connect(&m_socket, &QTcpSocket::readyRead, this, &Connection::readAvailable);
    connect(&m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            deleteLater();
    });
    m_idle.start();
}

void Connection::refuse(const QString &why)
{
    m_worker->log(QStringLiteral("refused a call from %1: %2").arg(m_socket.peerAddress().toString(), why));
}

QByteArray Connection::call(const QByteArray &payload)
{
    wire::Request request;
    QString error, refusal;
    wire::Reply reply;
    if (!wire::decodeRequest(payload, &request, &error)) {
        refuse(error);
        reply.error = error;
    } else {
        reply = m_worker->handle(request, &refusal);
        if (!refusal.isEmpty())
            refuse(refusal);
    }
    return wire::encodeReply(reply);
}

void Connection::readAvailable()
{
    m_idle.start();
    if (m_http)
        serveHttp();
    else
        serveFrames();
}

void Connection::serveFrames()
{
    m_frames.append(m_socket.readAll());
    QByteArray payload;
    for (;;) {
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
        case wire::FrameReader::Frame:
            m_socket.write(wire::frame(call(payload)));
            break;
        }
    }
}

void Connection::answerHttp(int status, const QByteArray &body, bool close)
{
    static const char *const reasons[] = {"OK", "Bad Request", "Method Not Allowed", "Payload Too Large"};
    const char *reason = status == 200 ? reasons[0] : status == 405 ? reasons[2] : status == 413 ? reasons[3] : reasons[1];
    m_socket.write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                   + "\r\nContent-Type: application/cbor\r\nContent-Length: " + QByteArray::number(body.size())
                   + (close ? "\r\nConnection: close" : "\r\nConnection: keep-alive") + "\r\n\r\n" + body);
    if (close)
        m_socket.disconnectFromHost();
}

void Connection::serveHttp()
{
    m_buffer += m_socket.readAll();
    for (;;) {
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
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                length = value.toLongLong(&ok);
                if (!ok)
                    length = -2;
            } else if (name == "connection") {
                close = value.toLower() == "close";
            }
        }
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
        if (m_buffer.size() < end + 4 + length)
            return;
        const QByteArray body = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        answerHttp(200, call(body), close);
        if (close)
            return;
    }
}

QueueServer::QueueServer(ServerConfig config, Log log)
    : m_config(std::move(config)), m_log(std::move(log)), m_handler(m_config.accessKey)
{
}

QueueServer::~QueueServer() { stop(); }

bool QueueServer::start(QString *error)
{
    {
        database::OpenOptions o;
        o.busyTimeoutMs = m_config.busyTimeoutMs;
        // Brings the schema up to date once, before the workers open their connections.
        if (!database::openDatabase(m_config.location, error, o))
            return false;
    }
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
        auto *worker = new Worker(m_config, m_handler, m_log);
        worker->moveToThread(thread);
        thread->start();
        m_threads << thread;
        m_workers << worker;
    }
    m_running = true;
    m_log(QStringLiteral("queue-server started: database %1, tcp %2:%3%4, %5 workers%6")
              .arg(m_config.location.kind == database::Location::Folder
                       ? m_config.location.path + QStringLiteral(" [") + m_config.location.catalog + QLatin1Char(']')
                       : m_config.location.path)
              .arg(m_config.tcpAddress.toString())
              .arg(tcpPort())
              .arg(m_http ? QStringLiteral(", http %1:%2").arg(m_config.httpAddress.toString()).arg(httpPort()) : QString())
              .arg(m_workers.size())
              .arg(m_config.accessKey.isEmpty() ? QString() : QStringLiteral(", access key required")));
    return true;
}

void QueueServer::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_tcp.reset();
    m_http.reset();
    // A call in progress finishes first; then the worker, its connections and its
    // database connection go, in their own thread.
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
    m_log(QStringLiteral("queue-server stopped after %1 calls").arg(calls));
}

quint16 QueueServer::tcpPort() const { return m_tcp ? m_tcp->serverPort() : 0; }
quint16 QueueServer::httpPort() const { return m_http ? m_http->serverPort() : 0; }

void QueueServer::dispatch(qintptr descriptor, bool http)
{
    Worker *w = m_workers.at(m_next++ % m_workers.size());
    QMetaObject::invokeMethod(w, [w, descriptor, http] { w->adopt(descriptor, http); }, Qt::QueuedConnection);
}

} // namespace server
