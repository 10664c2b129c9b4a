/*
 * Checks the server's TLS side against a server process started with an access key and a test
 * certificate, whose fingerprint must show in its log. Calls go through a CaptureRelay run on a
 * ServerThread, which stands between client and server and records the bytes, so a test can look
 * for the key and a password in what crossed. One test pins a wrong fingerprint and expects a
 * refusal. Others start servers that listen on all addresses, to show that a plain request from a
 * non-loopback address is refused in its own framing while a TLS client from there is served when
 * a certificate is loaded.
 */
#include "serverclient.h"
#include "serverprocess.h"
#include "tlssupport.h"

#include "foundation/wire.h"

#include "database/sqlquote.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QtTest>

using foundation::RemoteConnection;

namespace {

const QString kKey = QStringLiteral("key-4711-secret");
const QString kPassword = QStringLiteral("hunter2-pass");

// An address of this computer that is not loopback: a peer "beyond this computer" as
// the server sees it. Empty when the machine has none.
QString outsideAddress()
{
    // Only IPv4 addresses are considered, and the first non-loopback one found is returned.
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return {};
}

} // namespace

class TestServerTls : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_folder, m_fingerprint;
    ServerProcess m_server;

    // Paths in the tls folder where initTestCase had makeServerCertificate write its files, so
    // every server here uses the same certificate and fingerprint.
    QStringList tlsArgs() const
    {
        return {QStringLiteral("--tls-cert"), m_dir.filePath(QStringLiteral("tls/server.crt")),
                QStringLiteral("--tls-key"), m_dir.filePath(QStringLiteral("tls/server.key"))};
    }

private slots:
    void initTestCase()
    {
        m_folder = makeDemoFolder(m_dir, QStringLiteral("data"));
        m_fingerprint = makeServerCertificate(m_dir.filePath(QStringLiteral("tls")));
        // 64 characters, the same length as the wrong fingerprint built from 32 repeats of AB
        // below.
        QCOMPARE(m_fingerprint.size(), 64);
        QVERIFY2(
            m_server.start(QStringList{QStringLiteral("--database"), m_folder, QStringLiteral("--access-key"), kKey}
                           + tlsArgs()),
            qPrintable(m_server.log));
        QVERIFY2(m_server.log.contains(QStringLiteral("Fingerprint=") + m_fingerprint), qPrintable(m_server.log));
    }

    // Through a capture: the programs' calls over TLS work on a kept connection, and
    // neither the key nor a password in a statement crosses in clear. Plain on this
    // computer is still served (and shows what the capture would hold).
    void callsEncrypted_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("tls");
        QTest::newRow("socket, TLS") << QStringLiteral("1") << true;
        QTest::newRow("web, TLS") << QStringLiteral("2") << true;
        QTest::newRow("socket, plain on loopback") << QStringLiteral("1") << false;
    }
    void callsEncrypted()
    {
        QFETCH(QString, type);
        QFETCH(bool, tls);
        ServerThread thread;
        // Type 2 is the web client and is addressed by an https URL; the others use host:port.
        const bool web = type == QLatin1String("2");
        CaptureRelay *relay = thread.add(std::make_unique<CaptureRelay>(web ? m_server.httpPort : m_server.tcpPort));
        const QString address = web ? QStringLiteral("https://127.0.0.1:%1/").arg(relay->serverPort())
                                    : QStringLiteral("127.0.0.1:%1").arg(relay->serverPort());
        Client client(type, address, kKey);
        if (tls)
            client.connection().setPinnedFingerprint(m_fingerprint);
        // sqlText puts the password into the statement; the where clause names no user, so the
        // update changes no row but still carries the password across.
        const QString statement = database::sqlText(
            QStringLiteral("update Pub_User set PASSSTR=%1 where UserCode='no such user'"), kPassword);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(client.gateway->ExecSql(statement), qPrintable(client.gateway->lastError()));
            const auto stores = client.gateway->SqlScalar(QStringLiteral("select count(*) from Locate"));
            QVERIFY2(stores.ok(), qPrintable(stores.error));
            QCOMPARE(stores.value, QStringLiteral("1"));
        }
        // Three rounds of two calls each, six calls in all, on one connection.
        QCOMPARE(client.connection().connectionsMade(), 1);
        // QTRY polls until the relay, running on its own thread, has recorded more than 100 bytes.
        QTRY_VERIFY(relay->captured().size() > 100);
        // In the plain row the key and password must appear in the capture; under TLS neither may.
        QCOMPARE(relay->captured().contains(kKey.toUtf8()), !tls);
        QCOMPARE(relay->captured().contains(kPassword.toUtf8()), !tls);
    }

    void wrongFingerprintRefused()
    {
        Client client(QStringLiteral("1"), m_server.tcpAddress(), kKey);
        // 64 characters of AB, the right length but not the server's fingerprint, so connecting
        // must fail with a message that names the fingerprint.
        client.connection().setPinnedFingerprint(QStringLiteral("AB").repeated(32));
        const QString error = client.connection().setConnected(true);
        QVERIFY2(error.contains(QStringLiteral("fingerprint")), qPrintable(error));
    }

    // From beyond this computer only TLS is served, certificate or not; a plain request
    // is told why in its own framing.
    void plainRefusedFromOutside_data()
    {
        QTest::addColumn<bool>("withCertificate");
        QTest::newRow("server with a certificate") << true;
        QTest::newRow("server without one") << false;
    }
    void plainRefusedFromOutside()
    {
        QFETCH(bool, withCertificate);
        const QString outside = outsideAddress();
        if (outside.isEmpty())
            QSKIP("this machine has no address besides loopback");
        ServerProcess server;
        QVERIFY2(server.start(QStringList{QStringLiteral("--database"), m_folder, QStringLiteral("--access-key"), kKey,
                                          QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")}
                              + (withCertificate ? tlsArgs() : QStringList())),
                 qPrintable(server.log));
        QTcpSocket raw;
        raw.connectToHost(outside, server.tcpPort);
        QVERIFY(raw.waitForConnected(5000));
        QCborArray args{QStringLiteral("select 1")};
        raw.write(wire::frame(
            wire::encodeRequest({QStringLiteral("Brennic.Queue"), QStringLiteral("getSqlValueField"), args, kKey})));
        wire::FrameReader reader;
        QByteArray payload;
        // Feeds each read into the FrameReader until a whole reply frame is there, and fails if 5
        // s pass with no data.
        while (reader.next(&payload) != wire::FrameReader::Frame) {
            QVERIFY(raw.waitForReadyRead(5000));
            reader.append(raw.readAll());
        }
        wire::Reply reply;
        QString error;
        QVERIFY(wire::decodeReply(payload, &reply, &error));
        QVERIFY2(reply.error.contains(QStringLiteral("beyond this computer")), qPrintable(reply.error));

        // Only a server with a certificate can serve the same outside address, over TLS pinned to
        // the test fingerprint.
        if (withCertificate) {
            Client client(QStringLiteral("1"), QStringLiteral("%1:%2").arg(outside).arg(server.tcpPort), kKey);
            client.connection().setPinnedFingerprint(m_fingerprint);
            const auto stores = client.gateway->SqlScalar(QStringLiteral("select count(*) from Locate"));
            QVERIFY2(stores.ok(), qPrintable(stores.error));
            QCOMPARE(stores.value, QStringLiteral("1"));
        }
    }
};

QTEST_GUILESS_MAIN(TestServerTls)
#include "tst_servertls.moc"
