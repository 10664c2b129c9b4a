#include "serverclient.h"
#include "serverprocess.h"

#include "foundation/recordset.h"
#include "foundation/wire.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>

using namespace foundation;

namespace {

// One call of each operation; true when all of them succeeded.
bool callEach(Gateway &g)
{
    static int saved = 0;  // a new row each time, over all the tests' clients
    RecordSet rs({{QStringLiteral("RegionID"), QMetaType::QString}});
    rs.appendRow({QStringLiteral("0007%1").arg(++saved, 2, 10, QLatin1Char('0'))});
    return g.SqlHasRows(QStringLiteral("select * from Pellow")).value
           && !g.SqlScalar(QStringLiteral("select LocateNM from Locate where LocateID='000001'")).value.isEmpty()
           && g.ExecSql(QStringLiteral("update Locate set Des='x' where LocateID='000001'"))
           && g.OpenSql(QStringLiteral("select * from Pellow")).value.rowCount() == 3
           && g.SaveDelta(rs, QStringLiteral("Region"), QStringLiteral("RegionID")) == 0;
}

// A stand-in server in a thread of its own: answers every frame with 0, except frame
// number dropAt (counted over all connections), after which it closes the connection
// unanswered, as a server that fails mid-call does.
class DroppingServer {
public:
    explicit DroppingServer(int dropAt) : m_dropAt(dropAt)
    {
        m_thread.reset(QThread::create([this] { serve(); }));
        m_thread->start();
        while (m_port == 0)
            QThread::msleep(5);
    }
    ~DroppingServer()
    {
        m_stop = true;
        m_thread->wait();
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port.load()); }
    int frames() const { return m_frames; }

private:
    void serve()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        while (!m_stop) {
            if (!server.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
            wire::FrameReader reader;
            while (!m_stop && s->state() == QAbstractSocket::ConnectedState) {
                s->waitForReadyRead(50);
                reader.append(s->readAll());
                QByteArray payload;
                bool dropped = false;
                while (reader.next(&payload) == wire::FrameReader::Frame) {
                    if (++m_frames == m_dropAt) {
                        s->abort();
                        dropped = true;
                        break;
                    }
                    wire::Request request;
                    QString error;
                    wire::decodeRequest(payload, &request, &error);
                    wire::Reply reply;
                    reply.result = 0;
                    if (request.method == QLatin1String("GetSearchData"))
                        reply.result = RecordSet({{QStringLiteral("a"), QMetaType::QString}}).toCbor();
                    reply.args = request.args;
                    s->write(wire::frame(wire::encodeReply(reply)));
                    s->waitForBytesWritten(1000);
                }
                if (dropped)
                    break;
            }
        }
    }

    int m_dropAt;
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_frames{0};
    std::atomic<bool> m_stop{false};
    std::unique_ptr<QThread> m_thread;
};

} // namespace

class TestKeptConnection : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_folder;

