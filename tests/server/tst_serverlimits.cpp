/*
 * Drives a separately started server process over raw sockets and the client gateway to check how
 * it enforces its limits. A large request is refused on its first bytes unless the access key
 * leads. A request sent byte by byte is dropped at the one-second request deadline. Connections
 * beyond a cap are told so and closed. initTestCase starts one shared server on a temporary demo
 * folder, while the cap test starts its own server so that its cap, listen and TLS options stay
 * apart. readAnswer and frameError turn what a socket received into the error text of the server's
 * reply, whether that came as a bare frame or inside an HTTP body.
 */
#include "serverclient.h"
#include "serverprocess.h"
#include "tlssupport.h"

#include "foundation/wire.h"

#include <QCborMap>
#include <QNetworkInterface>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

using namespace foundation;

namespace {

const QString kKey = QStringLiteral("limits-key");

// Reads until the server answered (a frame, or a whole HTTP response) and closed, or
// until 10 s passed; *closed tells which.
QByteArray readAnswer(QTcpSocket &s, bool *closed)
{
    QByteArray got;
    QDeadlineTimer deadline(10000);
    // The loop ends either when the server closes or at the deadline; each wait is capped at 100
    // ms so the connection state is checked again often.
    while (s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        s.waitForReadyRead(100);
        got += s.readAll();
    }
    // A last read picks up bytes that arrived together with the close, after the loop's final
    // readAll.
    got += s.readAll();
    *closed = s.state() != QAbstractSocket::ConnectedState;
    return got;
}

// Gives the error text of the first whole reply frame in bytes; when no whole frame is there or it
// fails to decode, it gives a marker and the first 200 bytes, so a failed check shows what did
// arrive.
QString frameError(const QByteArray &bytes)
{
    wire::FrameReader reader;
    reader.append(bytes);
    QByteArray payload;
    wire::Reply reply;
    QString error;
    if (reader.next(&payload) != wire::FrameReader::Frame || !wire::decodeReply(payload, &reply, &error))
        return QStringLiteral("no frame: ") + QString::fromLatin1(bytes.left(200));
    return reply.error;
}

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_folder;
    ServerProcess m_server;

private slots:
    // A request timeout of 1 gives the one-second deadline that trickledRequestClosed relies on;
    // the server log is printed if the start fails.
    void initTestCase()
    {
        m_folder = makeDemoFolder(m_dir, QStringLiteral("limits"));
        QVERIFY2(m_server.start({QStringLiteral("--database"), m_folder, QStringLiteral("--access-key"), kKey,
                                 QStringLiteral("--request-timeout"), QStringLiteral("1")}),
                 qPrintable(m_server.log));
    }

