/*
 * Drives each console flow against a ConsoleWorld built with "1": the six editors under three
 * logins, the login form, system configuration and a database upgrade. Afterwards it checks that
 * no error or failure dialog appeared and that the server's log names no statement "not listed".
 * walk_data makes one row per flow and login, and walk picks the helper by the row's "what"
 * column. The helpers only make calls. The pass or fail for the statement list comes at the end of
 * walk, once the whole flow has been sent.
 */
#include "consoleworld.h"

#include "console/consolelogin.h"
#include "console/maintenance.h"
#include "console/sysconfig.h"

#include "foundation/versioncheck.h"

#include <QtTest>

using namespace console;

// Every statement the console sends in its normal use, through queue-server with the
// console's key: a statement missing from the console's list fails here (and a run of
// scripts/allowlists records the list from this walk).
class TestConsoleStatements : public QObject {
    Q_OBJECT

    // One editor: opened (look-ups, master), filtered, a record added, edited and deleted.
    static void walkEditor(ConsoleWorld &w, const QString &editor, const QString &added, const QString &edited)
    {
        // The editor named by the row; fill and the atn actions below send its statements through
        // the gateway.
        auto e = makeEditor(editor, *w.context);
        // The filter strip: every combination of store, region and code.
        for (int chosen = 7; chosen >= 0; --chosen) {
            // chosen counts down from 7 to 0. Bit 1 sets the store, bit 2 the region and bit 4 the
            // code, so 5 (binary 101) sets store and code and leaves the region empty. The last
            // pass, 0, clears all three, so the add, edit and delete below run with every filter
            // empty.
            e->filterLocateID = chosen & 1 ? QStringLiteral("000001") : QString();
            e->filterRegionID = chosen & 2 ? QStringLiteral("000001") : QString();
            e->filterCode = chosen & 4 ? QStringLiteral("0") : QString();
            e->atnRefresh();
        }
        e->atnNew();
        fill(*e, added);
        // Only the business editor has detail rows, and this cast relies on makeEditor("business")
        // returning a TFServerConfig. A variant is added before the first save so the detail
        // inserts are sent as well.
        if (editor == QLatin1String("business")) {
            auto &b = static_cast<TFServerConfig &>(*e);
            const int d = b.appendDetail();
            b.setDetailValue(d, QStringLiteral("VIPName"), QStringLiteral("金卡外汇"));
        }
        e->atnSave();
        fill(*e, edited);
        // The edit pass deletes the first variant. The isEmpty guard keeps first() off an empty
        // list if the save kept no detail rows.
        if (editor == QLatin1String("business") && !static_cast<TFServerConfig &>(*e).detailRows().isEmpty()) {
            auto &b = static_cast<TFServerConfig &>(*e);
            b.deleteDetail(b.detailRows().first());
        }
        e->atnSave();
        // The final refresh sends the re-read that follows a delete.
        e->atnDelete();
        e->atnRefresh();
    }

    static void walkLogin(ConsoleWorld &w)
    {
        // Clears the values walk's loginAs left behind, so activation starts from no login.
        w.login = {};
        ConsoleLogin l(*w.gateway, w.login, w.dialogs);
        QCOMPARE(l.activate(w.fixture.registry), ConsoleLogin::Activation::Ready);
        // The login form asks for a newer program first.
        w.gateway->dataModule().sysInfo().AppDir = w.fixture.dir.path() + QLatin1Char('/');
        const foundation::VersionCheckResult version = foundation::VersionCheck(*w.gateway, QStringLiteral("Tarvane"));
        QVERIFY2(version.error.isEmpty(), qPrintable(version.error));
        l.nameChanged(QStringLiteral("张敏"));
        QVERIFY(l.confirm(QStringLiteral("张敏"), QStringLiteral("1")));
        l.logout();
        // After logout the wrong password shows the password-error dialog. takeLast removes it so
        // the error check at the end of walk does not count this expected refusal.
        QVERIFY(!l.confirm(QStringLiteral("张敏"), QStringLiteral("2")));
        QCOMPARE(w.dialogs.shown.takeLast(), QStringLiteral("排队系统|用户密码错误！"));
        l.nameChanged(QStringLiteral("Wren"));
        QVERIFY(l.confirm(QStringLiteral("Wren"), QStringLiteral("Wren")));
        // changeBuiltInPassword reads these two scripted inputs, the new password and its repeat,
        // after logging in as the built-in account.
        w.dialogs.inputs = {QStringLiteral("n3w-pass"), QStringLiteral("n3w-pass")};
        QVERIFY(l.changeBuiltInPassword());
        l.logout();
    }

