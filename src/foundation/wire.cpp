/*
 * Implements the application server's framing and CBOR coding. A frame is a big-endian 32-bit
 * length followed by the payload, and FrameReader collects received bytes and hands out whole
 * frames in order. Requests are decoded by streaming over the map, so only the known names are
 * kept, while replies go through a full QCborValue tree. keyPrefix reads the key from the first
 * bytes of a request before the whole frame has arrived. This relies on encodeRequest inserting
 * the key ahead of the other entries.
 */
#include "wire.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QtEndian>

namespace wire {

QByteArray frame(const QByteArray &payload)
{
    // The payload size is narrowed to quint32 and written into the 4 uninitialised header bytes;
    // the payload is appended after them.
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    return out + payload;
}

FrameReader::Status FrameReader::next(QByteArray *payload)
{
    if (m_buffer.size() < 4)
        return NeedMore;
    const quint32 size = qFromBigEndian<quint32>(m_buffer.constData());
    // The size is checked before waiting for the payload, so an oversized announcement is refused
    // at once instead of being buffered.
    if (qint64(size) > kMaxFrame)
        return TooLarge;
    if (m_buffer.size() < 4 + qint64(size))
        return NeedMore;
    *payload = m_buffer.mid(4, size);
    // Consumed bytes are removed so the next call starts at the following frame's header; any
    // extra bytes stay buffered.
    m_buffer.remove(0, 4 + qsizetype(size));
    return Frame;
}

qint64 FrameReader::announced() const
{
    // Reads the header without consuming it; the result is -1 while fewer than 4 bytes are
    // buffered.
    return m_buffer.size() < 4 ? -1 : qint64(qFromBigEndian<quint32>(m_buffer.constData()));
}

namespace {

bool parseMap(const QByteArray &bytes, QCborMap *map, const char *what, QString *error)
{
    QCborParserError pe;
    // Fails with a message naming `what` on any CBOR error, or when the top-level value is not a
    // map.
    const QCborValue v = QCborValue::fromCbor(bytes, &pe);
    if (pe.error != QCborError::NoError) {
        *error = QStringLiteral("Malformed %1: %2").arg(QLatin1String(what), pe.errorString());
        return false;
    }
    if (!v.isMap()) {
        *error = QStringLiteral("Malformed %1: not a map").arg(QLatin1String(what));
        return false;
    }
    *map = v.toMap();
    return true;
}

} // namespace

QByteArray encodeRequest(const Request &request)
{
    QCborMap m;
    // The key is inserted first so keyPrefix finds it as the map's first entry; it is omitted when
    // empty.
    if (!request.key.isEmpty())
        m.insert(QLatin1String("key"), request.key);
    m.insert(QLatin1String("server"), request.server);
    m.insert(QLatin1String("method"), request.method);
    m.insert(QLatin1String("args"), request.args);
    return QCborValue(m).toCbor();
}

KeyPrefix keyPrefix(const QByteArray &start, QString *key)
{
    QCborStreamReader r(start);
    // A truncated start reports EndOfFile, meaning more bytes may complete the map. Any other
    // failure means the bytes do not begin with a map.
    if (!r.isMap() || !r.enterContainer())
        return r.lastError() == QCborError::EndOfFile ? KeyPrefix::NeedMore : KeyPrefix::NotFirst;
    // Keys and values of the first entry are short text; a longer one is not a key.
    const auto text = [&r, &start](QString *out) {
        if (!r.isString())
            return r.lastError() == QCborError::EndOfFile ? KeyPrefix::NeedMore : KeyPrefix::NotFirst;
        QCborStreamReader::StringResult<QString> chunk = r.readString();
        for (; chunk.status == QCborStreamReader::Ok; chunk = r.readString())
            *out += chunk.data;
        // A string cut off by the buffer's end counts as NeedMore only while fewer than
        // kKeyPrefixBytes are in; past that it is too long to be a key.
        if (chunk.status != QCborStreamReader::EndOfString)
            return start.size() >= kKeyPrefixBytes ? KeyPrefix::NotFirst : KeyPrefix::NeedMore;
        return KeyPrefix::Key;
    };
    QString name;
    KeyPrefix k = text(&name);
    if (k != KeyPrefix::Key)
        return k;
    // A request whose first entry is "server" gives NotFirst, even if a key follows later.
    if (name != QLatin1String("key"))
        return KeyPrefix::NotFirst;
    // The key's value goes through the same text check, so a non-text value yields NotFirst.
    return text(key);
}

namespace {

// A text item read whole (a long one comes in chunks).
bool readText(QCborStreamReader &r, QString *out)
{
    out->clear();
    QCborStreamReader::StringResult<QString> chunk = r.readString();
    for (; chunk.status == QCborStreamReader::Ok; chunk = r.readString())
        *out += chunk.data;
    return chunk.status == QCborStreamReader::EndOfString;
}

} // namespace

bool decodeRequest(const QByteArray &bytes, Request *request, QString *error)
{
    // Read as a stream: every call passes here, and building a tree of values for a
    // map of four entries cost as much as translating the statement.
    QCborStreamReader r(bytes);
    const auto malformed = [error](const QString &why) {
        *error = QStringLiteral("Malformed request: %1").arg(why);
        return false;
    };
    if (r.lastError() != QCborError::NoError)
        return malformed(r.lastError().toString());
    if (!r.isMap())
        return malformed(QStringLiteral("not a map"));
    if (!r.enterContainer())
        return malformed(r.lastError().toString());
    Request out;
    bool haveMethod = false, haveArgs = false, seenKey = false, seenServer = false;
    // Entries are read until the map ends or a read fails. A break on broken text leaves the error
    // for the check after the loop.
    while (r.lastError() == QCborError::NoError && r.hasNext()) {
        QString name;
        if (r.isString()) {
            if (!readText(r, &name))
                break;
        } else {
            // A non-text key is skipped whole and leaves name empty, so no field matches and its
            // value is skipped below.
            QCborValue::fromCbor(r); // a key of another type names nothing we read
        }
        // As a map would answer: the first entry of a name counts.
        QString *text = nullptr;
        bool *seen = nullptr;
        // Each field takes only its first occurrence. A later duplicate falls through, and its
        // value is read and dropped.
        if (name == QLatin1String("method") && !haveMethod) {
            text = &out.method;
            seen = &haveMethod;
        } else if (name == QLatin1String("server") && !seenServer) {
            text = &out.server;
            seen = &seenServer;
        } else if (name == QLatin1String("key") && !seenKey) {
            text = &out.key;
            seen = &seenKey;
        }
        // A text value is read straight into its field, and continue skips the generic value read
        // below.
        if (text && r.isString()) {
            if (!readText(r, text))
                break;
            *seen = true;
            continue;
        }
        const QCborValue value = QCborValue::fromCbor(r);
        // The named field's value was not text here. For server or key it is dropped and marked
        // seen, but a non-text method rejects the request.
        if (seen) {
            *seen = true;
            if (seen == &haveMethod)
                return malformed(QStringLiteral("a method name and an argument list are required"));
        } else if (name == QLatin1String("args") && !haveArgs) {
            // Only the first args entry counts, and it must be an array.
            haveArgs = true;
            if (!value.isArray())
                return malformed(QStringLiteral("a method name and an argument list are required"));
            out.args = value.toArray();
        }
    }
    if (r.lastError() != QCborError::NoError)
        return malformed(r.lastError().toString());
    // Server and key may be absent; they then stay empty in the decoded request.
    if (!haveMethod || !haveArgs)
        return malformed(QStringLiteral("a method name and an argument list are required"));
    *request = std::move(out);
    return true;
}

QByteArray encodeReply(const Reply &reply)
{
    QCborMap m;
    // An error reply carries neither result nor args.
    if (!reply.error.isEmpty()) {
        m.insert(QLatin1String("error"), reply.error);
    } else {
        m.insert(QLatin1String("result"), reply.result);
        m.insert(QLatin1String("args"), reply.args);
    }
    return QCborValue(m).toCbor();
}

bool decodeReply(const QByteArray &bytes, Reply *reply, QString *error)
{
    QCborMap m;
    if (!parseMap(bytes, &m, "reply", error))
        return false;
    if (m.contains(QLatin1String("error"))) {
        reply->error = m.value(QLatin1String("error")).toString();
        // An error entry that is empty or not text still signals failure, with a generic message.
        if (reply->error.isEmpty())
            reply->error = QStringLiteral("The application server reported an unnamed failure");
        return true;
    }
    // Missing entries give an undefined result and an empty args array.
    reply->result = m.value(QLatin1String("result"));
    reply->args = m.value(QLatin1String("args")).toArray();
    return true;
}

} // namespace wire
