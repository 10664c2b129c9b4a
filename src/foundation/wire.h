#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QString>

// The application server's wire format, shared by the programs and queue-server.
// A TCP frame is a 4-byte big-endian length followed by that many bytes of CBOR; an
// HTTP call carries the same CBOR as its POST body.
//   request: {"server": "Brennic.Queue", "method": "GetSearchData", "args": [...], "key": "..."}
//   reply:   {"result": value, "args": [...]}  or  {"error": "text"}
namespace wire {

inline constexpr quint16 kDefaultTcpPort = 18211;
inline constexpr quint16 kDefaultHttpPort = 18212;
// Larger than any packet the programs exchange (10,000 tickets are under 1 MB).
inline constexpr qint64 kMaxFrame = 64 * 1024 * 1024;

QByteArray frame(const QByteArray &payload);

// Takes complete frames off the front of a receive buffer.
class FrameReader {
public:
    enum Status { NeedMore, Frame, TooLarge };
    void append(const QByteArray &bytes) { m_buffer += bytes; }
    // On Frame, *payload holds the next frame's bytes. TooLarge: the stream cannot be
    // trusted any more; the connection must close.
    Status next(QByteArray *payload);
    qint64 buffered() const { return m_buffer.size(); }
    // The length the next frame announces (-1 until its 4 bytes are in), and the part
    // of its payload buffered so far.
    qint64 announced() const;
    QByteArray payloadSoFar(int maxBytes) const { return m_buffer.mid(4, maxBytes); }

private:
    QByteArray m_buffer;
};

struct Request {
    QString server;
    QString method;
    QCborArray args;
    QString key;
};
QByteArray encodeRequest(const Request &request);
// False with *error when the bytes are not a request.
bool decodeRequest(const QByteArray &bytes, Request *request, QString *error);

// A request's key is its first entry, so that a server can check it on the first
// bytes of a large request before reading the rest.
inline constexpr int kKeyPrefixBytes = 1024;
enum class KeyPrefix { NeedMore, Key, NotFirst };
// Reads the key from the start of a request's bytes.
KeyPrefix keyPrefix(const QByteArray &start, QString *key);

struct Reply {
    QString error;
    QCborValue result;
    QCborArray args; // arguments after the call (by-reference ones may have changed)
};
QByteArray encodeReply(const Reply &reply);
bool decodeReply(const QByteArray &bytes, Reply *reply, QString *error);

} // namespace wire
