/*
 * Serves the read-only board and ticket pages and their server-sent event streams over a
 * hand-parsed HTTP/1.x GET. Each socket's bytes build up in a property until the blank line that
 * ends the headers. route() then checks the path, a per-client page rate, the store or ticket
 * token, and either answers once and closes or hands the socket to a per-store StoreHub as a
 * long-lived stream. The hubs, the rate buckets and the stream set all share the one database
 * connection that listen() opens. WebService runs the server on its own thread, and close() must
 * run there before deletion.
 */
#include "webserver.h"

#include "webpages.h"

#include "database/sqlquote.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace web {

namespace {

// The most that may be buffered while the header-ending blank line has not yet arrived.
constexpr int kMaxRequestBytes = 8192;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 429:
        return "Too Many Requests";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// A path segment as text: decoded, short, printable; empty when it is none of these.
QString segment(const QByteArray &raw)
{
    const QString text = QUrl::fromPercentEncoding(raw);
    if (text.isEmpty() || text.size() > 64)
        return {};
    for (const QChar c : text) {
        if (!c.isPrint() || c == QLatin1Char('/'))
            return {};
    }
    return text;
}

// Returns the trimmed value of the first line whose name matches case-insensitively. A trailing
// '\r' from the '\n' split is removed by trimmed().
QByteArray header(const QByteArray &headers, const QByteArray &name)
{
    for (const QByteArray &line : headers.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

// Token bucket. Each client starts full at m_perMinute and refills at m_perMinute per 60 s, so at
// 120 a client that is emptied at t=0 has 0 + 30000*120/60000 = 60 tokens 30 s later. The result
// is capped at 120.
bool RateLimit::allow(const QString &client, qint64 nowMs)
{
    // A bucket idle for over 60 s has refilled completely, so dropping it is the same as the full
    // bucket a new entry gets.
    if (m_buckets.size() > 50000) {
        // Forget the addresses that have their whole allowance back.
        m_buckets.removeIf([&](const auto &it) { return (nowMs - it.value().atMs) > 60000; });
    }
    auto it = m_buckets.find(client);
    if (it == m_buckets.end())
        it = m_buckets.insert(client, Bucket{double(m_perMinute), nowMs});
    it->tokens = std::min(double(m_perMinute), it->tokens + (nowMs - it->atMs) * m_perMinute / 60000.0);
    it->atMs = nowMs;
    if (it->tokens < 1.0)
        return false;
    it->tokens -= 1.0;
    return true;
}

WebServer::WebServer(WebConfig config, database::Location location, Log log)
    : m_config(config), m_location(std::move(location)), m_log(std::move(log)), m_pages(config.pagesPerMinute)
{}

WebServer::~WebServer() = default;

// Opens the database, builds the token checker from the stored secret, then listens. Every failure
// returns false with *error set, and nothing is served until all three steps succeed.
bool WebServer::listen(QString *error)
{
    database::OpenOptions options;
    options.applySchema = false; // queue-server brought it up to date already
    m_db = database::openDatabase(m_location, error, options);
    if (!m_db)
        return false;
    const QByteArray secret = loadSecret(*m_db, true, error);
    if (secret.isEmpty()) {
        *error = QStringLiteral("web: no ticket secret: %1").arg(*error);
        return false;
    }
    m_tokens = std::make_unique<TicketToken>(secret);
    // Parented to this object, so the listener belongs to the server's thread and is deleted with
    // it.
    m_listener = new QTcpServer(this);
    m_listener->setMaxPendingConnections(1024);
    if (!m_listener->listen(m_config.address, m_config.port)) {
        *error = QStringLiteral("web %1:%2: %3")
                     .arg(m_config.address.toString())
                     .arg(m_config.port)
                     .arg(m_listener->errorString());
        return false;
    }
    // Reports the real port when the configured port is 0.
    m_port = m_listener->serverPort();
    connect(m_listener, &QTcpServer::newConnection, this, &WebServer::accept);
    auto *pinger = new QTimer(this);
    connect(pinger, &QTimer::timeout, this, &WebServer::ping);
    pinger->start(m_config.pingMs);
    return true;
}

// The hubs go first, because their read callbacks use m_db, which is reset last.
void WebServer::close()
{
    for (StoreHub *h : std::as_const(m_hubs))
        delete h;
    m_hubs.clear();
    for (QTcpSocket *s : std::as_const(m_streams))
        s->abort();
    delete m_listener;
    m_listener = nullptr;
    m_db.reset();
}

// Drains every pending connection. Each one is read on readyRead and deleted later once it
// disconnects.
void WebServer::accept()
{
    while (QTcpSocket *s = m_listener->nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { readRequest(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        // A client that never finishes its request does not keep the socket.
        QTimer::singleShot(10000, s, [this, s] {
            if (!m_streams.contains(s))
                s->abort();
        });
    }
}

void WebServer::readRequest(QTcpSocket *s)
{
    // A stream socket's readyRead data is discarded, so it never re-enters request parsing.
    if (m_streams.contains(s)) {
        s->readAll(); // a stream's client has nothing more to say
        return;
    }
    // Partial requests accumulate in the socket's "request" property across readyRead calls.
    QByteArray buffer = s->property("request").toByteArray() + s->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kMaxRequestBytes)
            respond(s, 400, "text/plain", "request too large\n");
        else
            s->setProperty("request", buffer);
        return;
    }
    s->setProperty("request", QVariant());
    const int lineEnd = buffer.indexOf("\r\n");
    // The request line must be exactly "METHOD TARGET HTTP/1.x", for example "GET /board/S1/events
    // HTTP/1.1".
    const QList<QByteArray> parts = buffer.left(lineEnd).split(' ');
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1.")) {
        respond(s, 400, "text/plain", "bad request\n");
        return;
    }
    route(s, parts.at(0), parts.at(1), buffer.mid(lineEnd + 2, end - lineEnd));
}

// A direct peer that is not loopback is always identified by its own address, so a forged
// X-Forwarded-For header from it is ignored.
QString WebServer::clientOf(QTcpSocket *s, const QByteArray &headers) const
{
    // Behind a reverse proxy on this machine the client is the last address the proxy
    // added; nobody else may name one.
    if (s->peerAddress().isLoopback()) {
        const QByteArray forwarded = header(headers, "X-Forwarded-For");
        if (!forwarded.isEmpty())
            return QString::fromLatin1(forwarded.split(',').last().trimmed());
    }
    return s->peerAddress().toString();
}

void WebServer::route(QTcpSocket *s, const QByteArray &method, const QByteArray &target, const QByteArray &headers)
{
    if (method != "GET") {
        respond(s, 405, "text/plain", "read-only\n");
        return;
    }
    const int q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const QUrlQuery query(QString::fromLatin1(q < 0 ? QByteArray() : target.mid(q + 1)));
    // "/board/S1/events" becomes ["board","S1","events"] and "/ticket/T9" becomes ["ticket","T9"].
    // Anything else, including a third segment other than "events", gets 404.
    QList<QByteArray> p = path.split('/');
    p.removeFirst(); // before the leading slash
    const bool events = p.size() == 3 && p.at(2) == "events";
    if (p.size() < 2 || p.size() > 3 || (p.size() == 3 && !events) || (p.at(0) != "board" && p.at(0) != "ticket")) {
        respond(s, 404, "text/plain", "not found\n");
        return;
    }
    const QString key = segment(p.at(1));
    // Only page loads count against the rate; event streams are limited by maxStreams instead.
    if (!events && !m_pages.allow(clientOf(s, headers), QDateTime::currentMSecsSinceEpoch())) {
        respond(s, 429, "text/plain", "too many requests\n");
        return;
    }
    if (p.at(0) == "board") {
        // A bad or over-long key and an unknown store give the same 404.
        if (key.isEmpty() || !storeExists(key)) {
            respond(s, 404, "text/plain", "not found\n");
            return;
        }
        if (events)
            openStream(s, key, QString());
        else
            respond(s, 200, "text/html; charset=utf-8", boardPage());
        return;
    }
    // A ticket needs its token; a wrong one looks exactly like a ticket that is not there.
    const QString token = query.queryItemValue(QStringLiteral("t"));
    QString error;
    // The token is checked before the database is asked, so a wrong token costs no query.
    const QString store =
        key.isEmpty() || !m_tokens->accepts(key, token) ? QString() : storeOfTicket(*m_db, key, &error);
    if (!error.isEmpty())
        m_log(QStringLiteral("web: %1").arg(error));
    if (store.isEmpty()) {
        respond(s, 404, "text/plain", "not found\n");
        return;
    }
    if (events)
        openStream(s, store, key);
    else
        respond(s, 200, "text/html; charset=utf-8", ticketPage());
}

// Every non-stream answer is complete and closes the connection. disconnectFromHost lets the
// written bytes go out first.
void WebServer::respond(QTcpSocket *s, int status, const QByteArray &type, const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: " + type
                     + "\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer"
                       "\r\nConnection: close\r\n\r\n"
                     + body;
    s->write(out);
    s->disconnectFromHost();
}

// Past maxStreams the client gets 503. The "retry: 2000" field tells an EventSource to reconnect
// after 2000 ms.
void WebServer::openStream(QTcpSocket *s, const QString &store, const QString &ticketId)
{
    if (m_streams.size() >= m_config.maxStreams) {
        respond(s, 503, "text/plain", "busy\n");
        return;
    }
    streamWrite(s,
                QByteArrayLiteral(
                    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-store\r\n"
                    "X-Accel-Buffering: no\r\nConnection: keep-alive\r\n\r\nretry: 2000\n\n"));
    // Membership in m_streams exempts the socket from the 10 s abort and from request parsing. The
    // destroyed connection keeps the set free of dead pointers.
    m_streams.insert(s);
    connect(s, &QObject::destroyed, this, [this, s] { m_streams.remove(s); });
    hub(store)->watch(s, ticketId);
}

StoreHub *WebServer::hub(const QString &store)
{
    // operator[] inserts a null entry for a new store, and the reference lets the new hub be
    // stored in place. One hub is created per store and it lives until close().
    StoreHub *&h = m_hubs[store];
    if (!h) {
        h = new StoreHub(
            store,
            [this](const QString &st, StoreState *state, QString *error) { return readStore(*m_db, st, state, error); },
            m_config.intervalMs, this);
        connect(h, &StoreHub::readFailed, this, [this](const QString &st, const QString &error) {
            m_log(QStringLiteral("web: store %1: %2").arg(st, error));
        });
    }
    return h;
}

bool WebServer::storeExists(const QString &store)
{
    // A store that already has a hub was confirmed earlier, so no query is needed.
    if (m_hubs.contains(store))
        return true;
    const database::Result r =
        m_db->execute(database::sqlText(QStringLiteral("Select LocateID from Locate Where LocateID=%1"), store));
    if (!r.ok())
        m_log(QStringLiteral("web: %1").arg(r.error));
    // A failed query counts as no store after it is logged.
    return r.ok() && !r.rows.isEmpty();
}

void WebServer::ping()
{
    // ": " is an event-stream comment line. Clients ignore it, but it keeps the connection active.
    for (QTcpSocket *s : std::as_const(m_streams))
        streamWrite(s, QByteArrayLiteral(": \n\n"));
}

// The server is created without a parent so that it can be moved to the thread.
WebService::WebService(WebConfig config, database::Location location, WebServer::Log log)
    : m_thread(new QThread), m_server(new WebServer(config, std::move(location), std::move(log)))
{
    m_thread->setObjectName(QStringLiteral("web"));
    m_server->moveToThread(m_thread);
}

WebService::~WebService()
{
    stop();
    delete m_server;
    delete m_thread;
}

// Blocks until listen() has run on the web thread, which makes ok and error safe to capture by
// reference. This must not be called from that thread.
bool WebService::start(QString *error)
{
    m_thread->start();
    bool ok = false;
    QMetaObject::invokeMethod(
        m_server, [&] { ok = m_server->listen(error); }, Qt::BlockingQueuedConnection);
    return ok;
}

void WebService::stop()
{
    // Covers a service that was never started, or that is stopped a second time from the
    // destructor.
    if (!m_thread->isRunning())
        return;
    // Deleted in its own thread: its sockets and the hubs' timers belong to that thread.
    QMetaObject::invokeMethod(
        m_server,
        [server = m_server] {
            server->close();
            server->deleteLater();
        },
        Qt::BlockingQueuedConnection);
    // Once cleared, port() returns 0 and the destructor's delete does nothing.
    m_server = nullptr;
    m_thread->quit();
    m_thread->wait();
}

quint16 WebService::port() const { return m_server ? m_server->port() : 0; }

} // namespace web
