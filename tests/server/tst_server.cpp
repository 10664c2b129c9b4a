/*
 * Starts the queue server as a separate process on a demo database folder and drives it through
 * clients on its socket and web transports. It compares results with the direct database path and
 * checks failure rules, access keys, allow-lists, row and time limits, logging and shutdown. One
 * server started in initTestCase with an access key serves most tests. Tests that need other
 * options start their own ServerProcess, and some of them read the log that stop() returns. Qt
 * Test runs the slots in declaration order, so logsStartRefusalsAndStop, which stops the shared
 * server and checks its whole log, has to stay last and relies on refusals caused by earlier
 * tests.
 */
#include "corpus.h"
#include "serverclient.h"
#include "serverprocess.h"

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/pellowdata.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"
#include "foundation/wire.h"

#include "database/dbfixture.h"
#include "database/demodata.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <memory>

using namespace foundation;

namespace {

// Times of day differ between two runs of the same statements; everything else may not.
QString normalised(const RecordSet &rs)
{
    // Matches either a full date-time, with an optional fraction of up to three digits, or a bare
    // time of day as a whole word. For example "2026-12-12 08:30:00.123" in a cell becomes
    // "<time>", so two runs seconds apart still compare equal.
    static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d{2}-\\d{2}[ T]\\d{2}:\\d{2}:\\d{2}(\\.\\d{1,3})?|\\b\\d{2}:\\d{2}:\\d{2}\\b"));
    QStringList out;
    QStringList names;
    for (const Field &f : rs.fields())
        names << f.name;
    // The header line of field names comes first, so record sets whose columns differ compare
    // unequal even when both have no rows.
    out << names.join(QLatin1Char('\t'));
    for (int r = 0; r < rs.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < rs.fieldCount(); ++c)
            cells << database::valueText(rs.value(r, c)).replace(stamp, QStringLiteral("<time>"));
        out << cells.join(QLatin1Char('\t'));
    }
    return out.join(QLatin1Char('\n'));
}

// Sends raw bytes on the TCP port and reads what comes back until the server answers
// a frame or closes.
QByteArray rawExchange(quint16 port, const QByteArray &bytes, bool *closed)
{
    // The socket is local to the call, so each exchange is a fresh connection with no key failures
    // carried over from earlier ones.
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    // On a failed connect the function returns at once and leaves *closed as the caller set it.
    if (!s.waitForConnected(5000))
        return {};
    s.write(bytes);
    s.waitForBytesWritten(5000);
    wire::FrameReader reader;
    QByteArray payload;
    // A wrong key is answered late (up to 5 s) by design.
    while (reader.next(&payload) != wire::FrameReader::Frame) {
        // The loop ends on the first whole frame or when nothing arrives for 10 s. In the second
        // case payload stays empty and the caller's decode fails.
        if (!s.waitForReadyRead(10000))
            break;
        // The reader buffers partial data, so a frame split across several reads is still put back
        // together before next() reports it.
        reader.append(s.readAll());
    }
    // The short wait gives the server time to drop the connection after an oversized frame, so the
    // state read below tells a close apart from an open line.
    s.waitForDisconnected(300);
    *closed = s.state() == QAbstractSocket::UnconnectedState;
    return payload;
}

} // namespace

// Every slot that uses m_server shares one process whose log accumulates across tests until
// logsStartRefusalsAndStop stops it.
class TestServer : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Started once in initTestCase with m_key and never restarted, so calls made by earlier tests
    // are still in its log at the end.
    ServerProcess m_server;
    QString m_folder;
    // Tests that expect a refusal send a different key ("wrong", "guess" or none), so those cases
    // depend on this value differing from them.
    const QString m_key = QStringLiteral("hall-key-1");

