#include "serverclient.h"
#include "serverprocess.h"

#include "foundation/changekeys.h"
#include "foundation/wire.h"

#include <QTcpSocket>
#include <functional>
#include <future>

using namespace foundation;
namespace keys = foundation::changekeys;

namespace {

const QString kStore = QString::fromLatin1(database::kDemoStore);

// A waiting call on a connection of its own, as a program's watcher makes it.
struct Waiter {
    std::unique_ptr<SocketRemoteConnection> conn;
    Waiter(const QString &address, const QString &key = QString(),
           const QString &serverName = QStringLiteral("Brennic.Queue"),
           RemoteConnection::Kind kind = RemoteConnection::Socket)
        : conn(std::make_unique<SocketRemoteConnection>(kind, serverName, key))
    {
        conn->setAddress(address);
    }
    RemoteReply wait(const QStringList &watched, const QStringList &seen, int timeoutMs)
    {
        QCborArray k, v;
        for (const QString &s : watched)
            k << s;
        for (const QString &s : seen)
            v << s;
        QCborArray args{k, v, timeoutMs};
        return call(args);
    }
    // The keys this connection named last, by the number the server gave them (or another).
    RemoteReply waitAgain(int timeoutMs, qint64 set = 0)
    {
        QCborArray args{set ? set : kept, QCborArray(), timeoutMs};
        return call(args);
    }
    RemoteReply call(QCborArray &args)
    {
        conn->setConnected(true);
        const RemoteReply r = conn->call(QStringLiteral("WaitForChange"), args);
        kept = r.result.toMap().value(QString()).toInteger();
        return r;
    }
    qint64 kept = 0; // the set's number in the last answer
};

// The keys an answer names, without the mark that the connection keeps them.
QStringList keysOf(const RemoteReply &r)
{
    QStringList out;
    const QCborMap m = r.result.toMap();
    for (auto it = m.begin(); it != m.end(); ++it)
        if (!it.key().toString().isEmpty())
            out << it.key().toString();
    return out;
}

QStringList versionsOf(const RemoteReply &r, const QStringList &watched)
{
    QStringList out;
    for (const QString &k : watched)
        out << r.result.toMap().value(k).toString();
    return out;
}

// Parks a waiting call on watched (at the versions first told), writes, and gives the
// call's answer; write gives an error text when it failed.
RemoteReply wokenBy(Waiter &w, const QStringList &watched, const std::function<QString()> &write)
{
    const QStringList seen = versionsOf(w.wait(watched, {}, 1000), watched);
    auto parked = std::async(std::launch::async, [&] { return w.wait(watched, seen, 8000); });
    QTest::qWait(200);
    const QString error = write();
    if (!error.isEmpty())
        return {error, {}};
    return parked.get();
}

// The same, statement written through another client of the server at writer.
RemoteReply wokenBy(Waiter &w, const QStringList &watched, const QString &writer, const QString &statement)
{
    Client c(QStringLiteral("0"), writer);
    return wokenBy(w, watched, [&] { return c.gateway->ExecSql(statement) ? QString() : c.gateway->lastError(); });
}

} // namespace

