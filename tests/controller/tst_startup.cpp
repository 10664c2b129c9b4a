/*
 * Qt Test cases for the controller's start-up: the database retry loop of StartSequence, the
 * hand-off between two SingleInstance objects that share a name, and LedConfig, the settings
 * dialog's logic, which loads defaults and, on confirm, writes its ini files and autostart entry.
 * ConfigWorld builds one LedConfig over a GatewayFixture's gateway, a temporary application
 * folder, ScriptedDialogs that record each message shown, and an AutoStart rooted in that folder.
 * Each test therefore reads back files under the temporary folder. A second LedConfig built on the
 * same folder, dialogs and AutoStart reads back what the first one wrote.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "controller/ledconfig.h"
#include "controller/singleinstance.h"
#include "controller/startsequence.h"

#include "foundation/inifile.h"

#include <QSignalSpy>
#include <QtTest>

using namespace controller;

namespace {

// The settings dialog's logic on the demo store, with its own application and
// autostart folders.
struct ConfigWorld {
    GatewayFixture f{QStringLiteral("-1")};
    QTemporaryDir app;
    QString appDir = app.path() + QLatin1Char('/');
    ScriptedDialogs dialogs;
    // The tests check for a config/autostart folder under this root, so nothing outside the
    // temporary folder is touched.
    foundation::AutoStart autoStart{app.filePath(QStringLiteral("config"))};
    // The last argument is the command line for the autostart entry; the entry name that
    // settingsDialogConfirm checks is that line's first word.
    LedConfig config{appDir, *f.gateway, dialogs, autoStart, QStringLiteral("Ondrell --app-dir x")};
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The database is down at start: silent retries, the warning after the 61st
    // failure, and the start goes on as soon as the database is there.
    void connectionRetries()
    {
        GatewayFixture f(QStringLiteral("-1"));
        QStringList none{QString(), QString(), QString(), QString()};
        // Blanking all four ODBC registry values and closing the fixture's direct connection
        // leaves the sequence nothing to connect to, so every tick fails.
        foundation::RegistryValues(f.registry, foundation::kOdbcRoot, foundation::kOdbcKey, foundation::odbcValueNames(), false, none);
        f.dm->closeDirect();
        StartSequence s(*f.dm, f.registry);
        // The first 60 failures stay silent; the 61st failed tick is the one that makes the
        // warning visible.
        for (int i = 0; i < 60; ++i)
            QVERIFY(!s.connectTick());
        QVERIFY(!s.warningVisible());
        QVERIFY(!s.connectTick());
        QVERIFY(s.warningVisible());
        QStringList values{f.dataFolder, QStringLiteral("Queue"), QString(), QString()};
        // Restoring the data folder and the Queue value lets the next tick succeed, and attempts()
        // counts all 62 ticks, the successful one included.
        foundation::RegistryValues(f.registry, foundation::kOdbcRoot, foundation::kOdbcKey, foundation::odbcValueNames(), false, values);
        QVERIFY(s.connectTick());
        QCOMPARE(s.attempts(), 62);
        QStringList dots;
        // progressTick grows from one to four dots, then returns an empty text, so the sixth call
        // starts again at one dot.
        for (int i = 0; i < 6; ++i)
            dots << s.progressTick();
        QCOMPARE(dots, (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("..."), QStringLiteral("...."), QString(),
                                    QStringLiteral(".")}));
        // A remote type has nothing to open at start.
        GatewayFixture r(QStringLiteral("1"));
        StartSequence remote(*r.dm, r.registry);
        // A remote gateway succeeds on its first tick without counting an attempt.
        QVERIFY(remote.connectTick());
        QCOMPARE(remote.attempts(), 0);
    }

    void secondInstanceAsksTheFirstToShow()
    {
        // The process id in the name keeps parallel test runs from claiming each other's instance.
        const QString name = QStringLiteral("hallqueue-test-%1").arg(QCoreApplication::applicationPid());
        SingleInstance first(name);
        QVERIFY(first.claim());
        QSignalSpy restore(&first, &SingleInstance::restoreRequested);
        SingleInstance second(name);
        QVERIFY(!second.claim());
        // The second claim fails and makes the first emit restoreRequested; the spy's wait runs
        // the event loop until the signal arrives or two seconds pass.
        QVERIFY(restore.wait(2000));
    }

    void settingsDialogDefaults()
    {
        ConfigWorld w;
        LedConfig &c = w.config;
        // An empty store name on the demo store selects its only store, at index 0 with number
        // 000001.
        c.load(QString());
        const LedConfigValues &v = c.values;
        QCOMPARE(v.stores.size(), 1);
        QCOMPARE(v.storeIndex, 0);
        QCOMPARE(v.storeNumber, QStringLiteral("000001"));
        // Keys the file lacks show what the controller uses for them.
        QCOMPARE(v.ShowLine, 1);
        QCOMPARE(v.LedTime, 60);
        QCOMPARE(v.TwoLedType, -1);
        QCOMPARE(v.SmallWidth, QStringLiteral("1"));
        QCOMPARE(v.VipWindow, QStringLiteral("4"));
        QCOMPARE(v.BigAddr1, QStringLiteral("2"));
        QCOMPARE(v.BigAddr, QStringLiteral("2"));
        // This is a zero-based list index: settingsDialogConfirm saves index 2 as BigPort 3.
        QCOMPARE(v.BigPortIndex, 1);
        QVERIFY(!v.UsedLed);
        QVERIFY(!v.UsedBigLed);
        QCOMPARE(v.SmallLineIndex, 0);
        QCOMPARE(v.HostName, QStringLiteral("."));
        QVERIFY(!v.AutoStart);
    }

    void settingsDialogConfirm()
    {
        ConfigWorld w;
        GatewayFixture &f = w.f;
        const QString appDir = w.appDir;
        ScriptedDialogs &dialogs = w.dialogs;
        foundation::AutoStart &autoStart = w.autoStart;
        LedConfig &c = w.config;
        c.load(QString());
        c.values.storeIndex = -1;
        // With no store selected, confirm shows the prompt and returns false before any
        // QueueSys.ini is written.
        QVERIFY(!c.confirm());
        QCOMPARE(dialogs.shown.last(), QStringLiteral("提示|请选取门店！"));
        QVERIFY(!QFile::exists(appDir + QStringLiteral("QueueSys.ini")));

        // Unticked with no entry: nothing written to the autostart folder.
        c.storeChanged(0);
        // Indices are saved one higher: BigPortIndex 2 becomes BigPort 3, and SmallLineIndex 1
        // becomes LedLine 2.
        c.values.BigPortIndex = 2;
        c.values.SmallLineIndex = 1;
        QVERIFY(c.confirm());
        QCOMPARE(dialogs.shown.last(), QStringLiteral("提示|设置成功，请重新运行程序！"));
        QVERIFY(!QDir(w.app.filePath(QStringLiteral("config/autostart"))).exists());
        const foundation::IniFile ini(appDir + QStringLiteral("QueueSys.ini"));
        QCOMPARE(ini.readString(QStringLiteral("system"), QStringLiteral("LocateID")), QStringLiteral("000001"));
        QCOMPARE(ini.readString(QStringLiteral("System"), QStringLiteral("LocateNM")), c.values.stores.first());
        QCOMPARE(ini.readInteger(QStringLiteral("BigLed"), QStringLiteral("BigPort"), 0), 3);
        QCOMPARE(ini.readInteger(QStringLiteral("SmallLed"), QStringLiteral("LedLine"), 0), 2);
        // The host name goes to a separate MidSys.ini, not to QueueSys.ini.
        QCOMPARE(foundation::IniFile(appDir + QStringLiteral("MidSys.ini")).readString(QStringLiteral("Connect"), QStringLiteral("HostName")),
                 QStringLiteral("."));

        c.values.AutoStart = true;
        QVERIFY(c.confirm());
        QVERIFY(autoStart.exists(QStringLiteral("Ondrell")));
        // This instance has no command line and loads by store name, so the ticked box and port
        // index it shows come from the files; unticking it and confirming removes the entry again.
        LedConfig again(appDir, *f.gateway, dialogs, autoStart, QString());
        again.load(c.values.stores.first());
        QVERIFY(again.values.AutoStart);
        QCOMPARE(again.values.BigPortIndex, 2);
        again.values.AutoStart = false;
        QVERIFY(again.confirm());
        QVERIFY(!autoStart.exists(QStringLiteral("Ondrell")));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
