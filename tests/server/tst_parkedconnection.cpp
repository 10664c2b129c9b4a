/*
 * Runs against one server process started with a 1 s idle time-out. initTestCase sends a wait that
 * names no seen version and keeps the watched key's current version in m_seen. Each row then sends
 * a wait naming that version, with a scalar query right behind it, on a fresh socket. It checks
 * that nothing comes back and the socket stays open past the idle time-out, optionally wakes the
 * wait with another client's write, and then reads both replies in order. A woken row updates
 * m_seen, so later woken rows depend on the rows before them.
 */
#include "serverclient.h"
#include "serverprocess.h"

#include "foundation/changekeys.h"
#include "foundation/wire.h"

#include <QElapsedTimer>
#include <QTcpSocket>

using namespace foundation;

namespace {

const QString kWatched =
    foundation::changekeys::windowFlag(QString::fromLatin1(database::kDemoStore), QStringLiteral("2"));

// A WaitForChange request for the one watched key: the first list holds the key, the second the
// version the caller last saw (empty asks for the current one), then the wait's time-out in ms.
QByteArray waitFor(const QString &seen, int timeoutMs)
{
    return wire::encodeRequest({QStringLiteral("Brennic.Queue"), QStringLiteral("WaitForChange"),
                                QCborArray{QCborArray{kWatched}, QCborArray{seen}, timeoutMs}, QString()});
}

// A getSqlValueField request with an empty second argument and no key; its reply's result is the
// query's value, as the test checks with "select 7".
QByteArray scalar(const QString &sql)
{
    return wire::encodeRequest(
        {QStringLiteral("Brennic.Queue"), QStringLiteral("getSqlValueField"), {sql, QString()}, QString()});
}

// The connection's own framing: a minimal HTTP/1.1 POST with a Content-Length for the HTTP port,
// or a wire frame for the TCP port.
QByteArray framed(bool http, const QByteArray &body)
{
    return http ? "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body
                : wire::frame(body);
}

// The replies that came on s within ms, in order.
QList<wire::Reply> replies(QTcpSocket &s, bool http, int count, int ms)
{
    QByteArray got;
    QList<wire::Reply> out;
    QElapsedTimer clock;
    clock.start();
    // Ends at count replies, at the deadline, or when the server closes the socket, so a shorter
    // list means not every reply came in time.
    while (out.size() < count && clock.elapsed() < ms && s.state() == QAbstractSocket::ConnectedState) {
        s.waitForReadyRead(50);
        got += s.readAll();
        for (;;) {
            QByteArray body;
            if (http) {
                // An HTTP reply is taken only once the header's end, a Content-Length and all of
                // the body's bytes are in the buffer; 16 is the length of "Content-Length: ".
                const qsizetype end = got.indexOf("\r\n\r\n");
                const qsizetype at = got.indexOf("Content-Length: ");
                if (end < 0 || at < 0)
                    break;
                const qsizetype length = got.mid(at + 16, got.indexOf('\r', at) - at - 16).toLongLong();
                if (got.size() < end + 4 + length)
                    break;
                body = got.mid(end + 4, length);
                got.remove(0, end + 4 + length);
            } else {
                // A new reader parses the buffer from its start each time; a whole frame is then
                // dropped from the buffer as 4 prefix bytes plus its body.
                wire::FrameReader reader;
                reader.append(got);
                if (reader.next(&body) != wire::FrameReader::Frame)
                    break;
                got.remove(0, 4 + body.size());
            }
            wire::Reply r;
            QString error;
            // A body that fails to decode still counts as a reply, with the decoder's message as
            // its error.
            if (!wire::decodeReply(body, &r, &error))
                r.error = error;
            out << r;
        }
    }
    return out;
}

} // namespace

// A waiting call parks its connection in the server's loop: the idle time-out leaves it
// alone, its answer comes on the same connection, and what the client sent behind it is
// served after it, in order.
class TestParkedConnection : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    ServerProcess m_server;
    // The watched key's version last seen, shared by all rows; a woken row replaces it with the
    // version its wait returned.
    QString m_seen;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start({QStringLiteral("--database"), makeDemoFolder(m_dir, QStringLiteral("data")),
                                 QStringLiteral("--idle-timeout"), QStringLiteral("1")}),
                 qPrintable(m_server.log));
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_server.tcpPort);
        QVERIFY(s.waitForConnected(3000));
        // With no version seen, the reply's map must carry the key's current version, so the rows'
        // waits have something to wait past.
        s.write(framed(false, waitFor(QString(), 1000)));
        const QList<wire::Reply> r = replies(s, false, 1, 5000);
        QCOMPARE(r.size(), 1);
        m_seen = r.first().result.toMap().value(kWatched).toString();
        QVERIFY(!m_seen.isEmpty());
    }

    void parkedPastTheIdleTimeout_data()
    {
        QTest::addColumn<bool>("http");
        QTest::addColumn<bool>("woken"); // by another client's write, else by its time-out
        QTest::newRow("frame, time-out") << false << false;
        QTest::newRow("frame, woken") << false << true;
        QTest::newRow("http, time-out") << true << false;
        QTest::newRow("http, woken") << true << true;
    }
    void parkedPastTheIdleTimeout()
    {
        QFETCH(bool, http);
        QFETCH(bool, woken);
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, http ? m_server.httpPort : m_server.tcpPort);
        QVERIFY(s.waitForConnected(3000));
        // The wait, and a call right behind it in the same write.
        s.write(framed(http, waitFor(m_seen, 2500)) + framed(http, scalar(QStringLiteral("select 7"))));
        QVERIFY(s.waitForBytesWritten(1000));
        // 1800 ms is also below the wait's own 2500 ms time-out, so an empty list shows the parked
        // call was neither answered nor closed yet.
        QList<wire::Reply> r = replies(s, http, 1, 1800); // past the 1 s idle time-out
        QVERIFY(r.isEmpty());
        QCOMPARE(s.state(), QAbstractSocket::ConnectedState);
        if (woken) {
            Client writer(QStringLiteral("1"), m_server.tcpAddress());
            // The row's data tag is written, so each woken row stores a value unlike the row
            // before it.
            QVERIFY(writer.gateway->ExecSql(
                QStringLiteral("Update WindowFlag Set Remark='%1' Where WindowID='2' and LocateID='000001'")
                    .arg(QString::fromLatin1(QTest::currentDataTag()))));
        }
        // The scalar query is answered only after the wait, so two replies in this order show the
        // request sent behind it was held back.
        r = replies(s, http, 2, 5000);
        QCOMPARE(r.size(), 2);
        QVERIFY2(r.at(0).error.isEmpty(), qPrintable(r.at(0).error));
        const QString version = r.at(0).result.toMap().value(kWatched).toString();
        // A wait that ends by its time-out returns no version for the key; a woken one returns the
        // new version.
        QCOMPARE(version.isEmpty(), !woken);
        if (woken)
            m_seen = version;
        QCOMPARE(r.at(1).result.toString(), QStringLiteral("7"));
        // Then idle again, and closed by the idle time-out.
        QVERIFY(s.waitForDisconnected(3000));
    }
};

QTEST_GUILESS_MAIN(TestParkedConnection)
#include "tst_parkedconnection.moc"
