/*
 * Carries remote method calls to an application server over one socket, either as length-framed
 * messages on TCP or as CBOR bodies posted over HTTP, with TLS when a certificate fingerprint is
 * pinned. setConnected(true) opens or reuses the socket; call() encodes the request with the
 * server name and access key, exchanges it within the call timeout, decodes the reply and copies
 * returned arguments back into args. A connection kept between calls is checked before reuse, and
 * a plain read that fails on a reused socket before any reply byte is repeated once on a new
 * connection. interrupt() may come from another thread: under a mutex it shuts down a duplicated
 * descriptor and sets a flag that each call consumes.
 */
#include "remoteclient.h"

#include "wire.h"

#include "database/tsqlbridge.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace foundation {

namespace {

// Empty, ".", "(local)" and "localhost" all name this computer, ignoring case and surrounding
// spaces.
bool isThisComputer(const QString &host)
{
    const QString h = host.trimmed();
    return h.isEmpty() || h == QLatin1String(".") || h.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0
           || h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

// A call that only reads: one of the reading methods with a plain SELECT (not SELECT …
// INTO, not a routine called as a scalar function, which may change rows).
bool isRepeatable(const QString &method, const QCborArray &args)
{
    // Only these three methods can qualify; args[0] is taken as their statement text.
    if (method != QLatin1String("getSqlValueField") && method != QLatin1String("GetSearchData")
        && method != QLatin1String("GetSearchDataTop"))
        return false;
    const database::Translation t = database::translate(args.at(0).toString());
    static const QRegularExpression into(QStringLiteral("\\binto\\b"), QRegularExpression::CaseInsensitiveOption);
    // Counts only a translated Sql query with no whole word INTO in any case, so "select a into b
    // from c" is not repeatable.
    return t.kind == database::Translation::Sql && t.query && !t.sql.contains(into);
}

bool isLoopback(const QString &host)
{
    // A literal address uses QHostAddress's loopback test; a host name counts only if it is
    // "localhost".
    const QHostAddress address(host);
    return address.isNull() ? host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 : address.isLoopback();
}

} // namespace

QByteArray SocketRemoteConnection::normalFingerprint(const QString &text)
{
    QByteArray hex = text.trimmed().toLatin1().toUpper();
    // Also as openssl prints it: "sha256 Fingerprint=AB:CD:…".
    hex = hex.mid(hex.lastIndexOf('=') + 1);
    hex.replace(':', QByteArray()).replace(' ', QByteArray());
    // Only exactly 64 hex digits, the length of a SHA-256 digest, pass; any other shape gives an
    // empty array.
    static const QRegularExpression shape(QStringLiteral("^[0-9A-F]{64}$"));
    return shape.match(QString::fromLatin1(hex)).hasMatch() ? hex : QByteArray();
}

void SocketRemoteConnection::setPinnedFingerprint(const QString &fingerprint)
{
    m_pinned = normalFingerprint(fingerprint);
    // A blank input means no pin; a non-blank one that fails the shape check becomes an error that
    // connectSocket returns before connecting.
    m_pinnedError = m_pinned.isEmpty() && !fingerprint.trimmed().isEmpty()
                        ? QStringLiteral("MidSys.ini [Connect] Fingerprint is not a SHA-256 fingerprint: %1")
                              .arg(fingerprint.trimmed())
                        : QString();
    // Dropping the socket makes the next connect build a new one of the type the new pin calls
    // for, TLS or plain.
    if (m_socket)
        m_socket.reset();
}

SocketRemoteConnection::SocketRemoteConnection(Kind kind, QString serverName, QString accessKey)
    : m_kind(kind), m_serverName(std::move(serverName)), m_accessKey(std::move(accessKey))
{}

// Closes the duplicated interrupt descriptor, if one is held.
SocketRemoteConnection::~SocketRemoteConnection() { watchSocket(-1); }

void SocketRemoteConnection::setInterruptible(bool on)
{
    m_interruptible = on;
    // With interrupts off, watchSocket also refuses to duplicate later descriptors.
    if (!on)
        watchSocket(-1);
}

// A copy of the socket's descriptor for interrupt(): unlike the socket's own, it stays
// valid until replaced here, so a shutdown from another thread never reaches a
// descriptor number the process has since given to something else.
void SocketRemoteConnection::watchSocket(int descriptor)
{
    std::lock_guard<std::mutex> lock(m_interruptLock);
    if (m_interruptFd >= 0)
        ::close(m_interruptFd);
    // Each call closes the previous copy first, so at most one copy is held; -1 or interrupts off
    // leave none.
    m_interruptFd = descriptor >= 0 && m_interruptible ? ::dup(descriptor) : -1;
    if (m_interruptFd >= 0 && m_interrupted) // asked for while this call was connecting
        ::shutdown(m_interruptFd, SHUT_RDWR);
}

void SocketRemoteConnection::interrupt()
{
    std::lock_guard<std::mutex> lock(m_interruptLock);
    // The flag stays set even with no socket watched, so an interrupt during connect reaches the
    // socket once watchSocket runs.
    m_interrupted = true;
    if (m_interruptFd >= 0)
        ::shutdown(m_interruptFd, SHUT_RDWR);
}

// Whether an interrupt was asked for; it is used up.
bool SocketRemoteConnection::takeInterrupt()
{
    std::lock_guard<std::mutex> lock(m_interruptLock);
    return std::exchange(m_interrupted, false);
}

void SocketRemoteConnection::setTimeouts(int connectMs, int callMs)
{
    m_connectMs = connectMs;
    m_callMs = callMs;
}

SocketRemoteConnection::Endpoint SocketRemoteConnection::endpoint() const
{
    Endpoint ep;
    QString text = m_address.trimmed();
    if (m_kind == Web) {
        if (!text.contains(QLatin1String("://")))
            text = QStringLiteral("http://") + (isThisComputer(text) ? QStringLiteral("127.0.0.1") : text)
                   + QLatin1Char('/');
        const QUrl url(text);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || url.host().isEmpty()) {
            ep.error = QStringLiteral("The application server address \"%1\" is not an http:// URL.").arg(m_address);
            return ep;
        }
        ep.host = url.host();
        ep.port = quint16(url.port(wire::kDefaultHttpPort));
        ep.path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
        return ep;
    }
    QString host = text;
    ep.port = wire::kDefaultTcpPort;
    // The last colon splits off the port, so "db:7001" gives host db and port 7001; a colon at
    // position 0 is not a separator, and the port must be 1 to 65535.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const uint port = text.mid(colon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            ep.error = QStringLiteral("The application server address \"%1\" has no valid port.").arg(m_address);
            return ep;
        }
        host = text.left(colon);
        ep.port = quint16(port);
    }
    ep.host = isThisComputer(host) ? QStringLiteral("127.0.0.1") : host;
    return ep;
}

