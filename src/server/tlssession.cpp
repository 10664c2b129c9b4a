/*
 * Wraps OpenSSL for the server. TlsContext::load builds one server context from a PEM certificate
 * chain and key, and records the certificate's SHA-256 fingerprint. Each TlsSession runs the
 * handshake and record layer over two memory BIOs: ciphertext goes into receive(), which drives
 * the handshake and then drains every readable record into plaintext; send() encrypts into the
 * output BIO; takeOutput() empties that BIO for the caller to write. The first OpenSSL failure
 * stays in m_error, and every later receive or send returns false.
 */
#include "tlssession.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace server {

namespace {

// Takes the oldest entry of this thread's OpenSSL error queue and clears the rest, so a later
// failure never reports a stale one; an empty queue gives a generic message.
QString openSslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unknown TLS error");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

std::shared_ptr<TlsContext> TlsContext::load(const QString &certFile, const QString &keyFile, QString *error)
{
    std::shared_ptr<TlsContext> context(new TlsContext);
    // The TlsContext exists before the checks below, so its destructor frees m_ctx on each failing
    // return after this one.
    context->m_ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX *ctx = context->m_ctx;
    if (!ctx) {
        *error = openSslError();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // No session tickets: a kept connection then carries nothing between calls, which
    // is how a client tells a live connection from a dropped one.
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    // An idle connection holds no record buffers (there may be tens of thousands).
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    const QByteArray cert = certFile.toLocal8Bit();
    const QByteArray key = keyFile.toLocal8Bit();
    // Checked in order, stopping at the first failure: the chain file, the key file, then whether
    // the key matches the certificate.
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1
        || SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(ctx) != 1) {
        *error = QStringLiteral("Cannot use the TLS certificate %1 with the key %2: %3")
                     .arg(certFile, keyFile, openSslError());
        return nullptr;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(SSL_CTX_get0_certificate(ctx), EVP_sha256(), digest, &length) != 1) {
        *error = openSslError();
        return nullptr;
    }
    // The raw digest becomes upper-case hex: 32 SHA-256 bytes give 64 characters.
    context->m_fingerprint = QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex().toUpper();
    return context;
}

TlsContext::~TlsContext() { SSL_CTX_free(m_ctx); }

TlsSession::TlsSession(std::shared_ptr<TlsContext> context) : m_context(std::move(context))
{
    // SSL_set_bio hands both memory BIOs to m_ssl, so SSL_free in the destructor releases all
    // three; accept state makes this the server side.
    m_ssl = SSL_new(m_context->handle());
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_accept_state(m_ssl);
}

TlsSession::~TlsSession() { SSL_free(m_ssl); }

// Keeps only the first error and returns false, so callers can end with return fail().
bool TlsSession::fail()
{
    if (m_error.isEmpty())
        m_error = openSslError();
    return false;
}

bool TlsSession::receive(const char *data, qsizetype size, QByteArray *plain)
{
    if (!m_error.isEmpty())
        return false;
    // BIO_write takes an int length, so the input is fed in pieces of at most 1 << 30 bytes.
    while (size > 0) {
        const int written = BIO_write(m_in, data, int(std::min<qsizetype>(size, 1 << 30)));
        if (written <= 0)
            return fail();
        data += written;
        size -= written;
    }
    // WANT_READ or WANT_WRITE means the handshake needs more bytes from the peer; any reply it
    // made waits in m_out, and the call succeeds with no plaintext.
    if (!m_established) {
        const int r = SSL_do_handshake(m_ssl);
        if (r != 1) {
            const int why = SSL_get_error(m_ssl, r);
            return why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE ? true : fail();
        }
        m_established = true;
    }
    char buffer[16 * 1024];
    // Reads until OpenSSL wants more input, so every complete record already buffered comes out
    // now: 40 KiB arrives as 16, 16 and 8 KiB.
    for (;;) {
        const int n = SSL_read(m_ssl, buffer, sizeof buffer);
        if (n > 0) {
            plain->append(buffer, n);
            continue;
        }
        const int why = SSL_get_error(m_ssl, n);
        if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE)
            return true;
        if (why == SSL_ERROR_ZERO_RETURN) // the peer said goodbye: no more data
            return true;
        return fail();
    }
}

bool TlsSession::send(const QByteArray &plain)
{
    if (!m_established || !m_error.isEmpty()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("TLS data to send before the handshake ended");
        return false;
    }
    qsizetype done = 0;
    // Without partial writes enabled on the context, each SSL_write encrypts its whole piece into
    // m_out or fails.
    while (done < plain.size()) {
        const int n =
            SSL_write(m_ssl, plain.constData() + done, int(std::min<qsizetype>(plain.size() - done, 1 << 30)));
        if (n <= 0)
            return fail();
        done += n;
    }
    return true;
}

QByteArray TlsSession::takeOutput()
{
    QByteArray out;
    const size_t pending = BIO_ctrl_pending(m_out);
    if (pending == 0)
        return out;
    out.resize(qsizetype(pending));
    const int n = BIO_read(m_out, out.data(), int(pending));
    // A failed read leaves an empty array rather than a negative size.
    out.resize(n > 0 ? n : 0);
    return out;
}

} // namespace server
