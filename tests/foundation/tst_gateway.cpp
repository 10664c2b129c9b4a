/*
 * Tests Gateway over the direct path (type "-1") and the remote paths, which run through a
 * FakeRemoteConnection whose handler plays the application server. A table of operation, path and
 * failure fixes, for each case, the value returned, whether an error reaches the caller, and the
 * connect, call and disconnect log. Separate tests cover arguments passed by reference to the
 * server, a SaveDelta that stays connected, an unknown connection type, SQL generated by
 * resolverStatement with quoting, a direct save round trip with a conflict, FillComboFromSql, and
 * CheckRight.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "foundation/resolver.h"

#include "database/sqlquote.h"

#include <QtTest>

using namespace foundation;

namespace {

// Matches exactly one user, 000001. The direct "none" rows expect "true" and "000001" from it.
const QString kGood = QStringLiteral("select UserCode from Pub_User where UserCode='000001'");
// Fails on any direct path, which is how the "statement" rows provoke an error.
const QString kBad = QStringLiteral("select UserCode from NoSuchTable");

// One row of users, with a change, for SaveDelta.
RecordSet oneInsert(const QString &code)
{
    // Three string columns, with one appended row that counts as an insert for SaveDelta.
    RecordSet rs({{QStringLiteral("UserCode"), QMetaType::QString}, {QStringLiteral("UserName"), QMetaType::QString},
                  {QStringLiteral("LocateID"), QMetaType::QString}});
    rs.appendRow({code, QStringLiteral("新人"), QStringLiteral("000001")});
    return rs;
}

// What the fake application server answers: "ok", "raise", "refuse" (a non-zero answer).
RemoteReply serve(const QString &how, const QString &method)
{
    RemoteReply r;
    // "raise" fails every method with a server error, whatever was called.
    if (how == QLatin1String("raise")) {
        r.error = QStringLiteral("server said no");
    } else if (method == QLatin1String("getSqlValueField")) {
        // The scalar and has-rows calls both receive this one value.
        r.result = QStringLiteral("000001");
    } else if (method == QLatin1String("GetSearchData")) {
        RecordSet rs({{QStringLiteral("UserCode"), QMetaType::QString}});
        rs.appendRow({QStringLiteral("000001")});
        // The search result travels as CBOR and decodes to one row.
        r.result = rs.toCbor();
    } else {
        // Any other method answers 2 for "refuse" and 0 otherwise. "none" and "connect" therefore
        // also get 0, and for "connect" the handler is never reached.
        r.result = how == QLatin1String("refuse") ? 2 : 0;
    }
    return r;
}

} // namespace

class TestGateway : public QObject {
    Q_OBJECT
private slots:
    // Operation × path × failure: what the caller gets, whether it was raised, and the
    // connect / call / disconnect sequence on the remote path.
    void failureTable_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("type");      // "-1" direct, "1" socket
        QTest::addColumn<QString>("failure");   // none | statement | raise | refuse | connect
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("raised");
        QTest::addColumn<QString>("log");

        const QString d = QStringLiteral("-1"), r = QStringLiteral("1");
        const QString callLog = QStringLiteral("connect Socket|call %1|disconnect Socket");
        const QString failedConnect = QStringLiteral("connect-failed Socket");
        // Returning the row by reference lets each line chain the values of its six columns.
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        row("HasRows direct") << "hasrows" << d << "none" << "true" << false << "";
        // The direct has-rows call raises on a bad statement, while its remote counterpart only
        // answers false.
        row("HasRows direct error raises") << "hasrows" << d << "statement" << "false" << true << "";
        row("HasRows remote") << "hasrows" << r << "none" << "true" << false << callLog.arg(QLatin1String("getSqlValueField"));
        row("HasRows remote error swallowed") << "hasrows" << r << "raise" << "false" << false << callLog.arg(QLatin1String("getSqlValueField"));
        row("HasRows remote no connection") << "hasrows" << r << "connect" << "false" << false << failedConnect;

        row("Scalar direct") << "scalar" << d << "none" << "000001" << false << "";
        // On failure the scalar returns the caller's default text, here "caller".
        row("Scalar direct error raises") << "scalar" << d << "statement" << "caller" << true << "";
        row("Scalar remote") << "scalar" << r << "none" << "000001" << false << callLog.arg(QLatin1String("getSqlValueField"));
        row("Scalar remote error keeps caller's text") << "scalar" << r << "raise" << "caller" << false << callLog.arg(QLatin1String("getSqlValueField"));
        row("Scalar remote no connection") << "scalar" << r << "connect" << "caller" << false << failedConnect;

        row("Exec direct") << "exec" << d << "none" << "true" << false << "";
        // ExecSql never raises on either path; it just returns false.
        row("Exec direct error swallowed") << "exec" << d << "statement" << "false" << false << "";
        // A remote execute succeeds only when the server answers 0.
        row("Exec remote 0 is success") << "exec" << r << "none" << "true" << false << callLog.arg(QLatin1String("GetExecuteSql"));
        row("Exec remote other answer is failure") << "exec" << r << "refuse" << "false" << false << callLog.arg(QLatin1String("GetExecuteSql"));
        row("Exec remote error swallowed") << "exec" << r << "raise" << "false" << false << callLog.arg(QLatin1String("GetExecuteSql"));

        row("Open direct") << "open" << d << "none" << "1" << false << "";
        row("Open direct error raises") << "open" << d << "statement" << "0" << true << "";
        row("Open remote") << "open" << r << "none" << "1" << false << callLog.arg(QLatin1String("GetSearchData"));
        // Open raises on every remote failure, and it still disconnects first.
        row("Open remote error raises after disconnecting") << "open" << r << "raise" << "0" << true << callLog.arg(QLatin1String("GetSearchData"));
        row("Open remote no connection raises") << "open" << r << "connect" << "0" << true << failedConnect;

        row("SaveDelta direct") << "save" << d << "none" << "0" << false << "";
        row("SaveDelta direct error counted") << "save" << d << "statement" << "1" << false << "";
        // The SaveData log has no disconnect: the connection is left for the next call.
        row("SaveDelta remote stays connected") << "save" << r << "none" << "0" << false << "connect Socket|call SaveData";
        // The server's non-zero answer, here 2, is returned as the failed-row count.
        row("SaveDelta remote failed rows") << "save" << r << "refuse" << "2" << false << "connect Socket|call SaveData";
        row("SaveDelta remote error counted") << "save" << r << "raise" << "1" << false << "connect Socket|call SaveData";
        row("SaveDelta remote no connection") << "save" << r << "connect" << "1" << false << failedConnect;

        // The expected next code is 000003.
        row("NextCode direct skips Admin") << "nextcode" << d << "none" << "000003" << false << "";
        row("NextCode direct error raises") << "nextcode" << d << "statement" << "" << true << "";
        // NextCode raises on a remote type without attempting a connection, so the log is empty.
        row("NextCode is direct only") << "nextcode" << r << "none" << "" << true << "";
        row("NextPrefixedCode direct error raises") << "nextprefixed" << d << "statement" << "" << true << "";
    }
    void failureTable()
    {
        QFETCH(QString, op);
        QFETCH(QString, type);
        QFETCH(QString, failure);
        QFETCH(QString, value);
        QFETCH(bool, raised);
        QFETCH(QString, log);
        GatewayFixture f(type);
        QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
        // The direct type has no active remote connection, so remote() returns null and the
        // handler setup is skipped.
        if (FakeRemoteConnection *c = f.remote()) {
            if (failure == QLatin1String("connect"))
                c->connectError = QStringLiteral("host unreachable");
            // failure is captured by value, so the handler outlives this scope safely.
            c->handler = [failure](const QString &method, QCborArray &) { return serve(failure, method); };
        }
        const QString sql = failure == QLatin1String("statement") ? kBad : kGood;
        Gateway &g = *f.gateway;
        QString got;
        QString error;
        if (op == QLatin1String("hasrows")) {
            const auto o = g.SqlHasRows(sql);
            got = o.value ? QStringLiteral("true") : QStringLiteral("false");
            error = o.error;
        } else if (op == QLatin1String("scalar")) {
            const auto o = g.SqlScalar(sql, QStringLiteral("caller"));
            got = o.value;
            error = o.error;
        } else if (op == QLatin1String("exec")) {
            // The statement case updates a missing table, so the direct path fails.
            got = g.ExecSql(failure == QLatin1String("statement")
                                ? QStringLiteral("update NoSuchTable set a=1")
                                : QStringLiteral("update Pub_User set UserName='x' where UserCode='000001'"))
                      ? QStringLiteral("true")
                      : QStringLiteral("false");
        } else if (op == QLatin1String("open")) {
            const auto o = g.OpenSql(sql);
            got = QString::number(o.value.rowCount());
            error = o.error;
        } else if (op == QLatin1String("save")) {
            // Saving to NoSuchTable makes the direct insert fail, and that failure counts as one
            // failed row.
            got = QString::number(g.SaveDelta(oneInsert(QStringLiteral("000050")),
                                              failure == QLatin1String("statement") ? QStringLiteral("NoSuchTable")
                                                                                    : QStringLiteral("Pub_User"),
                                              QStringLiteral("UserCode")));
        } else {
            const QString table = failure == QLatin1String("statement") ? QStringLiteral("NoSuchTable") : QStringLiteral("Pub_User");
            const CodeResult c = op == QLatin1String("nextcode")
                                     ? g.NextCode(table, QStringLiteral("UserCode"), 6)
                                     : g.NextPrefixedCode(table, QStringLiteral("VIPCode"), QStringLiteral("V"), 6);
            got = c.code;
            error = c.error;
        }
        QCOMPARE(got, value);
        QCOMPARE(!error.isEmpty(), raised);
        // The log is the whole sequence joined with '|', so even one extra connect or disconnect
        // fails the row.
        QCOMPARE(f.log.join(QLatin1Char('|')), log);
        // Swallowed or not, the failure is never lost.
        if (failure != QLatin1String("none") || raised)
            QVERIFY(!g.lastError().isEmpty());
    }

    void remoteArguments()
    {
        GatewayFixture f(QStringLiteral("2"));
        QVector<QCborArray> seen;
        f.remote()->handler = [&seen](const QString &method, QCborArray &args) {
            // Copies the arguments before the handler changes them, so seen holds what was sent.
            seen << args;
            if (method == QLatin1String("GetExecuteSql"))
                args[1] = QStringLiteral("1");  // the mode travels by reference
            return serve(QStringLiteral("ok"), method);
        };
        f.info.RemoteCallMode = QStringLiteral("0");
        f.gateway->SqlHasRows(kGood);
        f.gateway->ExecSql(kGood);
        f.gateway->SqlScalar(kGood);
        // Has-rows sends an empty mode, not the stored one.
        QCOMPARE(seen.at(0), (QCborArray{kGood, QString()}));  // by value, empty
        QCOMPARE(seen.at(1), (QCborArray{kGood, QStringLiteral("0")}));
        // The "1" written back by the execute call reaches the next call, proving the mode is
        // carried by reference into the gateway's state.
        QCOMPARE(seen.at(2), (QCborArray{kGood, QStringLiteral("1")}));
        QCOMPARE(f.remote()->address(), QStringLiteral("127.0.0.1"));
    }

    void saveDeltaLeavesTheConnectionToTheNextCall()
    {
        GatewayFixture f(QStringLiteral("1"));
        QByteArray sent;
        f.remote()->handler = [&sent](const QString &method, QCborArray &args) {
            if (method == QLatin1String("SaveData"))
                sent = args.at(0).toByteArray();
            return serve(QStringLiteral("ok"), method);
        };
        // Zero failed rows.
        QCOMPARE(f.gateway->SaveDelta(oneInsert(QStringLiteral("000050")), QStringLiteral("Pub_User"), QStringLiteral("UserCode")), 0);
        QVERIFY(f.remote()->isConnected());
        // The execute reuses the open connection: the log shows no second connect, and it
        // disconnects afterwards.
        QVERIFY(f.gateway->ExecSql(kGood));
        QCOMPARE(f.log, (QStringList{QStringLiteral("connect Socket"), QStringLiteral("call SaveData"),
                                     QStringLiteral("call GetExecuteSql"), QStringLiteral("disconnect Socket")}));
        QVERIFY(!f.remote()->isConnected());
        // The delta reached the server as a packet it can read.
        QString error;
        // The first SaveData argument is the CBOR delta, and it decodes to one change.
        const Delta d = Delta::fromCbor(sent, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(d.changes.size(), 1);
    }

    void unknownTypeHasNoConnection()
    {
        GatewayFixture f(QStringLiteral("7"));
        // Type "7" maps to no connection.
        QVERIFY(!f.dm->ActiveConnection());
        QVERIFY(!f.gateway->ExecSql(kGood));
        // The error quotes the unknown type.
        QVERIFY(f.gateway->lastError().contains(QLatin1String("\"7\"")));
        QVERIFY(!f.gateway->OpenSql(kGood).ok());
    }

    void resolverStatements_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        const int I = Delta::Insert, M = Delta::Modify, D = Delta::Delete;
        // Insert leaves out the null Note column. Identifiers are bracketed, strings quoted with
        // doubled apostrophes, and the integer left bare.
        QTest::newRow("insert skips nulls") << I << "LocateID,WindowID"
                                            << "INSERT INTO [windowstatus_config] ([LocateID], [WindowID], [Name]) "
                                               "VALUES ('000001', 3, 'O''Brien''); DELETE FROM Queue --')";
        // Update sets only Name, the one field that differs from the original. The space after the
        // comma in the keys is trimmed.
        QTest::newRow("update by keys, changed fields only")
            << M << "LocateID, WindowID"
            << "UPDATE [windowstatus_config] SET [Name] = 'O''Brien''); DELETE FROM Queue --' "
               "WHERE [LocateID] = '000001' AND [WindowID] = 3";
        QTest::newRow("delete by keys") << D << "LocateID,WindowID"
                                        << "DELETE FROM [windowstatus_config] WHERE [LocateID] = '000001' AND [WindowID] = 3";
        // Without keys, every original value forms the WHERE, and a null becomes IS NULL.
        QTest::newRow("no keys: all loaded values") << D << ""
                                                    << "DELETE FROM [windowstatus_config] WHERE [LocateID] = '000001' "
                                                       "AND [WindowID] = 3 AND [Name] = 'old' AND [Note] IS NULL";
    }
    void resolverStatements()
    {
        QFETCH(int, kind);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        Delta d;
        d.fields = {{QStringLiteral("LocateID"), QMetaType::QString}, {QStringLiteral("WindowID"), QMetaType::LongLong},
                    {QStringLiteral("Name"), QMetaType::QString}, {QStringLiteral("Note"), QMetaType::QString}};
        const QString evil = QStringLiteral("O'Brien'); DELETE FROM Queue --");
        const QVector<QVariant> original{QStringLiteral("000001"), 3, QStringLiteral("old"), QVariant()};
        const QVector<QVariant> current{QStringLiteral("000001"), 3, evil, QVariant()};
        Delta::Change c;
        c.kind = Delta::Kind(kind);
        // An insert has no original values and a delete has no current values.
        if (c.kind != Delta::Insert)
            c.original = original;
        if (c.kind != Delta::Delete)
            c.current = current;
        // The two trailing fields are left empty.
        const ResolverTarget t{QStringLiteral("windowstatus_config"), ResolverTarget::splitKeys(keys), QString(), QString()};
        QCOMPARE(resolverStatement(d, c, t), expected);
    }

    // Through the direct path into the database and back: a hostile name is stored as
    // typed, the code field is drawn on insert, updates and deletions find rows by key.
    void saveDeltaDirectRoundTrip()
    {
        GatewayFixture f(QStringLiteral("-1"));
        Gateway &g = *f.gateway;
        const QString evil = QStringLiteral("O'Brien'); DELETE FROM Queue --");
        const QString load = QStringLiteral("Select * from Region order by RegionID");
        Outcome<RecordSet> o = g.OpenSql(load);
        QVERIFY(o.ok());
        RecordSet rs = o.value;
        const int before = rs.rowCount();
        // The new row carries only a name. The fourth SaveDelta argument names RegionID as the
        // field to fill in on insert.
        const int row = rs.appendRow();
        rs.setValue(row, QStringLiteral("RegionNM"), evil);
        QCOMPARE(g.SaveDelta(rs, QStringLiteral("Region"), QStringLiteral("RegionID"), QStringLiteral("RegionID")), 0);
        // The hostile name comes back exactly as typed.
        QCOMPARE(g.SqlScalar(QStringLiteral("select RegionNM from Region where RegionNM=") + database::sqlQuote(evil)).value, evil);
        const QString code = g.SqlScalar(QStringLiteral("select max(RegionID) from Region")).value;
        // The drawn code is six characters long.
        QCOMPARE(code.size(), 6);

        rs = g.OpenSql(load).value;
        QCOMPARE(rs.rowCount(), before + 1);
        // The rows are ordered by RegionID, and the new code is the maximum, so the new row sits
        // at index "before".
        rs.setValue(before, QStringLiteral("RegionNM"), QStringLiteral("东区"));
        QCOMPARE(g.SaveDelta(rs, QStringLiteral("Region"), QStringLiteral("RegionID")), 0);
        QCOMPARE(g.SqlScalar(QStringLiteral("select RegionNM from Region where RegionID=") + database::sqlQuote(code)).value,
                 QStringLiteral("东区"));

        // Someone else removed the row meanwhile: the change fails and nothing of the
        // delta is stored.
        rs = g.OpenSql(load).value;
        rs.setValue(before, QStringLiteral("RegionNM"), QStringLiteral("西区"));
        rs.appendRow({QStringLiteral("999999"), QStringLiteral("never")});
        QVERIFY(g.ExecSql(QStringLiteral("delete from Region where RegionID=") + database::sqlQuote(code)));
        // A modify of a deleted row counts as one failure.
        QCOMPARE(g.SaveDelta(rs, QStringLiteral("Region"), QStringLiteral("RegionID")), 1);
        QVERIFY(g.lastError().contains(QLatin1String("changed by another user")));
        // The insert in that same delta was not kept either: the whole delta is discarded.
        QCOMPARE(g.SqlHasRows(QStringLiteral("select * from Region where RegionID='999999'")).value, false);
    }

    void fillCombo_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("addAll");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("raised");
        // With addAll, "所有" comes first, and an empty result leaves it as the only item.
        QTest::newRow("empty with all") << "select LocateNM from Locate where 1=0" << true << QStringList{QStringLiteral("所有")} << false;
        QTest::newRow("rows in order") << "select ServiceType from Pellow order by ServiceType" << false
                                       << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")} << false;
        // On error the old list stays as it was. On success it is replaced, so "old" disappears.
        QTest::newRow("error reaches the caller, list untouched") << "select x from NoSuchTable" << true
                                                                  << QStringList{QStringLiteral("old")} << true;
    }
    void fillCombo()
    {
        QFETCH(QString, sql);
        QFETCH(bool, addAll);
        QFETCH(QStringList, items);
        QFETCH(bool, raised);
        GatewayFixture f(QStringLiteral("-1"));
        QStringList list{QStringLiteral("old")};
        QCOMPARE(!f.gateway->FillComboFromSql(sql, list, addAll).isEmpty(), raised);
        QCOMPARE(list, items);
    }

    void checkRight_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("userStore");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("allowed");
        const QString admin = QStringLiteral("管理员"), zhang = QStringLiteral("张敏");
        const QString one = QStringLiteral("一店"), two = QStringLiteral("二店");
        // The store being checked is 二店. Access is granted to the built-in administrator name, to
        // a user of that store, or when the admin flag is set.
        QTest::newRow("built-in administrator") << admin << one << false << true;
        QTest::newRow("own store") << zhang << two << false << true;
        QTest::newRow("administrator flag") << zhang << one << true << true;
        QTest::newRow("other store") << zhang << one << false << false;
    }
    void checkRight()
    {
        QFETCH(QString, user);
        QFETCH(QString, userStore);
        QFETCH(bool, admin);
        QFETCH(bool, allowed);
        LoginValues login;
        login.UserName = user;
        login.LocateNM = userStore;
        login.IsAdmin = admin;
        ScriptedDialogs dialogs;
        QCOMPARE(CheckRight(QStringLiteral("二店"), login, dialogs), allowed);
        // A refusal shows one message. An allowed check shows nothing.
        QCOMPARE(dialogs.shown, allowed ? QStringList()
                                        : QStringList{QStringLiteral("提示|此门店不是您所属门店，您不能进行此操作！")});
    }
};

QTEST_GUILESS_MAIN(TestGateway)
#include "tst_gateway.moc"
