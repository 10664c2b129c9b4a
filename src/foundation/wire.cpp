#include "wire.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QtEndian>

namespace wire {

QByteArray frame(const QByteArray &payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    return out + payload;
}

FrameReader::Status FrameReader::next(QByteArray *payload)
{
    if (m_buffer.size() < 4)
        return NeedMore;
    const quint32 size = qFromBigEndian<quint32>(m_buffer.constData());
    if (qint64(size) > kMaxFrame)
        return TooLarge;
    if (m_buffer.size() < 4 + qint64(size))
        return NeedMore;
    *payload = m_buffer.mid(4, size);
    m_buffer.remove(0, 4 + qsizetype(size));
    return Frame;
}

qint64 FrameReader::announced() const
{
    return m_buffer.size() < 4 ? -1 : qint64(qFromBigEndian<quint32>(m_buffer.constData()));
}

namespace {

bool parseMap(const QByteArray &bytes, QCborMap *map, const char *what, QString *error)
{
    QCborParserError pe;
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
    if (!r.isMap() || !r.enterContainer())
        return r.lastError() == QCborError::EndOfFile ? KeyPrefix::NeedMore : KeyPrefix::NotFirst;
    // Keys and values of the first entry are short text; a longer one is not a key.
    const auto text = [&r, &start](QString *out) {
        if (!r.isString())
            return r.lastError() == QCborError::EndOfFile ? KeyPrefix::NeedMore : KeyPrefix::NotFirst;
        QCborStreamReader::StringResult<QString> chunk = r.readString();
        for (; chunk.status == QCborStreamReader::Ok; chunk = r.readString())
            *out += chunk.data;
        if (chunk.status != QCborStreamReader::EndOfString)
            return start.size() >= kKeyPrefixBytes ? KeyPrefix::NotFirst : KeyPrefix::NeedMore;
        return KeyPrefix::Key;
    };
    QString name;
    KeyPrefix k = text(&name);
    if (k != KeyPrefix::Key)
        return k;
    if (name != QLatin1String("key"))
        return KeyPrefix::NotFirst;
    return text(key);
}

bool decodeRequest(const QByteArray &bytes, Request *request, QString *error)
{
    QCborMap m;
    if (!parseMap(bytes, &m, "request", error))
        return false;
    const QCborValue method = m.value(QLatin1String("method"));
    const QCborValue args = m.value(QLatin1String("args"));
    if (!method.isString() || !args.isArray()) {
        *error = QStringLiteral("Malformed request: a method name and an argument list are required");
        return false;
    }
    request->server = m.value(QLatin1String("server")).toString();
    request->method = method.toString();
    request->args = args.toArray();
    request->key = m.value(QLatin1String("key")).toString();
    return true;
}

QByteArray encodeReply(const Reply &reply)
{
    QCborMap m;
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
        if (reply->error.isEmpty())
            reply->error = QStringLiteral("The application server reported an unnamed failure");
        return true;
    }
    reply->result = m.value(QLatin1String("result"));
    reply->args = m.value(QLatin1String("args")).toArray();
    return true;
}

} // namespace wire