    static void walkSysConfig(ConsoleWorld &w)
    {
        SysConfig c(*w.gateway, w.login, w.dialogs);
        c.create();
        c.selectStore(0);
        c.printText = QStringLiteral("欢迎光临\n请保管好您的票据");
        for (int page : {SysConfig::PrintPage, SysConfig::VoicePage, SysConfig::HoursPage}) {
            if (page == SysConfig::HoursPage)
                c.hours().setValue(0, QStringLiteral("TheNumber"), QStringLiteral("08:00:00"));
            QVERIFY(c.save(page));
        }
    }

private slots:
    void walk_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("edited");
        // Each row gives the editor name, the fields for the add and the fields for the edit, in
        // the name=value;... form that fill reads.
        const char *const editors[][3] = {
            {"region", "Code=09;RegionNM=西区", "RegionNM=西区二"},
            {"store", "Code=0009;LocateNM=新店;RegionID=000001", "LocateNM=新店二"},
            {"user", "Code=1009;UserName=王五;LocateID=000001;Levels=操作员;PASSSTR=pw9", "UserName=王五二;PASSSTR=pw8"},
            {"business", "ServiceType=D;servicedescription=外汇业务;LocateID=000001;WaitTime=15", "servicedescription=外汇"},
            {"window", "WindowID=21;LocateID=000001;ServiceType0=000001;LEDAddr=21", "ServiceType1=000002"},
            {"display", "WindowID=9;LocateID=000001;DisplayText=9号窗口", "DisplayText=九号窗口"},
        };
        // The three kinds of login see different rows, so their statements differ.
        for (const char *who : {"Wren", "admin", "operator"})
            for (const auto &e : editors)
                QTest::addRow("%s, %s", e[0], who) << QString::fromUtf8(e[0]) << QString::fromLatin1(who) << QString::fromUtf8(e[1])
                                                   << QString::fromUtf8(e[2]);
        // An empty "who" still logs in: walk falls back to Wren before walkLogin clears it.
        QTest::newRow("login") << "login" << "" << "" << "";
        for (const char *who : {"Wren", "admin"})
            QTest::addRow("system configuration, %s", who) << "sysconfig" << QString::fromLatin1(who) << "" << "";
        QTest::newRow("database upgrade") << "upgrade" << "Wren" << "" << "";
    }
    void walk()
    {
        QFETCH(QString, what);
        QFETCH(QString, who);
        QFETCH(QString, added);
        QFETCH(QString, edited);
        // "1" is the value the editor tests label tcp.
        ConsoleWorld w(QStringLiteral("1"));
        w.loginAs(who.isEmpty() ? QStringLiteral("Wren") : who);
        if (what == QLatin1String("login"))
            walkLogin(w);
        else if (what == QLatin1String("sysconfig"))
            walkSysConfig(w);
        else if (what == QLatin1String("upgrade"))
            QVERIFY(!upgradeDatabase(*w.gateway).isEmpty());
        else
            walkEditor(w, what, added, edited);
        // No shown dialog may contain the words for error or failure.
        QCOMPARE(w.dialogs.shown.filter(QStringLiteral("错误")), QStringList());
        QCOMPARE(w.dialogs.shown.filter(QStringLiteral("失败")), QStringList());
        // stop ends the server and returns its log. A statement missing from the console's list
        // appears there as "not listed", and the log is printed if the check fails.
        const QString log = w.server->stop();
        QVERIFY2(!log.contains(QLatin1String("not listed")), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestConsoleStatements)
#include "tst_consolestatements.moc"