private slots:
    // If the server fails to start, every later test would fail on connection, so the start log is
    // printed here to show the cause.
    void initTestCase()
    {
        // m_dir lives as long as the test object, so the folder outlives all tests that open it
        // directly or through new servers.
        m_folder = makeDemoFolder(m_dir, QStringLiteral("served"));
        QVERIFY2(m_server.start({QStringLiteral("--database"), m_folder, QStringLiteral("--access-key"), m_key}),
                 qPrintable(m_server.log));
    }

    // Every statement of the programs gives the same answer through the server (both
    // transports) as on the direct path.
    void corpusSameOnBothPaths_data()
    {
        // Each row gives the transport type passed to Client: "1" goes to the TCP address and "2"
        // to the HTTP URL.
        QTest::addColumn<QString>("type");
        QTest::newRow("socket") << QStringLiteral("1");
        QTest::newRow("web") << QStringLiteral("2");
    }
    void corpusSameOnBothPaths()
    {
        QFETCH(QString, type);
        QTemporaryDir dir;
        ServerProcess server;
        // A separate folder and server per row keep writes in the corpus from changing the data
        // that the other path or the other row reads.
        const QString remoteFolder = makeDemoFolder(dir, QStringLiteral("remote"));
        QVERIFY2(server.start({QStringLiteral("--database"), remoteFolder}), qPrintable(server.log));
        QString directServer, directCatalog;
        // The direct folder is a second copy of the same demo data, so both paths start from equal
        // contents.
        makeDemoFolder(dir, QStringLiteral("direct"), &directServer, &directCatalog);
        Registry registry(dir.filePath(QStringLiteral("registry.ini")));
        // The list follows the order of odbcValueNames(). Only the first two values are set and
        // the others stay empty.
        QStringList values{directServer, directCatalog, QString(), QString()};
        RegistryValues(registry, kOdbcRoot, kOdbcKey, odbcValueNames(), false, values);
        // Client type "-1" with no address makes OpenDirectConnection below use the registry
        // written above; an empty returned string means it succeeded.
        Client direct(QStringLiteral("-1"), QString());
        QCOMPARE(direct.dm->OpenDirectConnection(registry), QString());
        Client remote(type, type == QLatin1String("2") ? server.httpUrl() : server.tcpAddress());

        const QStringList corpus = corpusStatements();
        // The size check stops a missing or empty corpus from passing with no differences.
        QVERIFY(corpus.size() > 100);
        QStringList differences;
        for (const QString &sql : corpus) {
            const Outcome<RecordSet> a = direct.gateway->OpenSql(sql);
            const Outcome<RecordSet> b = remote.gateway->OpenSql(sql);
            // A statement counts as a difference when either side raises, even if both raise the
            // same error, because the error texts are put side by side in the report.
            if (a.raised() || b.raised())
                differences << sql.trimmed() + QStringLiteral("\n  direct: ") + a.error + QStringLiteral("\n  remote: ") + b.error;
            else if (normalised(a.value) != normalised(b.value))
                differences << sql.trimmed() + QStringLiteral("\n  direct:\n") + normalised(a.value)
                                   + QStringLiteral("\n  remote:\n") + normalised(b.value);
        }
        // All differences are gathered before this check, so one run reports every disagreeing
        // statement instead of stopping at the first.
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("\n"))));
    }

    // The remote rows of the failure table, against the real server.
    void remoteFailureRules_data()
    {
        QTest::addColumn<QString>("situation");  // down | refused | raising
        QTest::newRow("server down") << QStringLiteral("down");
        QTest::newRow("call refused (wrong key)") << QStringLiteral("refused");
        QTest::newRow("call raising (bad statement)") << QStringLiteral("raising");
    }
    void remoteFailureRules()
    {
        QFETCH(QString, situation);
        // Port 1 on the local host is taken as having no listener, which gives the down case a
        // connection failure.
        const QString host = situation == QLatin1String("down") ? QStringLiteral("127.0.0.1:1") : m_server.tcpAddress();
        // In the raising case the key is right and only the statement fails, which separates a
        // server-side error from a refusal.
        Client c(QStringLiteral("1"), host, situation == QLatin1String("refused") ? QStringLiteral("wrong") : m_key);
        const QString sql = situation == QLatin1String("raising") ? QStringLiteral("select x from NoSuchTable")
                                                                   : QStringLiteral("select UserCode from Pub_User");
        Gateway &g = *c.gateway;
        // SqlHasRows is called twice on purpose: first for its value, then to confirm it reports
        // no raised error on failure.
        QCOMPARE(g.SqlHasRows(sql).value, false);
        QVERIFY(!g.SqlHasRows(sql).raised());
        // The second argument is the value that comes back when the call fails, so "kept" must
        // come back unchanged in all three situations.
        const Outcome<QString> scalar = g.SqlScalar(sql, QStringLiteral("kept"));
        QCOMPARE(scalar.value, QStringLiteral("kept"));
        QVERIFY(!scalar.raised());
        // ExecSql reports failure by returning false and leaving the reason in lastError, while
        // OpenSql, two steps below, reports it as a raised outcome.
        QVERIFY(!g.ExecSql(sql));
        QVERIFY(!g.lastError().isEmpty());
        QVERIFY(g.OpenSql(sql).raised());
        // A one-column record with one appended row is enough to reach the save path. In the
        // raising case it targets the missing table so the statement fails on the server.
        RecordSet rs({{QStringLiteral("RegionID"), QMetaType::QString}});
        rs.appendRow({QStringLiteral("000077")});
        // SaveDelta returns 0 on success elsewhere in this file, so a count above zero is the
        // failure signal in each situation.
        QVERIFY(g.SaveDelta(rs, situation == QLatin1String("raising") ? QStringLiteral("NoSuchTable") : QStringLiteral("Region"),
                            QStringLiteral("RegionID"))
                > 0);
        // In the down case the connection must not stay marked connected after the failed calls.
        // The other two situations are not checked here.
        QVERIFY(!c.dm->ActiveConnection()->isConnected() || situation != QLatin1String("down"));
        if (situation == QLatin1String("refused"))
            QVERIFY(g.lastError().contains(QLatin1String("access key")));
    }

    void successOnBothTransports()
    {
        // Type "2" goes to the HTTP URL and both other types to the TCP address, all with the
        // shared key.
        for (const QString &type : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}) {
            Client c(type, type == QLatin1String("2") ? m_server.httpUrl() : m_server.tcpAddress(), m_key);
            Gateway &g = *c.gateway;
            QVERIFY(g.SqlHasRows(QStringLiteral("select * from Pellow")).value);
            QCOMPARE(g.SqlScalar(QStringLiteral("select LocateNM from Locate where LocateID='000001'")).value.isEmpty(), false);
            QVERIFY2(g.ExecSql(QStringLiteral("update Locate set Des='x' where LocateID='000001'")), qPrintable(g.lastError()));
            QCOMPARE(g.OpenSql(QStringLiteral("select * from Pellow order by ServiceType")).value.rowCount(), 3);
            // Each gateway call opens and closes the connection itself, so after a run of calls
            // none is left open.
            QVERIFY(!c.dm->ActiveConnection()->isConnected());
        }
    }

    // The controller reads the front of a line only: the rest never crosses the wire.
    void firstRowsOnly()
    {
        Client c(QStringLiteral("1"), m_server.tcpAddress(), m_key);
        // The second argument limits the rows sent: the same table has 20 rows without it, yet
        // only 2 arrive here.
        const Outcome<RecordSet> o = c.gateway->OpenSql(QStringLiteral("select * from windowflag order by WindowID"), 2);
        QVERIFY2(!o.raised(), qPrintable(o.error));
        QCOMPARE(o.value.rowCount(), 2);
        QCOMPARE(c.gateway->OpenSql(QStringLiteral("select * from windowflag")).value.rowCount(), 20);
    }

    void saveDataStoresAHostileNameLiterally()
    {
        Client c(QStringLiteral("1"), m_server.tcpAddress(), m_key);
        Gateway &g = *c.gateway;
        // The value carries a quote, a closing parenthesis, a second statement and a comment
        // marker, so if it were pasted into SQL text it would change the statement.
        const QString evil = QStringLiteral("O'Brien'); DELETE FROM Queue --");
        RecordSet rs = g.OpenSql(QStringLiteral("select * from Region where 1=0")).value;
        rs.appendRow({QStringLiteral("000555"), evil});
        QCOMPARE(g.SaveDelta(rs, QStringLiteral("Region"), QStringLiteral("RegionID")), 0);
        // A successful SaveDelta leaves the connection open, and the next gateway call closes it,
        // as the check two lines below confirms.
        QVERIFY(c.dm->ActiveConnection()->isConnected());  // until the next call
        QCOMPARE(g.SqlScalar(QStringLiteral("select RegionNM from Region where RegionID='000555'")).value, evil);
        // Reading the value back byte for byte shows it was stored as data. The Queue table's
        // contents are not checked here.
        QVERIFY(!c.dm->ActiveConnection()->isConnected());
    }

    // A new business and its new member variant, saved together: both get keys, the
    // variant its business's.
    void savePellowDataKeys()
    {
        // The test talks to the connection directly to reach GetPellowData and SavePellowData,
        // which the gateway calls in this file do not use.
        Client c(QStringLiteral("1"), m_server.tcpAddress(), m_key);
        RemoteConnection *conn = c.dm->ActiveConnection();
        // setConnected returns an error text, which is empty on success. The connection has to be
        // open before call().
        QCOMPARE(conn->setConnected(true), QString());
        // The first argument is a filter clause appended to the server's query. The second is
        // empty.
        QCborArray args{QStringLiteral(" and LocateID='000001'"), QString()};
        RemoteReply r = conn->call(QStringLiteral("GetPellowData"), args);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QString error;
        // The reply carries the master and detail record sets as CBOR bytes, and fromCbor fills
        // error instead of throwing when they do not decode.
        PellowData data = PellowData::fromCbor(r.result.toByteArray(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(data.master.rowCount(), 3);
        // Both new rows leave ServiceTypeID empty so the server must assign the business key and
        // copy it into the variant row saved in the same call.
        const int row = data.master.appendRow();
        data.master.setValue(row, QStringLiteral("ServiceType"), QStringLiteral("D"));
        data.master.setValue(row, QStringLiteral("LocateID"), QStringLiteral("000001"));
        data.master.setValue(row, QStringLiteral("ServiceTypeID"), QString());
        const int d = data.detail.appendRow();
        data.detail.setValue(d, QStringLiteral("LocateID"), QStringLiteral("000001"));
        data.detail.setValue(d, QStringLiteral("ServiceTypeID"), QString());
        data.detail.setValue(d, QStringLiteral("VIPName"), QStringLiteral("金卡"));
        // Only the changes (delta) of each record set are sent, wrapped with an empty second
        // argument like the read call.
        QCborArray save{PellowDelta{data.master.delta(), data.detail.delta()}.toCbor(), QString()};
        r = conn->call(QStringLiteral("SavePellowData"), save);
        // The connection is closed before the checks so that a failing assertion does not leave it
        // open.
        conn->setConnected(false);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.result.toInteger(), 0);
        Gateway &g = *c.gateway;
        // Three businesses already exist at this location, and the test expects the new one to get
        // "000004" and its variant the same key with VIPCode "V00001".
        QCOMPARE(g.SqlScalar(QStringLiteral("select ServiceTypeID from Pellow where ServiceType='D'")).value,
                 QStringLiteral("000004"));
        const RecordSet variant = g.OpenSql(QStringLiteral("select VIPCode, ServiceTypeID from PrintVIPQueue where VIPName='金卡'")).value;
        QCOMPARE(variant.rowCount(), 1);
        QCOMPARE(variant.text(0, QStringLiteral("VIPCode")), QStringLiteral("V00001"));
        QCOMPARE(variant.text(0, QStringLiteral("ServiceTypeID")), QStringLiteral("000004"));
    }

    void malformedInputNeverStopsTheServer_data()
    {
        // Each row holds the raw bytes to send, a substring of the expected error reply, and
        // whether the server should then close the connection.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("answer");  // part of the error reply; empty: none expected
        QTest::addColumn<bool>("closes");
        // These four bytes stand alone, with no frame() wrapping. The server answers with an error
        // containing "larger" and closes, because the rest of the stream can no longer be framed.
        QTest::newRow("frame over the limit") << QByteArray("\x7f\xff\xff\xff", 4) << QStringLiteral("larger") << true;
        // The payload is framed correctly but is not valid CBOR, so the connection stays usable
        // after the error reply.
        QTest::newRow("malformed cbor") << wire::frame(QByteArray("\xbf\x61", 2)) << QStringLiteral("Malformed") << false;
        QTest::newRow("not a request") << wire::frame(QCborValue(QCborArray{1, 2}).toCbor()) << QStringLiteral("Malformed") << false;
        wire::Request unknown{QStringLiteral("Brennic.Queue"), QStringLiteral("DropEverything"), {}, m_key};
        QTest::newRow("unknown method") << wire::frame(wire::encodeRequest(unknown)) << QStringLiteral("no method") << false;
        wire::Request controller{QStringLiteral("Saldrin.Ondrell"), QStringLiteral("GetPellowData"),
                                 {QString(), QString()}, m_key};
        // The controller's service name is used with a method that exists elsewhere, and the reply
        // must still say "no method".
        QTest::newRow("controller's server has four methods")
            << wire::frame(wire::encodeRequest(controller)) << QStringLiteral("no method") << false;
        wire::Request noKey{QStringLiteral("Brennic.Queue"), QStringLiteral("GetExecuteSql"), {QStringLiteral("select 1"), QStringLiteral("0")}, QString()};
        QTest::newRow("missing key") << wire::frame(wire::encodeRequest(noKey)) << QStringLiteral("access key") << false;
        // A number where the method expects text arguments gives an error mentioning "arguments"
        // rather than a failed statement.
        wire::Request badArgs{QStringLiteral("Brennic.Queue"), QStringLiteral("GetExecuteSql"), {42}, m_key};
        QTest::newRow("wrong arguments") << wire::frame(wire::encodeRequest(badArgs)) << QStringLiteral("arguments") << false;
    }
    void malformedInputNeverStopsTheServer()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        bool closed = false;
        // The shared server's TCP port is used, so every row also shows that the long-running
        // process survives the input.
        const QByteArray reply = rawExchange(m_server.tcpPort, bytes, &closed);
        wire::Reply r;
        QString error;
        // Every row, including the one that closes the connection, must first get back a
        // well-formed error reply.
        QVERIFY2(wire::decodeReply(reply, &r, &error), qPrintable(error));
        QVERIFY2(r.error.contains(answer), qPrintable(r.error));
        // Only the row that sets closes requires a close. The other rows may leave the connection
        // open without failing.
        if (closes)
            QVERIFY(closed);
        // Others are still served.
        Client c(QStringLiteral("1"), m_server.tcpAddress(), m_key);
        // A fresh client with the right key must still be served after each malformed input.
        QVERIFY(c.gateway->SqlHasRows(QStringLiteral("select 1")).value);
    }

    // Four clients in threads draw numbers at once: every number once.
    // Clients drawing numbers at once, with a failing write among them: each number once,
    // whichever way the server writes (each worker on its own connection, or the calls
    // of all handed to one writer and committed in batches).
    void concurrentNumbering_data()
    {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::newRow("workers write") << QStringList();
        QTest::newRow("writer batches") << QStringList{QStringLiteral("--write-batches")};
    }
    void concurrentNumbering()
    {
        QFETCH(QStringList, serverArgs);
        // On PostgreSQL the batching row is skipped, because the writer it tests belongs to the
        // embedded database.
        if (testingPostgres() && !serverArgs.isEmpty())
            QSKIP("the embedded database's writer");
        ServerProcess server;
        QVERIFY2(server.start(QStringList{QStringLiteral("--database"), m_folder, QStringLiteral("--access-key"), m_key}
                              + serverArgs),
                 qPrintable(server.log));
        // Both rows use the same database folder. A different business per row keeps the second
        // row's draws from continuing the first row's numbers, and each row expects to start at
        // "001".
        const QString business = serverArgs.isEmpty() ? QStringLiteral("B") : QStringLiteral("C");
        const int perClient = 50, clients = 4;
        // The vector is sized before any thread starts, and each thread writes only its own entry,
        // so no two threads touch the same list.
        QVector<QStringList> drawn(clients);
        QVector<QThread *> threads;
        for (int t = 0; t < clients; ++t) {
            // Each thread owns its connection. server and drawn are captured by reference and
            // outlive the threads, because they are waited for below.
            threads << QThread::create([this, t, &drawn, &server, business] {
                SocketRemoteConnection conn(RemoteConnection::Socket, QStringLiteral("Brennic.Queue"), m_key);
                conn.setAddress(server.tcpAddress());
                for (int i = 0; i < perClient; ++i) {
                    // Connecting and disconnecting around every draw puts the 50 draws of a thread
                    // on separate connections, which mixes many sessions on the server.
                    conn.setConnected(true);
                    QCborArray args{QStringLiteral("Exec sp_getQueueNum '20261212','%1','000001'").arg(business),
                                    QStringLiteral("0")};
                    const RemoteReply r = conn.call(QStringLiteral("getSqlValueField"), args);
                    // A write that fails in the same stream of calls takes no number with it.
                    QCborArray failing{QStringLiteral("Insert Into Region(RegionID) Values (NULL)"), QStringLiteral("0")};
                    // The insert leaves RegionID NULL. It must fail without undoing or using up
                    // the number drawn just before on the same connection.
                    const RemoteReply bad = conn.call(QStringLiteral("GetExecuteSql"), failing);
                    conn.setConnected(false);
                    // Errors are recorded as text instead of being dropped, so a failed draw shows
                    // in the final compare as an unexpected entry.
                    drawn[t] << (r.ok() ? r.result.toString() : QStringLiteral("error: ") + r.error);
                    // An insert that succeeds adds an extra entry, which makes the list longer
                    // than expected and fails the compare.
                    if (bad.ok())
                        drawn[t] << QStringLiteral("a NULL key was written");
                }
            });
            threads.last()->start();
        }
        QStringList all;
        for (int t = 0; t < clients; ++t) {
            // Each thread is waited for before it is deleted, and only then is its entry in drawn
            // read.
            threads.at(t)->wait();
            delete threads.at(t);
            all += drawn.at(t);
        }
        // Zero-padded numbers sort as text in numeric order, so sorting lines up the draws for a
        // one-to-one compare with no duplicates or gaps allowed.
        all.sort();
        QStringList expected;
        // 4 clients times 50 draws gives 200 numbers, expected as "001" to "200".
        // rightJustified(3, '0') turns 7 into "007".
        for (int i = 1; i <= perClient * clients; ++i)
            expected << QString::number(i).rightJustified(3, QLatin1Char('0'));
        QCOMPARE(all, expected);
        const QString log = server.stop();
        // In the batching row the server's log must mention batches, which shows the writer mode
        // was really in use.
        QVERIFY2(serverArgs.isEmpty() || log.contains(QLatin1String("batches")), qPrintable(log));
    }

    // Open to the network only with a key.
    void listensBeyondThisComputerOnlyWithAKey()
    {
        ServerProcess open;
        // Asking to listen on all interfaces with no key has to make the start fail, and the
        // reason is read from the log that stop() returns.
        QVERIFY(!open.start({QStringLiteral("--database"), m_folder, QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")}));
        QVERIFY2(open.stop().contains(QLatin1String("Without an access key the server listens on this computer only")),
                 qPrintable(open.log));
        QTemporaryDir dir;
        QFile key(dir.filePath(QStringLiteral("key")));
        // The key file ends in a newline while the client sends the key without it, so this start
        // depends on the server reading the key without the line end.
        QVERIFY(key.open(QIODevice::WriteOnly) && key.write("a-long-secret\n") > 0);
        key.close();
        ServerProcess keyed;
        // Port 0 lets the system choose a free port, which ServerProcess reports afterwards as
        // httpPort.
        QVERIFY2(keyed.start({QStringLiteral("--database"), m_folder, QStringLiteral("--http"), QStringLiteral("0.0.0.0:0"),
                              QStringLiteral("--access-key-file"), key.fileName()}),
                 qPrintable(keyed.log));
        // The client reaches the server on the local address even though it listens on all
        // interfaces.
        Client c(QStringLiteral("2"), QStringLiteral("http://127.0.0.1:%1/").arg(keyed.httpPort), QStringLiteral("a-long-secret"));
        QVERIFY(c.gateway->SqlHasRows(QStringLiteral("select 1")).value);
    }

    // No key, whatever its class, changes the schema or the database's settings.
    void schemaAndPragmaRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("pragma") << "PRAGMA query_only=1";
        QTest::newRow("locking mode") << "PRAGMA locking_mode=EXCLUSIVE";
        QTest::newRow("drop") << "drop table Pub_User";
        QTest::newRow("create") << "create table x (a int)";
        QTest::newRow("select into") << "select * into Loot from Pub_User";
        QTest::newRow("create database") << "CREATE DATABASE Other";
    }
    void schemaAndPragmaRefused()
    {
        QFETCH(QString, sql);
        // A raw connection is used so that the same connection carries both the refused statement
        // and the next one.
        SocketRemoteConnection conn(RemoteConnection::Socket, QStringLiteral("Brennic.Queue"), m_key);
        conn.setAddress(m_server.tcpAddress());
        conn.setConnected(true);
        QCborArray args{sql, QStringLiteral("0")};
        // Each row has to be refused with the same message, whether it changes the schema, a
        // setting, or creates a table through select into.
        const RemoteReply r = conn.call(QStringLiteral("GetExecuteSql"), args);
        QVERIFY2(r.error.contains(QLatin1String("not accepted from the programs")), qPrintable(r.error));
        // The next call is served as before (query_only would stop every write).
        QCborArray update{QStringLiteral("Update Region Set Des=Des Where RegionID='x'"), QStringLiteral("0")};
        // If the query_only setting had been applied, this write would fail, so its success shows
        // the refused statement left the connection's state unchanged.
        const RemoteReply w = conn.call(QStringLiteral("GetExecuteSql"), update);
        QVERIFY2(w.ok(), qPrintable(w.error));
    }

    // A program's key runs the statements of its list only, with any values; the
    // administrator's key runs any data statement.
    void allowListPerProgramClass()
    {
        QTemporaryDir dir;
        QFile list(dir.filePath(QStringLiteral("kiosk.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // Listed statements are written in the server's normal form: lower case, tokens split by
        // spaces, and values replaced by "?", so any literal values match a line.
        list.write("# test\nexec sp_getqueuenum ? , ? , ?\nselect count ( * ) from queue where locateid = ?\n");
        list.close();
        // Every other program class gets an empty list file, presumably because the server expects
        // one per class.
        for (const char *other : {"terminal", "controller", "console", "reports", "queuesim"})
            QVERIFY(QFile(dir.filePath(QLatin1String(other) + QStringLiteral(".txt"))).open(QIODevice::WriteOnly));
        ServerProcess server;
        // perProgramKeys supplies the key arguments for each class, and keyFor below returns the
        // key of a named class.
        QVERIFY2(server.start(QStringList{QStringLiteral("--database"), m_folder, QStringLiteral("--allowlists"), dir.path()}
                              + ServerProcess::perProgramKeys(dir.path())),
                 qPrintable(server.log));
        Client kiosk(QStringLiteral("1"), server.tcpAddress(), ServerProcess::keyFor(QStringLiteral("kiosk")));
        QCOMPARE(kiosk.gateway->SqlScalar(QStringLiteral("select count(*) from Queue where LocateID='000009'")).value,
                 QStringLiteral("0"));
        // The draw matches the listed "exec sp_getqueuenum ? , ? , ?" with its three values, so a
        // non-empty number comes back.
        QVERIFY(!kiosk.gateway->SqlScalar(QStringLiteral("Exec sp_getQueueNum '20261212','Q','000001'")).value.isEmpty());
        const QString passwords = QStringLiteral("select count(PASSSTR) from Pub_User");
        // Refused statements come back from SqlScalar as an empty value instead of an error, so
        // emptiness is the refusal signal here.
        QVERIFY(kiosk.gateway->SqlScalar(passwords).value.isEmpty());
        QVERIFY(!kiosk.gateway->ExecSql(QStringLiteral("delete from Pub_User")));
        // The added "or 1=1" turns the statement into a form with two conditions, which no longer
        // matches the listed one-placeholder line.
        QVERIFY(!kiosk.gateway->SqlHasRows(QStringLiteral("select count(*) from Queue where LocateID='1' or 1=1")).value);
        Client admin(QStringLiteral("1"), server.tcpAddress(), ServerProcess::keyFor(QStringLiteral("admin")));
        // The administrator's key is not bound to a list, so the statement refused for the kiosk
        // runs.
        QVERIFY(!admin.gateway->SqlScalar(passwords).value.isEmpty());
        const QString log = server.stop();
        // The log shows the refused statement in its normal form, which is also how it would have
        // to appear in the list file to be accepted.
        QVERIFY2(log.contains(QLatin1String("statement not listed for kiosk: select count ( passstr ) from pub_user")), qPrintable(log));
    }

    // A runaway statement ends at the time or row limit; the other workers serve meanwhile.
    void runawayStatementsStopped_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("answer");
        QTest::newRow("time") << "with recursive c(x) as (select 1 union all select x+1 from c) select count(*) from c"
                              << "ran longer than the server allows (1 s)";
        QTest::newRow("rows") << "with recursive c(x) as (select 1 union all select x+1 from c) select x from c"
                              << "more than 1000 rows";
    }
    void runawayStatementsStopped()
    {
        QFETCH(QString, sql);
        QFETCH(QString, answer);
        ServerProcess server;
        // Two workers let one serve the other client while the other is busy with the runaway
        // statement.
        QVERIFY2(server.start({QStringLiteral("--database"), m_folder, QStringLiteral("--access-key"), m_key,
                               QStringLiteral("--time-limit"), QStringLiteral("1"), QStringLiteral("--max-rows"),
                               QStringLiteral("1000"), QStringLiteral("--workers"), QStringLiteral("2")}),
                 qPrintable(server.log));
        // runaway is written by the thread and read only after wait() returns, so no lock is
        // needed.
        RemoteReply runaway;
        // The unique_ptr deletes the thread object at the end of the test, after it has been
        // waited for.
        std::unique_ptr<QThread> t(QThread::create([&] {
            SocketRemoteConnection conn(RemoteConnection::Socket, QStringLiteral("Brennic.Queue"), m_key);
            conn.setAddress(server.tcpAddress());
            conn.setConnected(true);
            QCborArray args{sql, QStringLiteral("0")};
            runaway = conn.call(QStringLiteral("GetSearchData"), args);
        }));
        t->start();
        // This call is made while the runaway statement is still running, so its success shows the
        // second worker serving meanwhile.
        Client other(QStringLiteral("1"), server.tcpAddress(), m_key);
        QVERIFY(other.gateway->SqlHasRows(QStringLiteral("select LocateID from Locate")).value);
        // The 1 s time limit or the 1000-row limit must end the runaway statement on its own, or
        // this wait does not return.
        t->wait();
        QVERIFY2(runaway.error.contains(answer), qPrintable(runaway.error));
    }

    // SIGTERM ends the server soon even while a statement runs or waits for a lock.
    void stopsWhileAStatementRuns_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("lockHeld");
        QTest::newRow("endless statement")
            << "with recursive c(x) as (select 1 union all select x+1 from c) select count(*) from c" << false;
        QTest::newRow("waiting for a lock") << "Update Region Set Des=Des" << true;
    }
    void stopsWhileAStatementRuns()
    {
        QFETCH(QString, sql);
        QFETCH(bool, lockHeld);
        // Only the lock row opens this direct engine. It holds an open transaction so the server's
        // update has to wait for it.
        std::unique_ptr<database::Engine> holder;
        if (lockHeld) {
            if (testingPostgres())
                QSKIP("the embedded engine's file lock");
            QString error;
            // Opening the folder directly with the "Queue" location gives a second engine on the
            // same database file, beside the server's own.
            holder = database::openDatabase(database::parseLocation(m_folder, QStringLiteral("Queue")), &error);
            QVERIFY2(holder && holder->begin(true).ok(), qPrintable(error));
        }
        ServerProcess server;
        // The call sent below carries no key, and this server is started without one, so the call
        // is accepted.
        QVERIFY(server.start({QStringLiteral("--database"), m_folder, QStringLiteral("--time-limit"), QStringLiteral("0")}));
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), server.tcpPort);
        QVERIFY(s.waitForConnected(5000));
        wire::Request call{QStringLiteral("Brennic.Queue"), QStringLiteral("GetSearchData"), {sql, QStringLiteral("0")}, QString()};
        s.write(wire::frame(wire::encodeRequest(call)));
        QVERIFY(s.waitForBytesWritten(5000));
        // The 300 ms pause lets the server receive the call and start the statement or the lock
        // wait before the stop signal.
        QTest::qWait(300);
        // QProcess::terminate sends SIGTERM on Unix. The server must exit within 2 s with code 0
        // despite the busy worker.
        server.process.terminate();
        QVERIFY(server.process.waitForFinished(2000));
        QCOMPARE(server.process.exitCode(), 0);
        // Rolling back ends the transaction the holder opened and releases its lock.
        if (holder)
            holder->rollback();
    }

    // Through a superuser login any client could read the database server's files.
    void superuserLoginRefused()
    {
        if (!testingPostgres())
            QSKIP("PostgreSQL only (HQ_TEST_PG)");
        ServerProcess server;
        // Clearing clusterAdministrator changes how ServerProcess prepares the PostgreSQL login,
        // and this start is expected to be refused, with "is a superuser" in the log.
        server.clusterAdministrator = false;
        QVERIFY(!server.start({QStringLiteral("--database"), m_folder}));
        QVERIFY2(server.stop().contains(QLatin1String("is a superuser")), qPrintable(server.log));
    }

    // A flood of failing calls leaves a bounded trace in the log.
    void failedCallsLoggedAtABoundedRate()
    {
        ServerProcess server;
        QVERIFY(server.start({QStringLiteral("--database"), m_folder}));
        // The empty key works only because this server is started without --access-key. Each call
        // then fails on the missing table instead of being refused.
        SocketRemoteConnection conn(RemoteConnection::Socket, QStringLiteral("Brennic.Queue"), QString());
        conn.setAddress(server.tcpAddress());
        conn.setConnected(true);
        // Each statement names a different table, so the calls are distinct failures and none of
        // them repeats an earlier one.
        for (int i = 0; i < 100; ++i) {
            QCborArray args{QStringLiteral("select * from NoSuchTable%1").arg(i), QStringLiteral("0")};
            QVERIFY(!conn.call(QStringLiteral("GetExecuteSql"), args).ok());
        }
        const QString log = server.stop();
        // Of the 100 failed calls, 20 are logged one per line and the remaining 80 are summed up
        // in a single line.
        QCOMPARE(log.count(QLatin1String("failed:")), 20);
        QVERIFY2(log.contains(QLatin1String("80 more refused or failed calls were not logged")), qPrintable(log));
    }

    // One body length, told once.
    void httpFramingStrict_data()
    {
        QTest::addColumn<QByteArray>("headers");
        // The body "hello" is 5 bytes. Each row frames it in a way that is ambiguous or malformed,
        // and the server has to answer 400 instead of guessing a length.
        QTest::newRow("two lengths") << QByteArray("Content-Length: 5\r\nContent-Length: 0\r\n");
        QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n");
        QTest::newRow("signed length") << QByteArray("Content-Length: +5\r\n");
    }
    void httpFramingStrict()
    {
        QFETCH(QByteArray, headers);
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_server.httpPort);
        QVERIFY(s.waitForConnected(5000));
        // Host is given so the request differs from a valid one only in the headers under test.
        s.write("POST / HTTP/1.1\r\nHost: x\r\n" + headers + "\r\nhello");
        QVERIFY(s.waitForReadyRead(5000));
        // Only the status line is checked, so the body length the server might have used does not
        // matter.
        QVERIFY(s.readAll().startsWith("HTTP/1.1 400"));
    }

    // Wrong keys on one connection are answered later and later, then the connection closes.
    void wrongKeysSlowedDown()
    {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_server.tcpPort);
        QVERIFY(s.waitForConnected(5000));
        // All four guesses go on one connection, which is what the growing delay is counted
        // against.
        wire::Request guess{QStringLiteral("Brennic.Queue"), QStringLiteral("GetExecuteSql"), {QStringLiteral("select 1"), QStringLiteral("0")},
                            QStringLiteral("guess")};
        QElapsedTimer clock;
        clock.start();
        // The frames are written back to back without waiting for answers, so the server delays
        // each one in turn.
        for (int i = 0; i < 4; ++i)
            s.write(wire::frame(wire::encodeRequest(guess)));
        wire::FrameReader reader;
        QByteArray payload;
        int answers = 0;
        // The loop stops after four answers or 10 s without data, and several frames arriving in
        // one read are all counted.
        while (answers < 4 && s.waitForReadyRead(10000)) {
            reader.append(s.readAll());
            while (reader.next(&payload) == wire::FrameReader::Frame)
                ++answers;
        }
        QCOMPARE(answers, 4);
        // Delays of 100, 200, 400 and 800 ms, doubling each time, add up to at least 1500 ms for
        // the four answers.
        QVERIFY(clock.elapsed() >= 100 + 200 + 400 + 800);
    }

    void logsStartRefusalsAndStop()
    {
        // The shared server is stopped here, so this slot must stay the last one declared.
        const QString log = m_server.stop();
        QVERIFY(log.contains(QLatin1String("queue-server started")));
        QVERIFY(log.contains(QLatin1String("refused a call from 127.0.0.1: wrong or missing access key")));
        QVERIFY(log.contains(QLatin1String("queue-server stopped")));
        // One line per start, stop, refused and failed call; none per call served.
        static const QRegularExpression kinds(QStringLiteral("queue-server (started|stopped)|refused a call|a call from .* failed|not logged"));
        // Every non-empty line must be one of these kinds, so a line logged for a call that
        // succeeded would fail the test.
        for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(kinds.match(line).hasMatch(), qPrintable(line));
        // A normal exit with code 0 shows the server shut down cleanly after everything the
        // earlier tests sent it.
        QCOMPARE(m_server.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_server.process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