class TestWaitForChange : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_database = makeDemoFolder(m_dir, QStringLiteral("data"));
        QVERIFY2(m_server.start({QStringLiteral("--database"), m_database}), qPrintable(m_server.log));
    }

    // The first call tells the versions; a write through another client wakes the
    // parked call and names what changed; the time-out answers with nothing.
    void writeWakesWaiter_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QStringList>("woken");
        const QString flag = keys::windowFlag(kStore, QStringLiteral("3"));
        const QString flags = keys::storeFlags(kStore), tickets = keys::storeTickets(kStore);
        const QString business = keys::businessTickets(kStore, QStringLiteral("000001"));
        const QString requests = keys::storeRequests(kStore);
        QTest::newRow("window's flag") << QStringLiteral(
            "Update Windowflag Set CallFlag='5',CallTime=GetDate() Where WindowID='3' and LocateID='000001'")
                                       << QStringList{flag, flags, requests};
        QTest::newRow("another window's flag")
            << QStringLiteral("Update Windowflag Set CallFlag='5' Where WindowID='4' and LocateID='000001'")
            << QStringList{flags, requests};
        QTest::newRow("an answer") << QStringLiteral(
            "Update Windowflag Set CallFlag=' 3',Remark='No Queue' Where WindowID='3' and LocateID='000001'")
                                   << QStringList{flag, flags};
        QTest::newRow("a request in a new row")
            << QStringLiteral("insert into WindowFlag(WindowID,CallFlag,LocateID) values (31,'4','000001')")
            << QStringList{flags, requests};
        QTest::newRow("a ticket") << QStringLiteral(
            "insert into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID) values "
            "('t1','000001','001','00',GetDate(),'000001')") << QStringList{tickets, business};
        QTest::newRow("a ticket called") << QStringLiteral("update Queue set Status='01' where ID='t1'")
                                         << QStringList();
        QTest::newRow("a ticket back in the line")
            << QStringLiteral("update Queue set Status='00' where ID='t1'") << QStringList{tickets, business};
        QTest::newRow("another business's ticket")
            << QStringLiteral("insert into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID) values "
                              "('t3','000002','002','00',GetDate(),'000001')")
            << QStringList{tickets};
        QTest::newRow("another store's ticket")
            << QStringLiteral("insert into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID) values "
                              "('t2','000001','001','00',GetDate(),'000002')")
            << QStringList();
        QTest::newRow("a window's clerk")
            << QStringLiteral("Update WindowStatus_Config Set UserCode='' Where WindowID=3 and LocateID='000001'")
            << QStringList{keys::storeWindows(kStore)};
        QTest::newRow("another store's window's clerk")
            << QStringLiteral("Update WindowStatus_Config Set UserCode='' Where WindowID=3 and LocateID='000002'")
            << QStringList();
    }
    void writeWakesWaiter()
    {
        QFETCH(QString, statement);
        QFETCH(QStringList, woken);
        const QStringList watched{keys::windowFlag(kStore, QStringLiteral("3")), keys::storeFlags(kStore),
                                  keys::storeTickets(kStore), keys::businessTickets(kStore, QStringLiteral("000001")),
                                  keys::storeWindows(kStore), keys::storeRequests(kStore)};
        Waiter w(m_server.tcpAddress());
        const RemoteReply first = w.wait(watched, {}, 5000);
        QVERIFY2(first.ok(), qPrintable(first.error));
        QCOMPARE(keysOf(first).size(), 6);
        QVERIFY(w.kept > 0); // the keys are kept
        const QStringList seen = versionsOf(first, watched);

        Client writer(QStringLiteral("0"), m_server.tcpAddress());
        QElapsedTimer clock;
        clock.start();
        auto parked = std::async(std::launch::async, [&] { return w.wait(watched, seen, woken.isEmpty() ? 600 : 8000); });
        QTest::qWait(200);
        QVERIFY(writer.gateway->ExecSql(statement));
        const RemoteReply r = parked.get();
        QVERIFY2(r.ok(), qPrintable(r.error));
        QStringList got = keysOf(r);
        const QCborMap m = r.result.toMap();
        got.sort();
        woken.sort();
        QCOMPARE(got, woken);
        if (woken.isEmpty())
            QVERIFY(clock.elapsed() >= 550); // only the time-out ended it
        else
            QVERIFY(clock.elapsed() < 5000);
        // What was seen meanwhile is current again: the next wait parks.
        QStringList now = seen;
        for (int i = 0; i < watched.size(); ++i)
            if (m.contains(watched[i]))
                now[i] = m.value(watched[i]).toString();
        QVERIFY(keysOf(w.wait(watched, now, 100)).isEmpty());
    }

    // A connection that named its keys may wait on them again by their set's number: a
    // write wakes the wait, one between waits answers the next at once, and the keys are
    // the last named. A connection that kept none (a new one, as after a restart), or a
    // number not its own (a proxy's connection shared by callers), is told nothing,
    // without the mark, and its caller names its keys again.
    void keysNamedOnce()
    {
        const QStringList watched{keys::windowFlag(kStore, QStringLiteral("8")), keys::storeTickets(kStore)};
        Waiter w(m_server.tcpAddress());
        const RemoteReply first = w.wait(watched, {}, 1000);
        QVERIFY2(first.ok(), qPrintable(first.error));
        QCOMPARE(keysOf(first).size(), 2);
        Client writer(QStringLiteral("0"), m_server.tcpAddress());
        const QString write = QStringLiteral("Update Windowflag Set CallFlag='5' Where WindowID='8' and LocateID='000001'");
        auto parked = std::async(std::launch::async, [&] { return w.waitAgain(8000); });
        QTest::qWait(200);
        QVERIFY(writer.gateway->ExecSql(write));
        RemoteReply r = parked.get();
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(keysOf(r), QStringList{watched[0]});
        QVERIFY(w.kept > 0);
        const QString woken = versionsOf(r, watched)[0];
        QVERIFY(writer.gateway->ExecSql(write));
        r = w.waitAgain(8000);
        QCOMPARE(keysOf(r), QStringList{watched[0]});
        QVERIFY(versionsOf(r, watched)[0] != woken);
        r = w.waitAgain(100);
        QVERIFY2(r.ok() && w.kept > 0, qPrintable(r.error));
        QVERIFY(keysOf(r).isEmpty());
        const qint64 set = w.kept;
        r = w.waitAgain(5000, set + 1);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(r.result.toMap().isEmpty());
        // Named again, the keys are these alone.
        const QStringList other{keys::storeTickets(kStore)};
        r = w.wait(other, versionsOf(first, other), 1000);
        QVERIFY(keysOf(r).isEmpty());
        QVERIFY(writer.gateway->ExecSql(write));
        QVERIFY(keysOf(w.waitAgain(300)).isEmpty());

        Waiter fresh(m_server.tcpAddress());
        r = fresh.waitAgain(5000, set);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(r.result.toMap().isEmpty());
    }

    // Parked on a kept HTTP connection: the answer comes when the row changes, and the
    // connection serves the next call.
    void overHttp()
    {
        const QStringList watched{keys::windowFlag(kStore, QStringLiteral("9"))};
        Waiter w(m_server.httpUrl(), QString(), QStringLiteral("Brennic.Queue"), RemoteConnection::Web);
        const RemoteReply r = wokenBy(w, watched, m_server.tcpAddress(),
                                      QStringLiteral("Update Windowflag Set CallFlag='7' Where WindowID='9' and LocateID='000001'"));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(r.result.toMap().contains(watched[0]));
        QVERIFY(keysOf(w.wait(watched, versionsOf(r, watched), 50)).isEmpty());
        QCOMPARE(w.conn->connectionsMade(), 1);
    }

    // A routine's writes are announced once its transaction is committed.
    void routineWakesWaiter()
    {
        const QStringList watched{keys::storeTickets(kStore)};
        Waiter w(m_server.tcpAddress());
        const RemoteReply r = wokenBy(w, watched, m_server.tcpAddress(),
                                      QStringLiteral("Exec sp_InsertQueue '20261213A001000001','000001','A001','000001'"));
        QVERIFY2(r.result.toMap().contains(watched[0]), qPrintable(r.error));
    }

    // A client that goes away while its call is parked leaves the server serving.
    void closedWhileParked()
    {
        // A raw connection closed with its waiting call parked.
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, m_server.tcpPort);
        QVERIFY(raw.waitForConnected(3000));
        const QStringList watched{keys::storeFlags(kStore)};
        Waiter probe(m_server.tcpAddress());
        const QStringList seen = versionsOf(probe.wait(watched, {}, 1000), watched);
        raw.write(wire::frame(wire::encodeRequest(
            {QStringLiteral("Brennic.Queue"), QStringLiteral("WaitForChange"),
             QCborArray{QCborArray{watched[0]}, QCborArray{seen[0]}, 20000}, QString()})));
        QVERIFY(raw.waitForBytesWritten(1000));
        QTest::qWait(200);
        raw.abort();
        QTest::qWait(200);
        Client writer(QStringLiteral("0"), m_server.tcpAddress());
        QVERIFY(writer.gateway->ExecSql(
            QStringLiteral("Update Windowflag Set CallFlag='0' Where WindowID='2' and LocateID='000001'")));
        QVERIFY(writer.gateway->SqlHasRows(QStringLiteral("select * from Pellow")).value);
    }

    // A waiting connection keeps its keys while it is open; one that closes, between
    // calls or with its call parked, leaves nothing kept behind.
    void closingDropsKeptKeys()
    {
        ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--database"), m_database}), qPrintable(server.log));
        const QStringList watched{keys::storeFlags(kStore), keys::storeTickets(kStore)};
        auto between = std::make_unique<Waiter>(server.tcpAddress());
        Waiter stays(server.tcpAddress());
        QStringList seen;
        for (Waiter *w : {between.get(), &stays}) {
            const RemoteReply r = w->wait(watched, {}, 100);
            QVERIFY2(r.ok() && w->kept > 0, qPrintable(r.error));
            seen = versionsOf(r, watched);
        }
        QTcpSocket parked;
        parked.connectToHost(QHostAddress::LocalHost, server.tcpPort);
        QVERIFY(parked.waitForConnected(3000));
        parked.write(wire::frame(wire::encodeRequest({QStringLiteral("Brennic.Queue"), QStringLiteral("WaitForChange"),
                                                      QCborArray{QCborArray{watched[0], watched[1]},
                                                                 QCborArray{seen[0], seen[1]}, 20000},
                                                      QString()})));
        QVERIFY(parked.waitForBytesWritten(1000));
        QTest::qWait(200);
        QVERIFY(!parked.bytesAvailable());
        parked.abort();
        between.reset();
        QTest::qWait(300);
        const QString log = server.stop();
        QVERIFY2(log.contains(QLatin1String("; 1 key sets kept for waiting connections")), qPrintable(log));
    }

    // Two servers on one PostgreSQL database: a write through one wakes a waiter on the
    // other, and so does a program's write beside both (the database notifies them all).
    void otherServerWakesWaiter_data()
    {
        QTest::addColumn<QString>("via");
        QTest::newRow("through the other server") << "server";
        QTest::newRow("beside the servers") << "direct";
    }
    void otherServerWakesWaiter()
    {
        QFETCH(QString, via);
        if (!testingPostgres())
            QSKIP("several servers share a PostgreSQL database only");
        if (!m_second) {
            m_second = std::make_unique<ServerProcess>();
            QVERIFY2(m_second->start({QStringLiteral("--database"), m_database}), qPrintable(m_second->log));
        }
        const QStringList watched{keys::windowFlag(kStore, QStringLiteral("7"))};
        const QString write = QStringLiteral("Update Windowflag Set CallFlag='3' Where WindowID='7' and LocateID='000001'");
        Waiter w(m_second->tcpAddress());
        const RemoteReply r =
            via == QLatin1String("server")
                ? wokenBy(w, watched, m_server.tcpAddress(), write)
                : wokenBy(w, watched, [&] {
                      QString error;
                      auto db = database::openDatabase(database::parseLocation(m_database), &error);
                      return !db ? error : db->execute(write).error;
                  });
        QVERIFY2(r.result.toMap().contains(watched[0]), qPrintable(r.error));
    }

    // The call is the programs' that wait for the hall: terminal, controller, kiosk (its
    // tickets name the staffed windows), queue-sim; not the console's.
    void offeredByClass_data()
    {
        QTest::addColumn<QString>("programClass");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("terminal") << "terminal" << "Brennic.Queue" << true;
        QTest::newRow("controller") << "controller" << "Saldrin.Ondrell" << true;
        QTest::newRow("queue-sim") << "kiosk+terminal+queuesim" << "Brennic.Queue" << true;
        QTest::newRow("kiosk") << "kiosk" << "Brennic.Queue" << true;
        QTest::newRow("console") << "console" << "Brennic.Queue" << false;
    }
    void offeredByClass()
    {
        QFETCH(QString, programClass);
        QFETCH(QString, serverName);
        QFETCH(bool, allowed);
        if (!m_keyed) {
            m_keyed = std::make_unique<ServerProcess>();
            QVERIFY2(m_keyed->start(QStringList{QStringLiteral("--database"), m_database}
                                    + ServerProcess::perProgramKeys(m_dir.path())),
                     qPrintable(m_keyed->log));
        }
        Waiter w(m_keyed->tcpAddress(), ServerProcess::keyFor(programClass), serverName);
        const RemoteReply r = w.wait({keys::storeFlags(kStore)}, {}, 100);
        QCOMPARE(r.ok(), allowed);
    }

    void cleanupTestCase()
    {
        if (m_keyed)
            m_keyed->stop();
        if (m_second)
            m_second->stop();
        const QString log = m_server.stop();
        QVERIFY2(!log.contains(QLatin1String("failed")), qPrintable(log));
    }

private:
    QTemporaryDir m_dir;
    QString m_database;
    ServerProcess m_server;
    std::unique_ptr<ServerProcess> m_keyed;
    std::unique_ptr<ServerProcess> m_second;
};

QTEST_GUILESS_MAIN(TestWaitForChange)
#include "tst_waitforchange.moc"
