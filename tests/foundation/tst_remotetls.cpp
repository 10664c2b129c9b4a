/*
 * Tests the socket remote client's TLS path against an in-process TLS echo server that sits behind
 * a capture relay, which records every byte the client sends. initTestCase creates a certificate
 * and key once. Each test builds a Stage, whose thread hosts the echo and the relay, and points
 * the client at the relay's port. The tests cover how pinned fingerprints are parsed, which
 * connections are refused before any socket opens, and that with TLS the capture holds neither the
 * connection key nor the statement text while plain loopback exposes both. A certificate that does
 * not match the pin is rejected.
 */
#include "foundation/remoteclient.h"
#include "foundation/wire.h"

#include "server/tlssupport.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace foundation;

namespace {

// A stand-in server that answers every frame with the request's first argument, over
// TLS with a certificate made for the test; a capture relay stands in front of it.
class TlsEcho : public QTcpServer {
public:
    TlsEcho(QSslCertificate cert, QSslKey key) : m_cert(std::move(cert)), m_key(std::move(key)) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket is a child of the server, and it also deletes itself once the client
        // disconnects.
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        // The certificate and key must be set before startServerEncryption begins the handshake.
        socket->setLocalCertificate(m_cert);
        socket->setPrivateKey(m_key);
        // The reader is shared with the lambda, so it lives as long as the connection's readyRead
        // handler.
        auto reader = std::make_shared<wire::FrameReader>();
        connect(socket, &QSslSocket::readyRead, socket, [socket, reader] {
            reader->append(socket->readAll());
            QByteArray payload;
            // One readyRead can carry several frames or only part of one, so complete frames are
            // drained in a loop and any rest waits in the reader for the next read.
            while (reader->next(&payload) == wire::FrameReader::Frame) {
                socket->write(echoFrame(payload));
            }
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_cert;
    QSslKey m_key;
};

// Holds the echo server and the relay on one server thread. Clients connect to port, which is the
// relay's port, so every byte passes through the capture.
struct Stage {
    ServerThread thread;
    TlsEcho *tls;
    CaptureRelay *relay;
    quint16 port;
    Stage(const QSslCertificate &cert, const QSslKey &key)
    {
        // The relay is built from the echo server's port, so the echo server must be added first.
        tls = thread.add(std::make_unique<TlsEcho>(cert, key));
        relay = thread.add(std::make_unique<CaptureRelay>(tls->serverPort()));
        port = relay->serverPort();
    }
};

} // namespace

class TestRemoteTls : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QSslCertificate m_cert;
    QSslKey m_key;
    QString m_fingerprint;

private slots:
    void initTestCase()
    {
        QVERIFY(QSslSocket::supportsSsl());
        // Writes server.crt and server.key into the temporary directory and returns the
        // fingerprint text that the later tests pin.
        m_fingerprint = makeServerCertificate(m_dir.path());
        QVERIFY(!m_fingerprint.isEmpty());
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("server.crt")));
        QCOMPARE(certs.size(), 1);
        m_cert = certs.first();
        QFile keyFile(m_dir.filePath(QStringLiteral("server.key")));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        // The key file is read as an elliptic-curve key; a null key here would fail every TLS
        // test.
        m_key = QSslKey(&keyFile, QSsl::Ec);
        QVERIFY(!m_key.isNull());
        // What the script prints is what a client pins.
        QCOMPARE(SocketRemoteConnection::normalFingerprint(m_fingerprint),
                 m_cert.digest(QCryptographicHash::Sha256).toHex().toUpper());
    }

    void fingerprintText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // A SHA-256 digest is 32 bytes, so 64 hex characters. Each valid row spells 32 byte pairs
        // in a different way: plain, with colons, with a prefix, or in lowercase.
        const QString hex = QStringLiteral("ab").repeated(32);
        QTest::newRow("plain hex") << hex << true;
        QTest::newRow("openssl output") << QStringLiteral("sha256 Fingerprint=AB:") + QStringLiteral("AB:").repeated(30)
                                               + QStringLiteral("AB")
                                        << true;
        QTest::newRow("colons") << QStringLiteral("AB:").repeated(31) + QStringLiteral("AB") << true;
        QTest::newRow("sha256= prefix") << QStringLiteral("SHA256=") + hex << true;
        // 62 characters are only 31 bytes, so the text is rejected.
        QTest::newRow("too short") << hex.left(62) << false;
        QTest::newRow("not hex") << QStringLiteral("zz").repeated(32) << false;
    }
    void fingerprintText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(!SocketRemoteConnection::normalFingerprint(text).isEmpty(), valid);
    }

    // Refused before any byte leaves: a plain connection beyond this computer, and a
    // fingerprint that cannot be compared.
    void refusedBeforeConnecting_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("says");
        QTest::newRow("socket, other host") << int(RemoteConnection::Socket) << QStringLiteral("192.0.2.7:18211")
                                            << QString() << QStringLiteral("must be encrypted");
        QTest::newRow("web, other host") << int(RemoteConnection::Web) << QStringLiteral("http://192.0.2.7:18212/")
                                         << QString() << QStringLiteral("must be encrypted");
        QTest::newRow("dcom, named host") << int(RemoteConnection::Dcom) << QStringLiteral("hall-server") << QString()
                                          << QStringLiteral("must be encrypted");
        QTest::newRow("bad fingerprint") << int(RemoteConnection::Socket) << QStringLiteral("127.0.0.1:1")
                                         << QStringLiteral("12:34") << QStringLiteral("not a SHA-256 fingerprint");
    }
    // setConnected returns an error text, empty on success. connectionsMade staying 0 shows the
    // refusal came before any socket was opened.
    void refusedBeforeConnecting()
    {
        QFETCH(int, kind);
        QFETCH(QString, address);
        QFETCH(QString, fingerprint);
        QFETCH(QString, says);
        SocketRemoteConnection c(RemoteConnection::Kind(kind), QStringLiteral("Brennic.Queue"), QStringLiteral("k"));
        c.setPinnedFingerprint(fingerprint);
        c.setAddress(address);
        const QString error = c.setConnected(true);
        QVERIFY2(error.contains(says), qPrintable(error));
        QCOMPARE(c.connectionsMade(), 0);
    }

    // With the pinned certificate the calls work and neither the key nor a password in a
    // statement is seen on the wire; without TLS (on this computer) both are.
    void captureHoldsNoSecret_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("tls") << true;
        QTest::newRow("plain on loopback") << false;
    }
    void captureHoldsNoSecret()
    {
        QFETCH(bool, tls);
        Stage stage(m_cert, m_key);
        SocketRemoteConnection c(RemoteConnection::Socket, QStringLiteral("Brennic.Queue"),
                                 QStringLiteral("key-4711-secret"));
        c.setAddress(QStringLiteral("127.0.0.1:%1").arg(stage.port));
        const QString statement = QStringLiteral("update Pub_User set PASSSTR='hunter2-pass'");
        if (!tls) {
            // The echo cannot answer a plain frame; the relay sees it all the same.
            c.setTimeouts(2000, 500);
            QVERIFY(c.setConnected(true).isEmpty());
            QCborArray args{statement};
            c.call(QStringLiteral("ExecSql"), args);
            QTRY_VERIFY(stage.relay->captured().contains("key-4711-secret"));
            QVERIFY(stage.relay->captured().contains("hunter2-pass"));
            return;
        }
        c.setPinnedFingerprint(m_fingerprint);
        // Three connect, call and disconnect rounds must reuse one connection, and each must
        // return the statement the echo sends back.
        for (int i = 0; i < 3; ++i) {
            const QString error = c.setConnected(true);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCborArray args{statement};
            const RemoteReply r = c.call(QStringLiteral("ExecSql"), args);
            QVERIFY2(r.ok(), qPrintable(r.error));
            QCOMPARE(r.result.toString(), statement);
            c.setConnected(false);
        }
        QCOMPARE(c.connectionsMade(), 1); // kept across calls, TLS records between them included
        // The capture must hold real traffic, so the absence of the secrets below is not just an
        // empty capture.
        QVERIFY(stage.relay->captured().size() > 200);
        QVERIFY(!stage.relay->captured().contains("key-4711-secret"));
        QVERIFY(!stage.relay->captured().contains("hunter2-pass"));
    }

    void otherCertificateRefused()
    {
        Stage stage(m_cert, m_key);
        SocketRemoteConnection c(RemoteConnection::Socket, QStringLiteral("Brennic.Queue"),
                                 QStringLiteral("key-4711-secret"));
        // 32 bytes of 0xAB cannot match the generated certificate, so the pinned check fails.
        c.setPinnedFingerprint(QStringLiteral("ab").repeated(32));
        c.setAddress(QStringLiteral("127.0.0.1:%1").arg(stage.port));
        const QString error = c.setConnected(true);
        QVERIFY2(error.contains(QStringLiteral("fingerprint")), qPrintable(error));
        QVERIFY(!c.isConnected());
        // The wait gives the relay time to record anything the client might still have sent before
        // the capture is checked.
        QTest::qWait(100);
        QVERIFY(!stage.relay->captured().contains("key-4711-secret"));
    }
};

QTEST_GUILESS_MAIN(TestRemoteTls)
#include "tst_remotetls.moc"
