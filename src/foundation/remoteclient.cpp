#include "remoteclient.h"

#include "wire.h"

#include <QDeadlineTimer>

namespace foundation {

namespace {

bool isThisComputer(const QString &host)
{
    const QString h = host.trimmed();
    return h.isEmpty() || h == QLatin1String(".") || h.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0
           || h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

SocketRemoteConnection::SocketRemoteConnection(Kind kind, QString serverName, QString accessKey)
    : m_kind(kind), m_serverName(std::move(serverName)), m_accessKey(std::move(accessKey))
{
}

SocketRemoteConnection::~SocketRemoteConnection() = default;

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
        if (!url.isValid() || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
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
    if (m_socket)
        m_socket->abort();
    return error;
}

bool SocketRemoteConnection::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QString SocketRemoteConnection::setConnected(bool connected)
{
    if (!connected) {
        // The socket object stays for the next connect: a connection per call is the
        // rule, an allocation per call need not be.
        if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
        return {};
    }
    if (isConnected())
        return {};
    const Endpoint ep = endpoint();
    if (!ep.error.isEmpty())
        return ep.error;
    if (!m_socket)
        m_socket = std::make_unique<QTcpSocket>();
    m_socket->abort();
    m_socket->connectToHost(ep.host, ep.port);
    if (!m_socket->waitForConnected(m_connectMs))
        return fail(QStringLiteral("Cannot reach the application server at %1:%2: %3")
                        .arg(ep.host)
                        .arg(ep.port)
                        .arg(m_socket->errorString()));
    return {};
}

bool SocketRemoteConnection::waitForData(qint64 deadline, QString *error)
{
    const qint64 left = QDeadlineTimer(deadline).remainingTime();
    if (left <= 0 || !m_socket->waitForReadyRead(int(left))) {
        *error = m_socket->state() == QAbstractSocket::ConnectedState
                     ? QStringLiteral("The application server did not answer within %1 s.").arg(m_callMs / 1000.0)
                     : QStringLiteral("The application server closed the connection: %1").arg(m_socket->errorString());
        return false;
    }
    return true;
}

bool SocketRemoteConnection::exchangeFrame(const QByteArray &request, QByteArray *reply, QString *error)
{
    const qint64 deadline = QDeadlineTimer(m_callMs).deadline();
    m_socket->write(wire::frame(request));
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
        reader.append(m_socket->readAll());
    }
}

bool SocketRemoteConnection::exchangeHttp(const Endpoint &ep, const QByteArray &request, QByteArray *reply,
                                          QString *error)
{
    const qint64 deadline = QDeadlineTimer(m_callMs).deadline();
    QByteArray head = "POST " + ep.path.toUtf8() + " HTTP/1.1\r\nHost: " + ep.host.toUtf8() + ':'
                      + QByteArray::number(ep.port) + "\r\nContent-Type: application/cbor\r\nContent-Length: "
                      + QByteArray::number(request.size()) + "\r\nConnection: keep-alive\r\n\r\n";
    m_socket->write(head + request);
    QByteArray buffer;
    qsizetype headerEnd = -1;
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (buffer.size() > 64 * 1024) {
            *error = QStringLiteral("The application server sent an oversized HTTP header.");
            return false;
        }
        if (!waitForData(deadline, error))
            return false;
        buffer += m_socket->readAll();
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    qint64 length = -1;
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    if (length < 0 || length > wire::kMaxFrame) {
        *error = QStringLiteral("The application server answered HTTP %1 without a usable body length.")
                     .arg(QString::fromLatin1(status.value(1)));
        return false;
    }
    buffer.remove(0, headerEnd + 4);
    while (buffer.size() < length) {
        if (!waitForData(deadline, error))
            return false;
        buffer += m_socket->readAll();
    }
    *reply = buffer.left(length);
    // A body that is a reply (also an error reply on 4xx/5xx) speaks for itself.
    return true;
}

RemoteReply SocketRemoteConnection::call(const QString &method, QCborArray &args)
{
    RemoteReply r;
    if (!isConnected()) {
        r.error = QStringLiteral("The application server is not connected.");
        return r;
    }
    const QByteArray request = wire::encodeRequest({m_serverName, method, args, m_accessKey});
    QByteArray payload;
    QString error;
    const bool ok = m_kind == Web ? exchangeHttp(endpoint(), request, &payload, &error)
                                  : exchangeFrame(request, &payload, &error);
    wire::Reply reply;
    if (!ok || !wire::decodeReply(payload, &reply, &error)) {
        r.error = fail(error);
        return r;
    }
    if (!reply.error.isEmpty()) {
        r.error = reply.error;
        return r;
    }
    if (reply.args.size() == args.size())
        args = reply.args;
    r.result = reply.result;
    return r;
}

TfDM::ConnectionFactory standardConnectionFactory()
{
    return [](RemoteConnection::Kind kind, const QString &serverName, const TSysInfo &info) {
        return std::make_unique<SocketRemoteConnection>(kind, serverName, info.AccessKey);
    };
}

} // namespace foundation
