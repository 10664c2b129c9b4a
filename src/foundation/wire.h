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

struct Reply {
    QString error;
    QCborValue result;
    QCborArray args;  // arguments after the call (by-reference ones may have changed)
};
QByteArray encodeReply(const Reply &reply);
bool decodeReply(const QByteArray &bytes, Reply *reply, QString *error);

} // namespace wire
