/*
 * Drives SysConfig against a fresh ConsoleWorld in each case and checks both the dialog text
 * recorded in w.dialogs.shown and the rows left in the database. Each case builds SysConfig from
 * the world's gateway, login and dialog recorder, and calls create(). Most cases then call
 * selectStore(0) before touching printText, counts, soundMode or hours(). Finally save() is called
 * with one of the three page ids. The w.count and w.check queries read the tables directly, so a
 * case passes only when the stored rows match, not just the message.
 */
#include "consoleworld.h"

#include "console/sysconfig.h"

#include <QtTest>

using console::SysConfig;

// The system configuration's three pages: ticket lines, voices, issuing hours.
class TestSysConfig : public QObject {
    Q_OBJECT

private slots:
    // create() alone, with no selectStore call, is expected to land on store "000001" and load all
    // three pages from it.
    void opensOnTheLoginStore()
    {
        ConsoleWorld w;
        w.loginAs(QStringLiteral("admin"));
        SysConfig c(*w.gateway, w.login, w.dialogs);
        c.create();
        QCOMPARE(c.storeId(), QStringLiteral("000001"));
        QCOMPARE(SysConfig::lines(c.printText).size(), 5);
        // The four digit counts are weighted 1, 10, 100 and 1000 so one comparison covers them
        // all; for example {1,0,1,0} gives 1 + 100 = 101.
        QCOMPARE(c.counts[0] + c.counts[1] * 10 + c.counts[2] * 100 + c.counts[3] * 1000, 101);
        QCOMPARE(c.soundMode, QStringLiteral("逐数叫号"));
        QCOMPARE(c.hours().rowCount(), 4);
    }

