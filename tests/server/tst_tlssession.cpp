/*
 * Tests TlsSession, the server's TLS layer that works on byte buffers instead of sockets, and
 * TlsContext, which loads a certificate and key. SessionEcho drives one session per accepted Qt
 * socket: received bytes go into receive, the plaintext into a FrameReader, each whole frame is
 * answered through send, and takeOutput gives the bytes to write back. A Stage runs that server on
 * a ServerThread so that the blocking client of the programs can talk to it from the test thread.
 * The cases check that bad certificate and key pairs are refused, that calls round-trip on one
 * kept connection, and that input that is not TLS fails the session.
 */
#include "server/tlssession.h"

#include "tlssupport.h"

#include "foundation/remoteclient.h"
#include "foundation/wire.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace server;

namespace {

// A stand-in server that speaks TLS through TlsSession on plain Qt sockets and answers
// every frame with the request's first argument: the client of the programs on one
// side, the session as any server loop drives it on the other.
class SessionEcho : public QTcpServer {
public:
    explicit SessionEcho(std::shared_ptr<TlsContext> context) : m_context(std::move(context)) {}
    // Counts connections whose session failed; atomic because the server thread raises it and the
    // test thread reads it.
    std::atomic<int> failures{0};

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        // The session and reader are held by shared_ptr in the lambda, so they live as long as the
        // socket's connection does.
        auto session = std::make_shared<TlsSession>(m_context);
        auto reader = std::make_shared<wire::FrameReader>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, session, reader] {
            QByteArray plain;
            // receive may yield no plain bytes, as during the handshake, and still leave output to
            // write.
            const bool ok = session->receive(socket->readAll(), &plain);
            reader->append(plain);
            QByteArray payload;
            // A frame may span several reads; the reader keeps partial bytes until next gives a
            // whole Frame.
            while (ok && reader->next(&payload) == wire::FrameReader::Frame) {
                session->send(echoFrame(payload));
            }
            // Written even on failure, so whatever the session queued reaches the client before
            // the close.
            socket->write(session->takeOutput());
            if (!ok) {
                ++failures;
                socket->disconnectFromHost();
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    std::shared_ptr<TlsContext> m_context;
};

struct Stage {
    ServerThread thread;
    SessionEcho *echo;
    quint16 port;
    explicit Stage(std::shared_ptr<TlsContext> context)
    {
        // The echo server is made through the thread's add, and its port is read back from it.
        echo = thread.add(std::make_unique<SessionEcho>(std::move(context)));
        port = echo->serverPort();
    }
};

} // namespace

class TestTlsSession : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir, m_other;
    QString m_fingerprint;
    std::shared_ptr<TlsContext> m_context;

private slots:
    void initTestCase()
    {
        m_fingerprint = makeServerCertificate(m_dir.path());
        QCOMPARE(m_fingerprint.size(), 64);
        // A second certificate in m_other supplies a key that does not belong to the first.
        QVERIFY(!makeServerCertificate(m_other.path()).isEmpty());
        QString error;
        m_context = TlsContext::load(m_dir.filePath(QStringLiteral("server.crt")),
                                     m_dir.filePath(QStringLiteral("server.key")), &error);
        QVERIFY2(m_context, qPrintable(error));
        // The loaded context must report the same fingerprint that makeServerCertificate returned.
        QCOMPARE(QString::fromLatin1(m_context->fingerprint()), m_fingerprint);
    }

    void loadRefused_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::newRow("no certificate") << QStringLiteral("missing.crt") << QStringLiteral("server.key");
        QTest::newRow("no key") << QStringLiteral("server.crt") << QStringLiteral("missing.key");
        QTest::newRow("key of another certificate")
            << QStringLiteral("server.crt") << QStringLiteral("other:server.key");
        QTest::newRow("key given as certificate") << QStringLiteral("server.key") << QStringLiteral("server.key");
    }
    void loadRefused()
    {
        QFETCH(QString, cert);
        QFETCH(QString, key);
        // Names with the 6-character other: prefix come from the second folder, so
        // other:server.key becomes server.key in m_other.
        const auto path = [this](const QString &name) {
            return name.startsWith(QLatin1String("other:")) ? m_other.filePath(name.mid(6)) : m_dir.filePath(name);
        };
        QString error;
        QVERIFY(!TlsContext::load(path(cert), path(key), &error));
        QVERIFY2(error.contains(QStringLiteral("Cannot use the TLS certificate")), qPrintable(error));
    }

    // The programs' client against the session: small and large calls on one kept
    // connection (a large one spans many records in both directions).
    void clientRoundTrips()
    {
        Stage stage(m_context);
        foundation::SocketRemoteConnection c(foundation::RemoteConnection::Socket, QStringLiteral("Brennic.Queue"),
                                             QStringLiteral("k"));
        c.setPinnedFingerprint(m_fingerprint);
        c.setAddress(QStringLiteral("127.0.0.1:%1").arg(stage.port));
        // 300000 characters make the large case span many records; the last text checks that
        // non-ASCII characters survive.
        const QStringList texts{QStringLiteral("select 1"), QString(300000, QLatin1Char('x')), QStringLiteral("号码")};
        for (const QString &text : texts) {
            // Connecting and disconnecting each round, yet connectionsMade ends at 1, shows that
            // the link is kept between calls.
            const QString error = c.setConnected(true);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCborArray args{text};
            const foundation::RemoteReply r = c.call(QStringLiteral("ExecSql"), args);
            QVERIFY2(r.ok(), qPrintable(r.error));
            QCOMPARE(r.result.toString(), text);
            c.setConnected(false);
        }
        QCOMPARE(c.connectionsMade(), 1);
        QCOMPARE(stage.echo->failures.load(), 0);
    }

    // What is not TLS is told apart on its first byte, and a broken stream fails the
    // session instead of being taken as data.
    void notTls()
    {
        // 0x16 is the TLS handshake record type.
        QVERIFY(TlsSession::looksLikeTls(0x16));
        QVERIFY(!TlsSession::looksLikeTls(0x00)); // a frame's length
        QVERIFY(!TlsSession::looksLikeTls('P'));  // "POST"
        TlsSession session(m_context);
        QByteArray plain;
        // A record header that announces a handshake whose body is not one: receive must fail,
        // give no plaintext and set an error.
        QVERIFY(!session.receive(QByteArray("\x16\x03\x01\x00\x05hello-not-a-handshake", 26), &plain));
        QVERIFY(plain.isEmpty());
        QVERIFY(!session.error().isEmpty());
        // Once the session has failed, send refuses more data.
        QVERIFY(!session.send("late"));
    }
};

QTEST_GUILESS_MAIN(TestTlsSession)
#include "tst_tlssession.moc"