QString SocketRemoteConnection::fail(const QString &error)
{
    // Aborting after a failure drops half-sent or half-read data; isConnected is then false and
    // the next setConnected(true) reconnects.
    if (m_socket)
        m_socket->abort();
    return error;
}

bool SocketRemoteConnection::isConnected() const
{
    // m_open alone is not enough, because the server may have closed the socket.
    return m_open && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void SocketRemoteConnection::setKeepConnection(bool keep)
{
    m_keep = keep;
    // Only a connection not currently open is aborted here; an open one is closed by the following
    // setConnected(false).
    if (!keep && !m_open && m_socket)
        m_socket->abort();
}

// A kept socket is usable when the server has neither closed it nor sent anything
// unasked: no event loop runs between calls, so the socket itself is asked.
bool SocketRemoteConnection::socketUsable()
{
    // Reuse is refused for a missing or unconnected socket, unread bytes, no earlier use, or more
    // than kMaxIdleMs idle.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_socket->bytesAvailable() > 0
        || !m_lastUse.isValid() || m_lastUse.elapsed() > kMaxIdleMs)
        return false;
    char c;
    // A non-blocking one-byte peek: EAGAIN means nothing is waiting and the link is up; 0 means
    // the peer closed.
    const ssize_t n = ::recv(int(m_socket->socketDescriptor()), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    // On a plain socket any waiting byte, and on either kind any peek error, rules the socket out.
    if (n <= 0 || m_pinned.isEmpty())
        return false;
    // Raw bytes on a TLS connection may be records that carry no data (a session
    // ticket, a key update): let the socket take them in, then look for data.
    m_socket->waitForReadyRead(0);
    return m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0;
}

QString SocketRemoteConnection::connectSocket()
{
    const Endpoint ep = endpoint();
    if (!ep.error.isEmpty())
        return ep.error;
    if (!m_pinnedError.isEmpty())
        return m_pinnedError;
    // The access key, passwords and tickets must not cross a network in clear.
    if (m_pinned.isEmpty() && !isLoopback(ep.host))
        return QStringLiteral("The application server at %1 is not on this computer, so the connection must be "
                              "encrypted: set [Connect] Fingerprint in MidSys.ini to the fingerprint queue-server "
                              "prints at start.")
            .arg(ep.host);
    // The socket object is kept across reconnects; its type was fixed when it was made.
    if (!m_socket)
        m_socket = m_pinned.isEmpty() ? std::make_unique<QTcpSocket>() : std::make_unique<QSslSocket>();
    watchSocket(-1);
    m_socket->abort();
    // A count of 0 marks the connection as new, so callOnce will not retry a call on it.
    m_callsOnSocket = 0;
    ++m_connects;
    auto *tls = qobject_cast<QSslSocket *>(m_socket.get());
    if (tls) {
        // The certificate is self-made at set-up, so no authority vouches for it: the
        // pinned fingerprint is the whole check, made before a byte of a call is sent.
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->connectToHostEncrypted(ep.host, ep.port);
    } else {
        m_socket->connectToHost(ep.host, ep.port);
    }
    // Each wait gets the full connect timeout, so a TLS connect may take up to twice m_connectMs.
    if (!m_socket->waitForConnected(m_connectMs) || (tls && !tls->waitForEncrypted(m_connectMs)))
        return fail(QStringLiteral("Cannot reach the application server at %1:%2: %3")
                        .arg(ep.host)
                        .arg(ep.port)
                        .arg(m_socket->errorString()));
    if (tls) {
        // The leaf certificate's digest as upper-case hex, the same form normalFingerprint gives
        // the pin.
        const QByteArray seen = tls->peerCertificate().digest(QCryptographicHash::Sha256).toHex().toUpper();
        if (seen != m_pinned)
            return fail(QStringLiteral("The application server at %1:%2 presented a certificate whose fingerprint %3 "
                                       "is not the one in MidSys.ini: refused.")
                            .arg(ep.host)
                            .arg(ep.port)
                            .arg(QString::fromLatin1(seen)));
    }
    // Nagle's delay is turned off: each small request waits for its reply.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Only now, with the peer checked, does interrupt() get a descriptor to shut down.
    watchSocket(int(m_socket->socketDescriptor()));
    m_lastUse.start();
    return {};
}

QString SocketRemoteConnection::setConnected(bool connected)
{
    if (!connected) {
        // The socket object stays for the next call; with m_keep so does the connection.
        m_open = false;
        if (!m_keep && m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
        return {};
    }
    if (isConnected())
        return {};
    // Cleared first so a failed connect leaves the connection closed.
    m_open = false;
    // A kept socket that passes the idle and peek checks is used again without reconnecting.
    if (!socketUsable()) {
        const QString error = connectSocket();
        if (!error.isEmpty())
            return error;
    }
    m_open = true;
    return {};
}

bool SocketRemoteConnection::waitForData(qint64 deadline, QString *error)
{
    // All waits of one call share one deadline, so the call timeout bounds the whole reply, not
    // each read.
    const qint64 left = QDeadlineTimer(deadline).remainingTime();
    // A socket still connected means the time ran out; otherwise the peer closed or the socket
    // failed.
    if (left <= 0 || !m_socket->waitForReadyRead(int(left))) {
        *error = m_socket->state() == QAbstractSocket::ConnectedState
                     ? QStringLiteral("The application server did not answer within %1 s.").arg(m_callMs / 1000.0)
                     : QStringLiteral("The application server closed the connection: %1").arg(m_socket->errorString());
        return false;
    }
    return true;
}

bool SocketRemoteConnection::exchangeFrame(const QByteArray &request, QByteArray *reply, QString *error, bool *answered)
{
    const qint64 deadline = QDeadlineTimer(m_callMs).deadline();
    m_socket->write(wire::frame(request));
    // The reader keeps trying to cut one whole frame from what it has gathered before waiting for
    // more bytes.
    wire::FrameReader reader;
    for (;;) {
        switch (reader.next(reply)) {
        case wire::FrameReader::Frame:
            return true;
        case wire::FrameReader::TooLarge:
            *error = QStringLiteral("The application server sent a frame over the size limit.");
            return false;
        case wire::FrameReader::NeedMore:
            break;
        }
        if (!waitForData(deadline, error))
            return false;
        *answered = true;
        reader.append(m_socket->readAll());
    }
}

bool SocketRemoteConnection::exchangeHttp(const Endpoint &ep, const QByteArray &request, QByteArray *reply,
                                          QString *error, bool *answered)
{
    const qint64 deadline = QDeadlineTimer(m_callMs).deadline();
    // A minimal HTTP/1.1 request: endpoint path, Host with explicit port, CBOR body with its exact
    // length, and keep-alive so the socket can serve the next call.
    QByteArray head = "POST " + ep.path.toUtf8() + " HTTP/1.1\r\nHost: " + ep.host.toUtf8() + ':'
                      + QByteArray::number(ep.port) + "\r\nContent-Type: application/cbor\r\nContent-Length: "
                      + QByteArray::number(request.size()) + "\r\nConnection: keep-alive\r\n\r\n";
    m_socket->write(head + request);
    QByteArray buffer;
    qsizetype headerEnd = -1;
    // Bytes are gathered until the blank line ending the header; past 64 KiB without one the reply
    // is refused.
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (buffer.size() > 64 * 1024) {
            *error = QStringLiteral("The application server sent an oversized HTTP header.");
            return false;
        }
        if (!waitForData(deadline, error))
            return false;
        *answered = true;
        buffer += m_socket->readAll();
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // The status code is only quoted in the error text; it never decides success.
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    qint64 length = -1;
    bool close = false;
    // Header names are compared in lower case; a later header of the same name overrides an
    // earlier one.
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon).trimmed().toLower() : QByteArray();
        if (name == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
        else if (name == "connection")
            close = line.mid(colon + 1).trimmed().toLower() == "close";
    }
    // A body is read only with a Content-Length from 0 to the frame limit; a reply without that
    // header is refused.
    if (length < 0 || length > wire::kMaxFrame) {
        *error = QStringLiteral("The application server answered HTTP %1 without a usable body length.")
                     .arg(QString::fromLatin1(status.value(1)));
        return false;
    }
    // Bytes already read past the header stay as the start of the body.
    buffer.remove(0, headerEnd + 4);
    while (buffer.size() < length) {
        if (!waitForData(deadline, error))
            return false;
        buffer += m_socket->readAll();
    }
    *reply = buffer.left(length);
    // Bytes beyond Content-Length are discarded with the socket, and the next setConnected(true)
    // reconnects.
    if (close)
        m_socket->abort();
    // A body that is a reply (also an error reply on 4xx/5xx) speaks for itself.
    return true;
}

// One exchange on the socket as it is; *answered once any byte of the reply came.
bool SocketRemoteConnection::exchange(const QByteArray &request, QByteArray *reply, QString *error, bool *answered)
{
    *answered = false;
    // For Web the endpoint is parsed again on each call to build the path and Host line.
    const bool ok = m_kind == Web ? exchangeHttp(endpoint(), request, reply, error, answered)
                                  : exchangeFrame(request, reply, error, answered);
    // Idle time is counted from the end of each exchange, whether it succeeded or not.
    m_lastUse.start();
    ++m_callsOnSocket;
    return ok;
}

RemoteReply SocketRemoteConnection::call(const QString &method, QCborArray &args)
{
    // An interrupt already pending cancels the call before anything is sent.
    if (m_interruptible && takeInterrupt())
        return {QStringLiteral("The call was interrupted."), {}};
    RemoteReply r = callOnce(method, args);
    // An interrupt that arrived during the call is cleared so it cannot cancel the next one.
    if (m_interruptible)
        takeInterrupt();
    return r;
}

RemoteReply SocketRemoteConnection::callOnce(const QString &method, QCborArray &args)
{
    RemoteReply r;
    if (!isConnected()) {
        r.error = QStringLiteral("The application server is not connected.");
        return r;
    }
    const QByteArray request = wire::encodeRequest({m_serverName, method, args, m_accessKey});
    QByteArray payload;
    QString error;
    // Read before the exchange, which increments the count.
    const bool reused = m_callsOnSocket > 0;
    bool answered = false;
    bool ok = exchange(request, &payload, &error, &answered);
    // A kept connection the server dropped just as the call went out: a read runs again
    // on a new connection; a change may have been made, so it is reported, not repeated.
    if (!ok && reused && !answered && m_socket->state() != QAbstractSocket::ConnectedState
        && isRepeatable(method, args)) {
        // The retry sends the same encoded request; the first error is dropped only once the
        // reconnect succeeds.
        const QString connectError = connectSocket();
        if (!connectError.isEmpty()) {
            r.error = connectError;
            // A failed reconnect closes the connection, so later calls report it as not connected
            // until setConnected(true).
            m_open = false;
            return r;
        }
        error.clear();
        ok = exchange(request, &payload, &error, &answered);
    }
    wire::Reply reply;
    // Transport or decoding failures abort the socket; an error the server reports keeps the
    // connection.
    if (!ok || !wire::decodeReply(payload, &reply, &error)) {
        r.error = fail(error);
        return r;
    }
    if (!reply.error.isEmpty()) {
        r.error = reply.error;
        return r;
    }
    // Returned arguments replace args only when their count matches; otherwise args stay as sent.
    if (reply.args.size() == args.size())
        args = reply.args;
    r.result = reply.result;
    return r;
}

TfDM::ConnectionFactory standardConnectionFactory()
{
    // Each connection takes the access key and fingerprint from the system info, so it uses TLS
    // whenever that fingerprint is valid.
    return [](RemoteConnection::Kind kind, const QString &serverName, const TSysInfo &info) {
        auto connection = std::make_unique<SocketRemoteConnection>(kind, serverName, info.AccessKey);
        connection->setPinnedFingerprint(info.ServerFingerprint);
        return connection;
    };
}

} // namespace foundation