    // rows is the Print_Text row count for the store afterwards. An empty middle line and a
    // trailing line break both still give five rows. A sixth line is refused, leaving the five
    // rows already there. The last row checks that a quote, a semicolon and an emoji pass through
    // as plain text.
    void printLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rows");
        QTest::newRow("five, an empty one among them") << "一\n\n三\n四\n五" << "提示|打印内容修改成功！" << 5;
        QTest::newRow("five and a final line break") << "一\n二\n三\n四\n五\n" << "提示|打印内容修改成功！" << 5;
        QTest::newRow("six") << "一\n二\n三\n四\n五\n六" << "提示|输入的内容超过五行，请修改！" << 5;
        QTest::newRow("odd characters") << "O'Brien;--\n😀" << "提示|打印内容修改成功！" << 2;
    }
    void printLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(int, rows);
        ConsoleWorld w;
        SysConfig c(*w.gateway, w.login, w.dialogs);
        c.create();
        c.selectStore(0);
        // Saving the same text twice checks that a second save replaces the store's lines rather
        // than adding to them, so the count stays at rows.
        for (int twice = 0; twice < 2; ++twice) {
            c.printText = text;
            c.save(SysConfig::PrintPage);
            QCOMPARE(w.dialogs.shown.last(), message);
            QCOMPARE(w.count(QStringLiteral("select count(*) from Print_Text where LocateID='000001'")), rows);
        }
        // Only the quote case reads the content back; textcode 0 holds its first line.
        if (text.startsWith(QLatin1String("O'")))
            QCOMPARE(w.check(QStringLiteral("select content from Print_Text where textcode=0")), QStringLiteral("O'Brien;--"));
    }

    void voiceRows_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("direct") << "-1";
        QTest::newRow("tcp") << "1";
    }
    // The same expectations must hold for both gateway types in voiceRows_data.
    void voiceRows()
    {
        QFETCH(QString, type);
        ConsoleWorld w(type);
        // With the rows above lang_code 1 and every langout_mode row deleted, save must insert
        // missing rows, not only update existing ones.
        w.fixture.db().execute(QStringLiteral("Delete from lang_mode where lang_code>1"));
        w.fixture.db().execute(QStringLiteral("Delete from langout_mode"));
        SysConfig c(*w.gateway, w.login, w.dialogs);
        c.create();
        c.selectStore(0);
        c.counts[0] = 2;
        c.counts[1] = 0;
        c.counts[2] = 0;
        c.counts[3] = 3;
        c.soundMode = QStringLiteral("逐位叫号");
        QVERIFY(c.save(SysConfig::VoicePage));
        QCOMPARE(w.dialogs.shown.last(), QStringLiteral("提示|声音配置修改成功！"));
        // Expected: four lang_mode rows, codes 0 to 3 carrying counts 2,0,0,3. Also two
        // langout_mode rows, where the chosen mode flags code 0 and clears code 1.
        QCOMPARE(w.check(QStringLiteral("select group_concat(lang_code || ':' || lang_count, ',') from (select * from lang_mode order by lang_code)")),
                 QStringLiteral("0:2,1:0,2:0,3:3"));
        QCOMPARE(w.check(QStringLiteral("select group_concat(langout_code || ':' || langout_flag, ',') from (select * from langout_mode order by langout_code)")),
                 QStringLiteral("0:1,1:0"));
    }

    void unknownCallingModeRefused()
    {
        ConsoleWorld w;
        SysConfig c(*w.gateway, w.login, w.dialogs);
        c.create();
        c.selectStore(0);
        // An empty mode and an unknown mode are each refused, each with its own message, in that
        // order.
        for (const QString &mode : {QString(), QStringLiteral("逐字叫号")}) {
            c.soundMode = mode;
            QVERIFY(!c.save(SysConfig::VoicePage));
        }
        QCOMPARE(w.dialogs.shown, (QStringList{QStringLiteral("提示|请选取叫号模式！"),
                                               QStringLiteral("提示|叫号模式只能是“逐位叫号”或“逐数叫号”，请重新选取！")}));
        // One flagged langout_mode row is still present after the two refusals.
        QCOMPARE(w.count(QStringLiteral("select count(*) from langout_mode where langout_flag=1")), 1);
    }

    void voiceRowsAllOrNone()
    {
        ConsoleWorld w;
        // The trigger aborts only the insert for lang_code 3, so the save fails partway through
        // its writes.
        w.fixture.db().executeNative(QStringLiteral("CREATE TRIGGER mute BEFORE INSERT ON lang_mode WHEN NEW.lang_code=3 "
                                                    "BEGIN SELECT RAISE(ABORT,'no'); END"));
        SysConfig c(*w.gateway, w.login, w.dialogs);
        c.create();
        c.selectStore(0);
        QVERIFY(!c.save(SysConfig::VoicePage));
        QCOMPARE(w.dialogs.shown.last(), QStringLiteral("提示|声音配置修改不成功！请重试！"));
        // Row counts equal those before the save (4 and 2), which the test takes as no partial
        // write being kept.
        QCOMPARE(w.count(QStringLiteral("select count(*) from lang_mode")), 4);
        QCOMPARE(w.count(QStringLiteral("select count(*) from langout_mode")), 2);
    }

    void hoursSavedOnce_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("direct") << "-1";
        QTest::newRow("tcp") << "1";
        QTest::newRow("http") << "2";
    }
    void hoursSavedOnce()
    {
        QFETCH(QString, type);
        ConsoleWorld w(type);
        // Removing PMEndTime lets the test append it as a new row, so one save carries both an
        // update (row 0) and an insert.
        w.fixture.db().execute(QStringLiteral("Delete from QueueSys where TheName='PMEndTime'"));
        SysConfig c(*w.gateway, w.login, w.dialogs);
        c.create();
        c.selectStore(0);
        foundation::RecordSet &h = c.hours();
        h.setValue(0, QStringLiteral("TheNumber"), QStringLiteral("07:30:00"));
        const int row = h.appendRow();
        h.setValue(row, QStringLiteral("TheName"), QStringLiteral("PMEndTime"));
        h.setValue(row, QStringLiteral("TheNumber"), QStringLiteral("18:00:00"));
        h.setValue(row, QStringLiteral("LocateID"), QStringLiteral("000001"));
        QVERIFY(c.save(SysConfig::HoursPage));
        QVERIFY(c.save(SysConfig::HoursPage));  // nothing pending: nothing sent again
        // Exactly one success message across both saves: the second save shows nothing.
        QCOMPARE(w.dialogs.shown, QStringList{QStringLiteral("提示|时间保存成功！")});
        // Four rows again: the three left after the delete plus the appended one.
        QCOMPARE(w.count(QStringLiteral("select count(*) from QueueSys where LocateID='000001'")), 4);
        QCOMPARE(w.check(QStringLiteral("select TheNumber from QueueSys where TheName='PMEndTime'")), QStringLiteral("18:00:00"));
    }

    void otherStoreNeedsTheRight()
    {
        ConsoleWorld w;
        // A second store is added so that selectStore(1) can pick a store the operator login does
        // not belong to.
        w.fixture.db().execute(QStringLiteral("Insert Into Locate(LocateID,LocateNM,Code,RegionID) Values ('000002','第二营业厅','0002','000001')"));
        w.loginAs(QStringLiteral("operator"));
        SysConfig c(*w.gateway, w.login, w.dialogs);
        c.create();
        c.selectStore(1);
        QCOMPARE(c.storeId(), QStringLiteral("000002"));
        // The save is refused with the ownership message, and that is the only dialog shown.
        QVERIFY(!c.save(SysConfig::PrintPage));
        QCOMPARE(w.dialogs.shown, QStringList{QStringLiteral("提示|此门店不是您所属门店，您不能进行此操作！")});
    }
};

// QTEST_GUILESS_MAIN runs the cases under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestSysConfig)
#include "tst_sysconfig.moc"
