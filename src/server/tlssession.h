#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace server {

// The server's certificate and key, loaded once and shared by every TLS connection.
class TlsContext {
public:
    // Null with *error when the files cannot be read or do not belong together.
    static std::shared_ptr<TlsContext> load(const QString &certFile, const QString &keyFile, QString *error);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    // SHA-256 of the certificate, upper-case hex: what clients pin in MidSys.ini.
    const QByteArray &fingerprint() const { return m_fingerprint; }
    SSL_CTX *handle() const { return m_ctx; }

private:
    TlsContext() = default;
    SSL_CTX *m_ctx = nullptr;
    QByteArray m_fingerprint;
};

// One connection's TLS, worked through memory buffers so that it fits any socket
// loop: what arrives goes in through receive(), what must be written comes out of
// takeOutput(). Not thread-safe; it lives with its connection.
class TlsSession {
public:
    explicit TlsSession(std::shared_ptr<TlsContext> context);
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    // Ciphertext from the peer; the plaintext it completes is appended to *plain.
    // False when the peer broke the protocol (the connection must close after the
    // output, which may hold an alert, is written).
    bool receive(const char *data, qsizetype size, QByteArray *plain);
    bool receive(const QByteArray &bytes, QByteArray *plain) { return receive(bytes.constData(), bytes.size(), plain); }
    // Plaintext to send (after the handshake); its records join the output.
    bool send(const QByteArray &plain);
    // Everything waiting to be written to the socket, taken.
    QByteArray takeOutput();
    bool established() const { return m_established; }
    QString error() const { return m_error; }

    // The first byte of a TLS connection (a handshake record).
    static bool looksLikeTls(char firstByte) { return firstByte == 0x16; }

private:
    bool fail();

    std::shared_ptr<TlsContext> m_context;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;  // owned by m_ssl
    BIO *m_out = nullptr; // owned by m_ssl
    bool m_established = false;
    QString m_error;
};

} // namespace server