    // A large request is judged on its first bytes: without the right key first, the
    // server answers and closes without waiting for the 10 MB it announced.
    void largeRequestJudgedByItsKey_data()
    {
        QTest::addColumn<bool>("http");
        QTest::addColumn<QString>("first");  // the request's first entry
        QTest::addColumn<QString>("answer");
        QTest::newRow("frame, wrong key") << false << "key" << "access key is wrong";
        QTest::newRow("frame, key not first") << false << "server" << "access key first";
        QTest::newRow("http, wrong key") << true << "key" << "access key is wrong";
        QTest::newRow("http, key not first") << true << "server" << "access key first";
    }
    void largeRequestJudgedByItsKey()
    {
        QFETCH(bool, http);
        QFETCH(QString, first);
        QFETCH(QString, answer);
        QCborMap m;
        // The first entry is either key with a wrong value, or server so that the key comes after
        // it; QCborMap encodes entries in insertion order, so this one leads the request.
        m.insert(first, first == QLatin1String("key") ? QStringLiteral("wrong") : QStringLiteral("Brennic.Queue"));
        m.insert(QStringLiteral("method"), QStringLiteral("GetExecuteSql"));
        // A string of 10 * 1024 * 1024 = 10485760 characters makes the announced size far larger
        // than what is actually sent.
        m.insert(QStringLiteral("args"), QCborArray{QString(10 * 1024 * 1024, QLatin1Char('x'))});
        const QByteArray request = QCborValue(m).toCbor();
        // The head announces the full size: for HTTP a Content-Length of the whole encoded
        // request, for a frame the 4 bytes that wire::frame puts before the payload.
        const QByteArray head = http ? "POST / HTTP/1.1\r\nContent-Length: " + QByteArray::number(request.size()) + "\r\n\r\n"
                                     : wire::frame(request).left(4);
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), http ? m_server.httpPort : m_server.tcpPort);
        QVERIFY(s.waitForConnected(5000));
        // Only the head and the first 4096 bytes go out, so the server has to answer from these
        // because the rest never comes.
        s.write(head + request.left(4096));
        s.waitForBytesWritten(5000);
        bool closed = false;
        const QByteArray got = readAnswer(s, &closed);
        // closed shows the server hung up itself rather than the 10 s read deadline ending the
        // wait.
        QVERIFY(closed);
        // For HTTP the reply body follows the blank line that ends the headers; adding 4 skips the
        // CRLF CRLF.
        const QByteArray body = http ? got.mid(got.indexOf("\r\n\r\n") + 4) : got;
        wire::Reply reply;
        QString error;
        // HTTP bodies decode directly; for frames the comma expression stores frameError's text in
        // reply.error and yields true, so only the next check can fail.
        QVERIFY2(http ? wire::decodeReply(body, &reply, &error) : (reply.error = frameError(got), true), qPrintable(error));
        QVERIFY2(reply.error.contains(answer), qPrintable(reply.error));
    }

    // With the key first (as the programs send it) a large request is served.
    void largeRequestWithItsKeyServed()
    {
        Client c(QStringLiteral("1"), m_server.tcpAddress(), kKey);
        Gateway &g = *c.gateway;
        QStringList values;
        // 20000 quoted values, from 'x0' to 'x19999' joined by commas, push the statement past
        // 100000 characters, as the next check confirms.
        for (int i = 0; i < 20000; ++i)
            values << QStringLiteral("'x%1'").arg(i);
        const QString sql = QStringLiteral("select count(*) from Pellow where ServiceType in ('A',%1)").arg(values.join(QLatin1Char(',')));
        QVERIFY(sql.size() > 100000);
        // None of the added values can match, so the count is that of type A alone, which is 1 in
        // the demo data.
        QCOMPARE(g.SqlScalar(sql).value, QStringLiteral("1"));
        QVERIFY2(g.lastError().isEmpty(), qPrintable(g.lastError()));
    }

    // A request trickled byte by byte is closed at its deadline (1 s here), though
    // every byte came well within the idle time-out.
    void trickledRequestClosed_data()
    {
        QTest::addColumn<bool>("http");
        QTest::newRow("frame") << false;
        QTest::newRow("http header") << true;
    }
    void trickledRequestClosed()
    {
        QFETCH(bool, http);
        // The HTTP row sends only a header block and the frame row a whole valid request; either
        // would be complete if all its bytes arrived.
        const QByteArray request = http ? QByteArray("POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\n\r\n")
                                        : wire::frame(wire::encodeRequest({QStringLiteral("Brennic.Queue"),
                                                                           QStringLiteral("getSqlValueField"),
                                                                           {QStringLiteral("select 1"), QString()}, kKey}));
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), http ? m_server.httpPort : m_server.tcpPort);
        QVERIFY(s.waitForConnected(5000));
        int sent = 0;
        // One byte per round; waitForDisconnected(200) both paces the bytes and notices the
        // server's close, which ends the loop. At about 200 ms a byte, the 1 s deadline comes
        // after roughly 5 bytes.
        while (sent < request.size() && s.state() == QAbstractSocket::ConnectedState) {
            s.write(request.mid(sent++, 1));
            s.waitForBytesWritten(1000);
            s.waitForDisconnected(200);
        }
        // Had the deadline not fired, every byte would have gone out and sent would equal the
        // request's size.
        QVERIFY2(sent < request.size(), "the whole request went through");
        QCOMPARE(s.state(), QAbstractSocket::UnconnectedState);
    }

    // Beyond the cap a connection is told why and closed; once one closes, the next
    // is served again. This computer's clients count in all only, not per address.
    void connectionsCapped_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("per address") << "--max-per-address";
        QTest::newRow("in all") << "--max-connections";
    }
    void connectionsCapped()
    {
        QFETCH(QString, option);
        QString host = QStringLiteral("127.0.0.1");
        QStringList args{QStringLiteral("--database"), m_folder, option, QStringLiteral("3")};
        // From beyond this computer only TLS is served.
        const bool outside = option == QLatin1String("--max-per-address");
        QString fingerprint;
        if (outside) {
            // Keeps the last non-loopback IPv4 address found; host stays at loopback only when
            // there is none, and then the row is skipped.
            for (const QHostAddress &a : QNetworkInterface::allAddresses())
                if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                    host = a.toString();
            if (host == QLatin1String("127.0.0.1"))
                QSKIP("no address but loopback here");
            fingerprint = makeServerCertificate(m_dir.filePath(QStringLiteral("tls")));
            QVERIFY(!fingerprint.isEmpty());
            args << QStringLiteral("--access-key") << kKey << QStringLiteral("--listen") << host + QStringLiteral(":0")
                 << QStringLiteral("--tls-cert") << m_dir.filePath(QStringLiteral("tls/server.crt"))
                 << QStringLiteral("--tls-key") << m_dir.filePath(QStringLiteral("tls/server.key"));
        }
        ServerProcess server;
        QVERIFY2(server.start(args), qPrintable(server.log));
        std::vector<std::unique_ptr<QTcpSocket>> open;
        for (int i = 0; i < 3; ++i) {
            // A QSslSocket in both rows; on loopback it connects plain and never starts
            // encryption.
            auto socket = std::make_unique<QSslSocket>();
            if (outside) {
                // Peer checks are off because the test needs only an encrypted link to hold a
                // connection slot.
                socket->setPeerVerifyMode(QSslSocket::VerifyNone);
                socket->connectToHostEncrypted(host, server.tcpPort);
                QVERIFY(socket->waitForEncrypted(5000));
            } else {
                socket->connectToHost(host, server.tcpPort);
                QVERIFY(socket->waitForConnected(5000));
            }
            open.push_back(std::move(socket));
        }
        // Each worker accepts on its own listening socket, so the order of a burst of
        // connections is not kept across workers: the three are first seen served.
        const QString key = args.contains(QStringLiteral("--access-key")) ? kKey : QString();
        // One answered request per socket proves that all three were accepted and counted before
        // the fourth connects.
        for (const auto &s : open) {
            s->write(wire::frame(wire::encodeRequest({QStringLiteral("Brennic.Queue"), QStringLiteral("getSqlValueField"),
                                                      {QStringLiteral("select 1"), QString()}, key})));
            QVERIFY(s->waitForReadyRead(5000));
            s->readAll();
        }
        // The cap is told at once, before a handshake: a plain socket reads it.
        QTcpSocket extra;
        extra.connectToHost(host, server.tcpPort);
        QVERIFY(extra.waitForConnected(5000));
        bool closed = false;
        const QString error = frameError(readAnswer(extra, &closed));
        QVERIFY(closed);
        QVERIFY2(error.contains(QLatin1String("too many connections")), qPrintable(error));

        // Destroying one socket closes its connection and frees a slot for the client below.
        open.pop_back();
        Client c(QStringLiteral("1"), QStringLiteral("%1:%2").arg(host).arg(server.tcpPort),
                 args.contains(QStringLiteral("--access-key")) ? kKey : QString());
        // fingerprint stays empty in the loopback row, where the connection is plain.
        c.connection().setPinnedFingerprint(fingerprint);
        Gateway &g = *c.gateway;
        QString value;
        // Up to 50 tries 20 ms apart, about 1 s, because the server may still count the dropped
        // socket when the first call comes.
        for (int i = 0; i < 50 && value.isEmpty(); ++i) {  // until the server has seen the close
            value = g.SqlScalar(QStringLiteral("select count(*) from Pellow")).value;
            if (value.isEmpty())
                QThread::msleep(20);
        }
        // Pellow holds 3 rows in the demo data.
        QCOMPARE(value, QStringLiteral("3"));
        // stop gives back the server log, which must record the refusal.
        QVERIFY(server.stop().contains(QLatin1String("too many connections")));
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_serverlimits.moc"
