/*
 * Tests the update check and update offer. VersionCheck compares the highest UpdateFile ID
 * published for one file name with the MaxID stored in UpdateFile.ini in the application
 * directory, and reports whether a newer build exists. OfferUpdate asks through scripted dialogs
 * and, when the user accepts, starts the updater through a recording launcher. Each check runs
 * against a GatewayFixture whose temporary directory serves as AppDir. The tests also require that
 * a check always records the program under RunExe/ExeName and leaves the gateway's RemoteCallMode
 * at "0", whatever mode the fixture started in and even when the query fails.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "foundation/inifile.h"
#include "foundation/versioncheck.h"

#include <QtTest>

using namespace foundation;

namespace {

struct RecordingLauncher : Launcher {
    QStringList started;
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        started << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return true;
    }
};

} // namespace

class TestVersionCheck : public QObject {
    Q_OBJECT
private slots:
    void compare_data()
    {
        QTest::addColumn<QList<int>>("published");  // UpdateFile IDs of Tarvane
        QTest::addColumn<QString>("installed");      // MaxID in UpdateFile.ini; empty: no file
        QTest::addColumn<bool>("newer");
        QTest::newRow("no row for the file") << QList<int>{} << QString() << false;
        // Published IDs 3 and 10 give a maximum of 10, which beats the installed 9, so the highest
        // row counts rather than the first.
        QTest::newRow("10 published, 9 installed") << QList<int>{3, 10} << QStringLiteral("9") << true;
        QTest::newRow("up to date") << QList<int>{10} << QStringLiteral("10") << false;
        QTest::newRow("no ini counts as 0") << QList<int>{1} << QString() << true;
        // With trailing whitespace, "9 " still reads as 9, and 10 > 9. A text comparison would put
        // "10" before "9 " and report nothing newer.
        QTest::newRow("compared as integers") << QList<int>{10} << QStringLiteral("9 ") << true;
    }
    void compare()
    {
        QFETCH(QList<int>, published);
        QFETCH(QString, installed);
        QFETCH(bool, newer);
        GatewayFixture f(QStringLiteral("-1"));
        f.info.AppDir = f.dir.path() + QLatin1Char('/');
        for (int id : published)
            QVERIFY(f.gateway->ExecSql(QStringLiteral("insert into UpdateFile (ID, FileName) values (%1, 'Tarvane')").arg(id)));
        // A higher ID for another file name must be ignored; otherwise the "up to date" row would
        // report 99 > 10 as newer.
        QVERIFY(f.gateway->ExecSql(QStringLiteral("insert into UpdateFile (ID, FileName) values (99, 'Corvin')")));
        const QString iniPath = f.info.AppDir + QStringLiteral("UpdateFile.ini");
        // An empty installed value leaves the ini unwritten, so the check has to treat the missing
        // file or key as 0.
        if (!installed.isEmpty())
            IniFile(iniPath).writeString(QStringLiteral("Tarvane"), QStringLiteral("MaxID"), installed);
        const VersionCheckResult r = VersionCheck(*f.gateway, QStringLiteral("Tarvane"));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.newer, newer);
        // The check writes the program name into the ini even when nothing is newer.
        QCOMPARE(IniFile(iniPath).readString(QStringLiteral("RunExe"), QStringLiteral("ExeName")), QStringLiteral("Tarvane"));
        QCOMPARE(f.info.RemoteCallMode, QStringLiteral("0"));
    }

    void modeIsOneDuringTheQueryAndResetOnFailure()
    {
        GatewayFixture f(QStringLiteral("1"));
        f.info.AppDir = f.dir.path() + QLatin1Char('/');
        QString sentMode;
        // The second argument of the remote call carries the mode in force while the query runs.
        // The handler captures it and fails the call with "server down" so that the failure path
        // runs too.
        f.remote()->handler = [&sentMode](const QString &, QCborArray &args) {
            sentMode = args.at(1).toString();
            return RemoteReply{QStringLiteral("server down"), {}};
        };
        const VersionCheckResult r = VersionCheck(*f.gateway, QStringLiteral("Tarvane"));
        QCOMPARE(sentMode, QStringLiteral("1"));
        // The mode is "1" during the query and must be back at "0" afterwards, even though the
        // call failed.
        QCOMPARE(f.info.RemoteCallMode, QStringLiteral("0"));
        QVERIFY(!r.newer);

        GatewayFixture d(QStringLiteral("-1"));
        d.info.AppDir = d.dir.path() + QLatin1Char('/');
        // Without the table the local query fails; the reset of the mode must happen on this error
        // path as well.
        QVERIFY(d.gateway->ExecSql(QStringLiteral("drop table UpdateFile")));
        const VersionCheckResult e = VersionCheck(*d.gateway, QStringLiteral("Tarvane"));
        QVERIFY(!e.ok());
        QCOMPARE(d.info.RemoteCallMode, QStringLiteral("0"));
    }

    void offer_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("updaterExists");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<int>("started");
        // Declining returns false, so the caller's login continues and no process starts.
        QTest::newRow("no: login goes on") << int(IdNo) << true << false << 0;
        QTest::newRow("yes with updater") << int(IdYes) << true << true << 1;
        // Accepting without an updater on disk still ends the login but starts nothing.
        QTest::newRow("yes without updater") << int(IdYes) << false << true << 0;
    }
    void offer()
    {
        QFETCH(int, answer);
        QFETCH(bool, updaterExists);
        QFETCH(bool, ends);
        QFETCH(int, started);
        QTemporaryDir dir;
        const QString appDir = dir.path() + QLatin1Char('/');
        if (updaterExists) {
            // The updater is an empty file named Quillet in the app directory, made executable by
            // its owner.
            QFile f(appDir + QStringLiteral("Quillet"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        }
        ScriptedDialogs dialogs;
        dialogs.answers << answer;
        RecordingLauncher launcher;
        QCOMPARE(OfferUpdate(dialogs, launcher, appDir, QStringLiteral("Tarvane")), ends);
        // Exactly one dialog is shown; caption and text are joined by '|'.
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("排队系统提示|已找到新的程序(Tarvane),是否现在升级？")});
        QCOMPARE(launcher.started.size(), started);
        if (started)
            QCOMPARE(launcher.started.first(), appDir + QStringLiteral("Quillet Tarvane"));
    }
};

QTEST_GUILESS_MAIN(TestVersionCheck)
#include "tst_versioncheck.moc"
