/*
 * Splits a connection's byte stream into request payloads and builds error answers in the same
 * framing as the request. The two framings are 4-byte big-endian length-prefixed frames and HTTP
 * POST bodies. next() hands off to nextFrame or nextHttp; each checks the announced size against
 * wire::kMaxFrame and passes it through checkLarge, so a body over kSmallRequest is buffered only
 * once a known key has been seen. Each then cuts the payload out with take. Between calls, next
 * compacts the consumed bytes away and reserves the whole announced size at once, and a refusal
 * empties the buffer because nothing more is read after it.
 */
#include "requestparser.h"

#include "requesthandler.h"

#include "foundation/wire.h"

#include <QList>
#include <QtEndian>

namespace server {

QByteArray RequestParser::httpResponse(int status, const QByteArray &body, bool close)
{
    // Any status not listed here, 400 included, is labelled Bad Request.
    const char *reason = status == 200   ? "OK"
                         : status == 403 ? "Forbidden"
                         : status == 405 ? "Method Not Allowed"
                         : status == 413 ? "Payload Too Large"
                         : status == 503 ? "Service Unavailable"
                                         : "Bad Request";
    // Every response carries a Content-Length and an explicit Connection header, so a keep-alive
    // client knows where each body ends.
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
           + "\r\nContent-Type: application/cbor\r\nContent-Length: " + QByteArray::number(body.size())
           + (close ? "\r\nConnection: close" : "\r\nConnection: keep-alive") + "\r\n\r\n" + body;
}

QByteArray RequestParser::errorReply(const QString &error)
{
    wire::Reply r;
    r.error = error;
    return wire::encodeReply(r);
}

QByteArray RequestParser::errorAnswer(const QString &error, int httpStatus) const
{
    // An HTTP error always closes the connection; the framed transport gets the same CBOR error
    // reply behind a length prefix.
    return m_http ? httpResponse(httpStatus, errorReply(error), true) : wire::frame(errorReply(error));
}

RequestParser::Outcome RequestParser::refuse(const QString &reason, const QString &error, int httpStatus) const
{
    Outcome o;
    o.kind = Outcome::Refuse;
    o.reason = reason;
    o.answer = errorAnswer(error, httpStatus);
    return o;
}

// The request's bytes, and nothing of it kept: a finished request leaves no buffer.
QByteArray RequestParser::take(qsizetype from, qsizetype size)
{
    QByteArray out = m_buffer.mid(from, size);
    // The consumed bytes stay in m_buffer until compact runs from next, and resetting
    // m_headerScanned makes the next header search start at the new m_pos.
    m_pos = from + size;
    m_headerScanned = 0;
    return out;
}

void RequestParser::compact()
{
    // When everything is consumed the allocation is dropped entirely; otherwise only the unread
    // tail is kept, e.g. 100 bytes with m_pos 60 leave 40.
    if (m_pos >= m_buffer.size())
        m_buffer = QByteArray();
    else if (m_pos > 0)
        m_buffer = m_buffer.mid(m_pos);
    m_pos = 0;
}

RequestParser::Outcome RequestParser::next()
{
    // Only a pass that learns the pending request's full, allowed size sets m_want again, so a
    // stale size is never reserved.
    m_want = 0;
    Outcome o = m_http ? nextHttp() : nextFrame();
    if (o.kind == Outcome::NeedMore) {
        compact();
        // The whole request at once, rather than doubling the buffer as it comes in
        // (which would hold up to twice what a request needs).
        if (m_want > m_buffer.capacity())
            m_buffer.reserve(m_want);
    } else if (o.kind == Outcome::Refuse)
        m_buffer = QByteArray(), m_pos = 0, m_headerScanned = 0;
    return o;
}

RequestParser::Large RequestParser::checkLarge(qint64 length, qsizetype start, Outcome *refusal)
{
    // Only the first large request needs the check, and only when keys are required: e.g. a 70 KB
    // frame, over the 64 KB limit, must show its key within the first kKeyPrefixBytes bytes.
    if (m_keyPassed || length <= kSmallRequest || !m_knowsKey)
        return Large::Go;
    QString key;
    switch (wire::keyPrefix(m_buffer.mid(start, wire::kKeyPrefixBytes), &key)) {
    // Wait leaves m_want at 0, so the buffer does not grow for the announced body before the key
    // prefix has arrived.
    case wire::KeyPrefix::NeedMore:
        return Large::Wait;
    case wire::KeyPrefix::Key:
        if (m_knowsKey(key)) {
            m_keyPassed = true;
            return Large::Go;
        }
        *refusal = refuse(QStringLiteral("a large request with a wrong key"), RequestHandler::wrongKeyAnswer(), 200);
        // The connection then slows the sender down as for any wrong key; over HTTP the status is
        // 200 and the error is in the CBOR body.
        refusal->wrongKey = true;
        return Large::Refused;
    // The request does not begin with its key, so at this size it is refused.
    case wire::KeyPrefix::NotFirst:
        break;
    }
    *refusal = refuse(QStringLiteral("a large request without its key first"),
                      QStringLiteral("A request this large must carry its access key first."));
    return Large::Refused;
}

RequestParser::Outcome RequestParser::nextFrame()
{
    const qsizetype have = m_buffer.size() - m_pos;
    if (have < 4)
        return {};
    // The prefix counts payload bytes only: a 10-byte frame needs 14 bytes in the buffer.
    const qint64 announced = qint64(qFromBigEndian<quint32>(m_buffer.constData() + m_pos));
    if (announced > wire::kMaxFrame)
        return refuse(QStringLiteral("frame over the size limit"),
                      QStringLiteral("The request is larger than the server accepts."));
    Outcome o;
    switch (checkLarge(announced, m_pos + 4, &o)) {
    case Large::Go:
        break;
    case Large::Wait:
        return {};
    case Large::Refused:
        return o;
    }
    // m_want includes the prefix because compact moves the frame to offset 0 before next reserves.
    if (have < 4 + announced) {
        m_want = qsizetype(4 + announced);
        return {};
    }
    o.kind = Outcome::Request;
    o.payload = take(m_pos + 4, qsizetype(announced));
    return o;
}

// One body length, told once: a request with two Content-Length headers, or with a
// Transfer-Encoding, could be read one way here and another way by a proxy in front.
bool RequestParser::badFraming(const QList<QByteArray> &lines, qint64 *length, bool *close, Outcome *refusal) const
{
    QString why;
    // The request line is skipped, and a line without a name before its colon is ignored; trimmed
    // also strips the \r left by splitting on \n.
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // At most 18 digits keeps toLongLong from overflowing; a sign or any other non-digit
            // gives -2, which nextHttp refuses like a missing length.
            bool digits = !value.isEmpty() && value.size() <= 18;
            for (const char c : value)
                digits = digits && c >= '0' && c <= '9';
            // A second Content-Length is refused even when it repeats the first value.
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
    *refusal = refuse(QStringLiteral("HTTP request with %1").arg(why),
                      QStringLiteral("The request must give its length in one Content-Length header, without "
                                     "Transfer-Encoding."));
    return true;
}

RequestParser::Outcome RequestParser::nextHttp()
{
    m_awaitingBody = false;
    // A header sent a byte at a time is searched once, not once per byte.
    const qsizetype end = m_buffer.indexOf("\r\n\r\n", m_pos + m_headerScanned);
    if (end < 0) {
        // A header whose end has not arrived is refused once more than kMaxHeader bytes are
        // waiting.
        if (m_buffer.size() - m_pos > kMaxHeader)
            return refuse(QStringLiteral("HTTP header over the size limit"),
                          QStringLiteral("The request header is too large."));
        // The last three bytes are searched again because they may hold the start of a \r\n\r\n
        // split across reads; e.g. 10 buffered bytes resume the search at offset 7.
        m_headerScanned = qMax<qsizetype>(0, m_buffer.size() - m_pos - 3);
        return {};
    }
    const QList<QByteArray> lines = m_buffer.mid(m_pos, end - m_pos).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qint64 length = -1;
    bool close = false;
    Outcome o;
    // Framing is checked before the method, so a non-POST with conflicting lengths is reported as
    // badly framed.
    if (badFraming(lines, &length, &close, &o))
        return o;
    if (requestLine.value(0) != "POST")
        return refuse(QStringLiteral("HTTP method %1").arg(QString::fromLatin1(requestLine.value(0).left(16))),
                      QStringLiteral("Only POST is served."), 405);
    // A length of -1 (no header) or -2 (not plain digits) gets 400; one over kMaxFrame gets 413.
    if (length < 0 || length > wire::kMaxFrame)
        return refuse(QStringLiteral("HTTP body length missing or over the limit"),
                      QStringLiteral("The request needs a Content-Length within the limit."), length < 0 ? 400 : 413);
    const qsizetype body = end + 4;
    const Large large = checkLarge(length, body, &o);
    if (large == Large::Refused)
        return o;
    // m_awaitingBody moves the connection to the body deadline; m_want counts from m_pos because
    // compact will move the header to the buffer's start.
    if (m_buffer.size() - body < length) {
        m_awaitingBody = true;
        if (large == Large::Go)
            m_want = body - m_pos + qsizetype(length);
        return {};
    }
    o.kind = Outcome::Request;
    o.close = close;
    o.payload = take(body, qsizetype(length));
    return o;
}

} // namespace server
