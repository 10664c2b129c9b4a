#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace server {

// The bytes of one client connection turned into requests: length-prefixed CBOR frames
// or HTTP POSTs with keep-alive. Holds bytes only while a request is in progress, so an
// idle connection costs no buffer. Knows nothing of sockets: the connection feeds what
// it read and acts on each outcome.
class RequestParser {
public:
    // A request over this size is read only once its key passed (on this connection
    // before, or at the request's start): a sender without the key makes the server
    // hold no more than this.
    static constexpr qint64 kSmallRequest = 64 * 1024;
    static constexpr qsizetype kMaxHeader = 16 * 1024;

    struct Outcome {
        enum Kind { NeedMore, Request, Refuse } kind = NeedMore;
        QByteArray payload; // Request: the CBOR body
        bool close = false; // Request: HTTP asked to close after the answer
        // Refuse: the answer in the connection's own framing, after which it closes;
        // why, for the log; wrongKey: the sender is slowed down like a wrong key's.
        QByteArray answer;
        QString reason;
        bool wrongKey = false;
    };
    // Whether a key is one the server knows; empty when no key is required.
    using KeyCheck = std::function<bool(const QString &key)>;

    RequestParser(bool http, KeyCheck knowsKey) : m_http(http), m_knowsKey(std::move(knowsKey)) {}

    void append(const char *data, qsizetype size) { m_buffer.append(data, size); }
    // The next request, or what is wrong. After Refuse the stream cannot be trusted:
    // nothing more is to be read.
    Outcome next();
    // A call with a known key was served: large requests on this connection go through.
    void keyPassed() { m_keyPassed = true; }
    bool hasKeyPassed() const { return m_keyPassed; }

    // A request has begun (some of its bytes are in).
    bool inProgress() const { return m_buffer.size() > m_pos; }
    // An HTTP request whose header is not complete yet (it has the shorter deadline).
    bool headerPending() const { return m_http && inProgress() && !m_awaitingBody; }
    qsizetype buffered() const { return m_buffer.size() - m_pos; }
    qsizetype capacity() const { return m_buffer.capacity(); }
    bool http() const { return m_http; }

    static QByteArray httpResponse(int status, const QByteArray &body, bool close);
    static QByteArray errorReply(const QString &error);
    // An error answer in the transport's framing (HTTP: with this status, closing).
    QByteArray errorAnswer(const QString &error, int httpStatus = 400) const;

private:
    enum class Large { Go, Wait, Refused };
    Large checkLarge(qint64 length, qsizetype start, Outcome *refusal);
    Outcome nextFrame();
    Outcome nextHttp();
    bool badFraming(const QList<QByteArray> &lines, qint64 *length, bool *close, Outcome *refusal) const;
    Outcome refuse(const QString &reason, const QString &error, int httpStatus = 400) const;
    QByteArray take(qsizetype from, qsizetype size);
    void compact();

    bool m_http;
    KeyCheck m_knowsKey;
    QByteArray m_buffer;
    qsizetype m_pos = 0;  // where the next request starts in m_buffer
    qsizetype m_want = 0; // the size of the request in progress, once known and allowed
    qsizetype m_headerScanned = 0; // bytes after m_pos searched for the header's end in vain
    bool m_awaitingBody = false;
    bool m_keyPassed = false;
};

} // namespace server