private slots:
    void initTestCase() { m_folder = makeDemoFolder(m_dir, QStringLiteral("kept")); }

    // Every operation of the gateway, twice, on one connection (a TCP frame stream or
    // HTTP keep-alive); with keeping off, one connection per call as before.
    void oneConnectionServesManyCalls_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("connections");
        QTest::newRow("tcp kept") << "1" << true << 1;
        QTest::newRow("dcom kept") << "0" << true << 1;
        QTest::newRow("http kept") << "2" << true << 1;
        QTest::newRow("tcp per call") << "1" << false << 9;  // SaveDelta leaves its connection to the next call
        QTest::newRow("http per call") << "2" << false << 9;
    }
    void oneConnectionServesManyCalls()
    {
        QFETCH(QString, type);
        QFETCH(bool, keep);
        QFETCH(int, connections);
        ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--database"), m_folder}), qPrintable(server.log));
        Client c(type, type == QLatin1String("2") ? server.httpUrl() : server.tcpAddress());
        c.connection().setKeepConnection(keep);
        QVERIFY2(callEach(*c.gateway), qPrintable(c.gateway->lastError()));
        QVERIFY2(callEach(*c.gateway), qPrintable(c.gateway->lastError()));
        QCOMPARE(c.connection().connectionsMade(), connections);
        QVERIFY(server.stop().contains(QLatin1String("stopped after 10 calls")));
    }

    // The kept connection is gone before the next call: the server restarted, or
    // closed it after its idle time-out. The next call connects anew, silently.
    void serverGoneBetweenCalls_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("restart");
        QTest::newRow("tcp, server restarted") << "1" << true;
        QTest::newRow("http, server restarted") << "2" << true;
        QTest::newRow("tcp, idle connection closed") << "1" << false;
        QTest::newRow("http, idle connection closed") << "2" << false;
    }
    void serverGoneBetweenCalls()
    {
        QFETCH(QString, type);
        QFETCH(bool, restart);
        const QStringList args{QStringLiteral("--database"), m_folder, QStringLiteral("--idle-timeout"), QStringLiteral("1")};
        ServerProcess server;
        QVERIFY2(server.start(args), qPrintable(server.log));
        Client c(type, type == QLatin1String("2") ? server.httpUrl() : server.tcpAddress());
        QVERIFY2(callEach(*c.gateway), qPrintable(c.gateway->lastError()));
        if (restart) {
            server.stop();
            ServerProcess again;
            QVERIFY2(again.start(args + QStringList{QStringLiteral("--listen"), server.tcpAddress(), QStringLiteral("--http"),
                                                    QStringLiteral("127.0.0.1:%1").arg(server.httpPort)}),
                     qPrintable(again.log));
            QVERIFY2(callEach(*c.gateway), qPrintable(c.gateway->lastError()));
            QVERIFY(again.stop().contains(QLatin1String("stopped after 5 calls")));
        } else {
            QThread::msleep(1600);
            QVERIFY2(callEach(*c.gateway), qPrintable(c.gateway->lastError()));
            QVERIFY(server.stop().contains(QLatin1String("stopped after 10 calls")));
        }
        QCOMPARE(c.connection().connectionsMade(), 2);
    }

    // The server drops a kept connection after reading the second call: a read runs
    // again once on a new connection; a change may have been made and is reported,
    // never sent twice. A fresh connection that drops is not retried either.
    void callDroppedInFlight_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("dropAt");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("frames");
        QTest::newRow("read on a kept connection, repeated") << "read" << 2 << true << 3;
        QTest::newRow("change on a kept connection, reported") << "change" << 2 << false << 2;
        QTest::newRow("routine read on a kept connection, reported") << "routine" << 2 << false << 2;
        QTest::newRow("read on a fresh connection, reported") << "read" << 1 << false << 1;
    }
    void callDroppedInFlight()
    {
        QFETCH(QString, op);
        QFETCH(int, dropAt);
        QFETCH(bool, ok);
        QFETCH(int, frames);
        DroppingServer server(dropAt);
        Client c(QStringLiteral("1"), server.address());
        Gateway &g = *c.gateway;
        if (dropAt > 1)
            QVERIFY(g.ExecSql(QStringLiteral("update t set a='1'")));
        bool done = false;
        if (op == QLatin1String("read"))
            done = !g.OpenSql(QStringLiteral("select a from t")).raised();
        else if (op == QLatin1String("routine"))
            done = !g.OpenSql(QStringLiteral("select sp_getQueueNum('20261212','A','000001')")).raised();
        else
            done = g.ExecSql(QStringLiteral("update t set a='2'"));
        QCOMPARE(done, ok);
        QCOMPARE(g.lastError().isEmpty(), ok);
        QCOMPARE(server.frames(), frames);
    }
};

QTEST_GUILESS_MAIN(TestKeptConnection)
#include "tst_keptconnection.moc"
