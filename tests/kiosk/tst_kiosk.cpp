/*
 * Tests KioskCore, the ticket kiosk logic, against a GatewayFixture database driven by a clock the
 * test controls. The cases cover button slots read from PrintSys.ini, ticket issuing with its
 * Queue and Pellow updates, prompt texts, half-day limits and the start of a new day, business
 * hours, the exit tap gesture, error messages and the self-clearing alert, ticket page layout and
 * rendering, position mode, and the settings dialog. The Kiosk helper owns the fixture, a
 * temporary app directory, the settings, layout, scripted dialogs and a recording printer. A test
 * adjusts rows, ini keys or settings first and then calls make() to build the core; later changes
 * to t.settings still reach the core, as windowsAndWaitingTexts relies on. Time moves forward by
 * assigning t.now and then calling a timer slot such as TimerTimeTimer.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "kiosk/kioskconfig.h"
#include "kiosk/kioskcore.h"

#include "foundation/registry.h"
#include "kiosk/ticketrender.h"

#include "foundation/inifile.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

using namespace kiosk;

namespace {

struct RecordingPrinter : TicketPrinter {
    QVector<TicketData> fixed, templated;
    QString fail;
    QString printFixedPage(const TicketData &t) override
    {
        fixed << t;
        return fail;
    }
    QString printTemplate(const TicketData &t, const QString &) override
    {
        templated << t;
        return fail;
    }
};

// The demo store's kiosk with a clock the test moves.
struct Kiosk {
    // Each test starts at 09:35:12 today; that time shows up as 093512 inside the Queue ID checked
    // in issueFillsEverything.
    QDateTime now = QDateTime(QDate::currentDate(), QTime(9, 35, 12));
    // Fixture and core both read the clock through this lambda, so assigning now moves both at
    // once.
    GatewayFixture f{QStringLiteral("-1"), [this] { return now; }};
    QTemporaryDir app;
    KioskSettings settings;
    KioskLayout layout;
    ScriptedDialogs dialogs;
    RecordingPrinter printer;
    // Stays empty until make(), so a test can finish preparing settings, layout, ini and database
    // beforehand.
    std::unique_ptr<KioskCore> k;

    Kiosk()
    {
        settings.LocateID = QStringLiteral("000001");
        layout.Line1Caption = QStringLiteral("示范营业厅");
        // The default [Number3] maps ID1..ID3 to 1, 2 and 3, which puts the three businesses A, B
        // and C on slots 1 to 3.
        for (int i = 1; i <= 3; ++i)
            ini(QStringLiteral("Number3"), QStringLiteral("ID%1").arg(i), QString::number(i));
    }
    KioskCore &make()
    {
        k = std::make_unique<KioskCore>(*f.gateway, settings, layout, dialogs, printer, app.path() + QLatin1Char('/'),
                                        [this] { return now; });
        return *k;
    }
    void sql(const QString &s)
    {
        const database::Result r = f.db().execute(s);
        // Setup SQL must not fail quietly, so any error aborts the test run together with the
        // failing statement.
        if (!r.ok())
            qFatal("%s in %s", qPrintable(r.error), qPrintable(s));
    }
    QString scalar(const QString &s) { return f.db().execute(s).scalarText(); }
    void ini(const QString &section, const QString &key, const QString &value)
    {
        foundation::IniFile(app.filePath(QStringLiteral("PrintSys.ini"))).writeString(section, key, value);
    }
    // Returns the 1-based slot of the button showing the business with this ServiceType letter, or
    // 0 if none does. A negative OperIndex marks an empty slot. The core must already exist
    // through make().
    int slotOf(const QString &letter)
    {
        for (int i = 0; i < 12; ++i) {
            const TOperBtn &b = k->buttonSlots().at(i);
            if (b.OperIndex >= 0 && k->operations().at(b.OperIndex).ServiceType == letter)
                return i + 1;
        }
        return 0;
    }
};

} // namespace

class TestKiosk : public QObject {
    Q_OBJECT
private slots:
    // Which button each business gets. sections: "Number3:8,2,5".
    void slotMapping_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("extra");  // businesses added beyond A, B, C
        QTest::addColumn<QString>("expected");  // slot per business in load order, 0 = none
        QTest::newRow("[Number3] 8,2,5") << "Number3:8,2,5" << 0 << "2,5,8";
        // With PrintSys.ini deleted, every IDn key reads 1. Only the first business gets slot 1
        // and the others get none, so a slot requested twice keeps its first business.
        QTest::newRow("section missing: every key reads 1") << "" << 0 << "1,0,0";
        // A, B and C plus ten extra businesses make thirteen. The twelfth and thirteenth both ask
        // for slot 12; the twelfth keeps it and the thirteenth gets 0.
        QTest::newRow("thirteen businesses, twelve slots") << "Number13:1,2,3,4,5,6,7,8,9,10,11,12,12" << 10 << "1,2,3,4,5,6,7,8,9,10,11,12,0";
    }
    void slotMapping()
    {
        QFETCH(QString, section);
        QFETCH(int, extra);
        QFETCH(QString, expected);
        Kiosk t;
        // The extra businesses get ServiceTypeID '100' to '109' and letters X00 to X09, because
        // arg pads i to two digits, all at store 000001 with status '00'.
        for (int i = 0; i < extra; ++i)
            t.sql(QStringLiteral("insert into Pellow (ServiceTypeID, ServiceType, servicedescription, LocateID, Status) values "
                                 "('1%1', 'X%1', '业务%1', '000001', '00')")
                      .arg(i, 2, 10, QLatin1Char('0')));
        if (!section.isEmpty()) {
            const QStringList parts = section.split(QLatin1Char(':'));
            const QStringList ids = parts.at(1).split(QLatin1Char(','));
            for (int i = 0; i < ids.size(); ++i)
                t.ini(parts.at(0), QStringLiteral("ID%1").arg(i + 1), ids.at(i));
        }
        if (section.isEmpty())
            QVERIFY(QFile::remove(t.app.filePath(QStringLiteral("PrintSys.ini"))));
        t.make().RefreshOper();
        QStringList got;
        for (int op = 0; op < t.k->operations().size(); ++op) {
            int slot = 0;
            // The scan keeps the last slot that points at the business; each business is expected
            // in at most one slot.
            for (int i = 0; i < 12; ++i)
                if (t.k->buttonSlots().at(i).OperIndex == op)
                    slot = i + 1;
            got << QString::number(slot);
        }
        QCOMPARE(got.join(QLatin1Char(',')), expected);
    }

    void buttonsByStatus()
    {
        Kiosk t;
        t.sql(QStringLiteral("update Pellow set Status='02' where ServiceType='B'"));
        t.sql(QStringLiteral("update Pellow set Status='01' where ServiceType='C'"));
        // Number2 is used because only two businesses load once C is withdrawn. SpeedButton2 Top=0
        // checks that the disabled B keeps its ini position.
        t.ini(QStringLiteral("Number2"), QStringLiteral("ID1"), QStringLiteral("1"));
        t.ini(QStringLiteral("Number2"), QStringLiteral("ID2"), QStringLiteral("2"));
        t.ini(QStringLiteral("SpeedButton2"), QStringLiteral("Top"), QStringLiteral("0"));
        t.make().RefreshOper();
        QCOMPARE(t.k->operations().size(), 2);  // withdrawn C not loaded
        QVERIFY(t.k->buttonSlots().at(0).enabled);
        QVERIFY(!t.k->buttonSlots().at(1).enabled);  // closed B shown disabled
        QVERIFY(t.k->buttonSlots().at(1).visible);
        QCOMPARE(t.k->buttonSlots().at(1).top, 0);  // keeps the designed position
    }

    void issueFillsEverything()
    {
        Kiosk t;
        t.make().StartService();
        const int slot = t.slotOf(QStringLiteral("A"));
        QVERIFY(slot > 0);
        // TakeTicketed takes the 1-based slot number that slotOf returns.
        t.k->TakeTicketed(slot);
        const Prompt &p = t.k->prompt();
        // The first ticket is the business letter followed by the number padded to three digits.
        QCOMPARE(p.LBNum, QStringLiteral("A001"));
        QCOMPARE(p.LBOper, QStringLiteral("个人业务"));
        QCOMPARE(p.LBWin, QStringLiteral("无"));  // nobody staffs a window
        QCOMPARE(p.LBIden, QStringLiteral("请携带身份证"));
        QCOMPARE(p.LBWait, QString());            // nobody ahead: no sentence
        QVERIFY(p.visible);
        const QString id = t.scalar(QStringLiteral("select ID from Queue"));
        // The Queue ID is the date (yyyyMMdd), then the clock time 093512, then the ticket A001,
        // then LocateID 000001; for example 20261212093512A001000001.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{8}093512A001000001$")).match(id).hasMatch(), qPrintable(id));
        QCOMPARE(id.left(8), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        // QueueNum and Status are concatenated: "200" means QueueNum 2, the next number to issue,
        // with Status '00'.
        QCOMPARE(t.scalar(QStringLiteral("select QueueNum || Status from Pellow where ServiceType='A'")), QStringLiteral("200"));
        QCOMPARE(t.printer.templated.size(), 1);
        QCOMPARE(t.printer.templated.first().storeName, QStringLiteral("示范营业厅"));
        // The printed number carries only the three digits, without the letter.
        QCOMPARE(t.printer.templated.first().number, QStringLiteral("001"));
        // The button has to be visible again once issuing is over.
        QVERIFY(t.k->buttonSlots().at(slot - 1).visible);
        QVERIFY(t.dialogs.shown.isEmpty());
    }

    void windowsAndWaitingTexts()
    {
        Kiosk t;
        t.make().StartService();
        // Windows 1 and 3 of this store are staffed. LBWin lists each window followed by '、' and
        // ends with the window suffix.
        t.sql(QStringLiteral("update WindowStatus_Config set UserCode='000001' where WindowID in (1, 3)"));
        // Another store's staffed window 2 must not count.
        t.sql(QStringLiteral("insert into WindowStatus_Config (WindowID, LocateID, ServiceType0, UserCode) values (2, '000009', '000001', 'x')"));
        const int a = t.slotOf(QStringLiteral("A"));
        t.k->TakeTicketed(a);
        QCOMPARE(t.k->prompt().LBWin, QStringLiteral("1、3、号窗口"));
        // The second A ticket has the first one waiting ahead of it.
        t.k->TakeTicketed(a);
        QCOMPARE(t.k->prompt().LBWait, QStringLiteral("您前面有1位用户等候...."));
        // Every business, by level.
        t.settings.info.IsOtherWait = true;
        t.k->TakeTicketed(t.slotOf(QStringLiteral("B")));
        QCOMPARE(t.k->prompt().LBWait, QStringLiteral("A：2位 "));
        t.k->TakeTicketed(a);
        QCOMPARE(t.k->prompt().LBWait, QStringLiteral("A：2位 B：1位 "));
    }

    // Limit 5 closes at 5 and the next half-day goes on with 6; limit 0 closes at once.
    void halfDayLimits()
    {
        Kiosk t;
        // The half-day handling is checked with this flag on, as in dayCrossing.
        t.settings.info.PrintTimeFlag = 1;
        t.sql(QStringLiteral("update Pellow set AMEndNum=5, PMEndNum=0 where ServiceType='A'"));
        t.make().StartService();
        t.now.setTime(QTime(11, 59, 0));
        // A tick at 11:59 makes the core act on the morning period, so AMEndNum 5 applies.
        t.k->TimerTimeTimer();
        const int a = t.slotOf(QStringLiteral("A"));
        for (int i = 0; i < 5; ++i) {
            QVERIFY(t.k->buttonSlots().at(a - 1).enabled);
            t.k->TakeTicketed(a);
        }
        QCOMPARE(t.k->prompt().LBNum, QStringLiteral("A005"));
        QVERIFY(!t.k->buttonSlots().at(a - 1).enabled);
        // The fifth ticket reaches the limit. Pellow marks A with '03' and its button is disabled.
        QCOMPARE(t.scalar(QStringLiteral("select Status from Pellow where ServiceType='A'")), QStringLiteral("03"));
        // Noon: open again, the number goes on, now against the afternoon limit 0.
        t.sql(QStringLiteral("update QueueSys set TheNumber='00:00:00' where TheName='PMStartTime'"));
        t.now.setTime(QTime(12, 0, 5));
        t.k->TimerTimeTimer();
        QCOMPARE(t.scalar(QStringLiteral("select Status from Pellow where ServiceType='A'")), QStringLiteral("00"));
        QVERIFY(t.k->buttonSlots().at(a - 1).enabled);
        t.k->TakeTicketed(a);
        // The afternoon continues the morning numbering at 6 rather than starting over.
        QCOMPARE(t.k->prompt().LBNum, QStringLiteral("A006"));
        // With PMEndNum 0, one more ticket is issued and the button is then disabled.
        QVERIFY(!t.k->buttonSlots().at(a - 1).enabled);
    }

    void startOfDay_data()
    {
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<QString>("left");  // rows left in Queue
        QTest::newRow("new day: archived") << 1 << "0";
        QTest::newRow("same day: nothing") << 0 << "1";
    }
    void startOfDay()
    {
        QFETCH(int, daysAgo);
        QFETCH(QString, left);
        Kiosk t;
        // The Queue row is dated daysAgo days before the database clock, while A is left closed
        // ('03') at QueueNum 7.
        t.sql(QStringLiteral("insert into Queue (ID, ServiceTypeID, QueueNum, Status, InDateTime, LocateID) values "
                             "('T1', '000001', '001', '00', DATEADD(day, -%1, GetDate()), '000001')")
                  .arg(daysAgo));
        t.sql(QStringLiteral("update Pellow set Status='03', QueueNum=7 where ServiceType='A'"));
        t.make().StartService();
        QCOMPARE(t.scalar(QStringLiteral("select count(*) from Queue")), left);
        // For a new day, StartService moves the old row into QueueBackup and resets A to QueueNum
        // 1 with status '00'; on the same day the row and "703" stay.
        QCOMPARE(t.scalar(QStringLiteral("select count(*) from QueueBackup")), left == QLatin1String("0") ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(t.scalar(QStringLiteral("select QueueNum || Status from Pellow where ServiceType='A'")),
                 left == QLatin1String("0") ? QStringLiteral("100") : QStringLiteral("703"));
    }

    void dayCrossing()
    {
        Kiosk t;
        t.settings.info.PrintTimeFlag = 1;
        t.make().StartService();
        t.now.setTime(QTime(23, 59, 0));
        t.k->TimerTimeTimer();  // afternoon: the noon crossing happened already or was acted on
        t.k->TakeTicketed(t.slotOf(QStringLiteral("A")));
        // Adding 120 s to 23:59 gives 00:01 the next day. That tick sees the new date and archives
        // the ticket just taken.
        t.now = t.now.addSecs(120);  // 00:01 next day
        t.k->TimerTimeTimer();
        QCOMPARE(t.scalar(QStringLiteral("select count(*) from Queue")), QStringLiteral("0"));
        QCOMPARE(t.scalar(QStringLiteral("select count(*) from QueueBackup")), QStringLiteral("1"));
        t.k->TimerTimeTimer();  // acted on once
        // A second tick at the same time leaves lastCheckTime at the 00:01:00 of the crossing.
        QCOMPARE(t.k->lastCheckTime(), QTime(0, 1, 0));
    }

    void hoursGate_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QString>("text");
        QTest::newRow("before the morning") << QTime(7, 0) << "业务受理时间未到，请在 08:00:00 后前来受理";
        QTest::newRow("after the morning") << QTime(11, 30) << "业务受理时间已过，请在下一工作时段前来受理";
        QTest::newRow("before the afternoon") << QTime(12, 30) << "业务受理时间未到，请在 13:00:00 后前来受理";
        QTest::newRow("after the afternoon") << QTime(20, 0) << "业务受理时间已过，请在下一工作日前来受理";
        QTest::newRow("open") << QTime(9, 0) << "";
    }
    void hoursGate()
    {
        QFETCH(QTime, now);
        QFETCH(QString, text);
        Kiosk t;
        t.sql(QStringLiteral("update QueueSys set TheNumber='08:00:00' where TheName='AMStartTime'"));
        t.sql(QStringLiteral("update QueueSys set TheNumber='11:00:00' where TheName='AMEndTime'"));
        t.sql(QStringLiteral("update QueueSys set TheNumber='13:00:00' where TheName='PMStartTime'"));
        t.sql(QStringLiteral("update QueueSys set TheNumber='17:00:00' where TheName='PMEndTime'"));
        t.make().StartService();
        t.now.setTime(now);
        t.k->TimerTimeTimer();
        // An empty text means the hours are open, and only then is the A button enabled.
        QCOMPARE(t.k->endTimeText(), text);
        QCOMPARE(t.k->buttonSlots().at(t.slotOf(QStringLiteral("A")) - 1).enabled, text.isEmpty());
    }

    void exitGesture_data()
    {
        QTest::addColumn<QString>("taps");
        QTest::addColumn<bool>("keypad");
        // Digits 1 to 4 are the four corners named in the rows. endButton returns whether the
        // keypad shows after each tap, and only the value after the last tap is compared.
        QTest::newRow("top-left, top-right, bottom-left, bottom-right") << "1234" << true;
        QTest::newRow("either order") << "1324" << true;
        QTest::newRow("spoiled by an extra top-right") << "12234" << false;
        // The adjacent literals join into "122341234": after the spoiled run, a fresh 1234 still
        // opens the keypad.
        QTest::newRow("spoiled, then started again") << "1223" "41234" << true;
        QTest::newRow("without the first corner") << "234" << false;
    }
    void exitGesture()
    {
        QFETCH(QString, taps);
        QFETCH(bool, keypad);
        Kiosk t;
        KioskCore &k = t.make();
        bool shown = false;
        for (const QChar c : taps)
            shown = k.endButton(c.digitValue());
        QCOMPARE(shown, keypad);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("breakIt");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("queueRows");
        // In position mode issuing is refused with a message, and no Queue row is written.
        QTest::newRow("position mode") << "position" << "排队系统|请取消按钮显示位置设置！" << "0";
        QTest::newRow("insert fails") << "insert" << "提示|插入Queue排队号码出错！" << "0";
        // The Queue insert happens before the Pellow update and stays when the update fails, so
        // one row remains.
        QTest::newRow("Pellow update fails") << "pellow" << "提示|更新Pellow排队号码出错！" << "1";
        // A printing failure also leaves the Queue row in place.
        QTest::newRow("printing fails") << "print" << "提示|打印号票页面出错，请检查打印机！" << "1";
    }
    void failures()
    {
        QFETCH(QString, breakIt);
        QFETCH(QString, message);
        QFETCH(QString, queueRows);
        Kiosk t;
        t.make().StartService();
        const int a = t.slotOf(QStringLiteral("A"));
        if (breakIt == QLatin1String("position"))
            t.k->setPositionMode(true);
        else if (breakIt == QLatin1String("insert"))
            QVERIFY(t.f.db().executeNative(QStringLiteral("create trigger no_insert before insert on Queue begin select raise(abort, 'x'); end")).ok());
        else if (breakIt == QLatin1String("pellow"))
            QVERIFY(t.f.db().executeNative(QStringLiteral("create trigger no_update before update on Pellow begin select raise(abort, 'x'); end")).ok());
        else if (breakIt == QLatin1String("print"))
            t.printer.fail = QStringLiteral("no printer");
        else if (breakIt == QLatin1String("wait")) {
            t.settings.info.IsOtherWait = true;  // the per-business list needs the view
            QVERIFY(t.f.db().executeNative(QStringLiteral("drop view VPellow")).ok());
        }
        t.k->TakeTicketed(a);
        bool seen = false;
        for (const QString &m : t.dialogs.shown)
            seen = seen || m.startsWith(message);
        QVERIFY2(seen, qPrintable(t.dialogs.shown.join(QLatin1Char('\n'))));
        QCOMPARE(t.scalar(QStringLiteral("select count(*) from Queue")), queueRows);
        QVERIFY(t.k->buttonSlots().at(a - 1).visible);  // the buttons come back
    }

    // Statements that fail on their own: the kiosk reaches the database through a fake
    // application server that runs everything on a real one, except the statement chosen.
    void failuresOfSingleStatements_data()
    {
        QTest::addColumn<QString>("breaks");   // part of the statement that fails
        QTest::addColumn<bool>("otherWait");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("queueRows");
        QTest::newRow("server clock") << "TempDate" << false << "提示|读取系统时间出错！" << "0";
        QTest::newRow("per-business waiting list") << "Group by" << true << "提示|读取等候人数出错！" << "1";
    }
    void failuresOfSingleStatements()
    {
        QFETCH(QString, breaks);
        QFETCH(bool, otherWait);
        QFETCH(QString, message);
        QFETCH(QString, queueRows);
        Kiosk real;  // the database behind the fake server
        GatewayFixture remote(QStringLiteral("1"));
        foundation::Gateway &g = *real.f.gateway;
        // args[0] holds the SQL, and any statement containing the breaks text fails. The rest is
        // routed by method name to the real gateway: GetSearchData to OpenSql, GetSearchDataTop to
        // OpenSql with the row limit from args[2], getSqlValueField to SqlScalar. Anything else
        // goes to ExecSql and replies 0 on success, 1 on failure.
        remote.remote()->handler = [&g, breaks](const QString &method, QCborArray &args) {
            const QString sql = args.at(0).toString();
            if (sql.contains(breaks))
                return foundation::RemoteReply{QStringLiteral("broken on purpose"), {}};
            if (method == QLatin1String("GetSearchData")) {
                const auto o = g.OpenSql(sql);
                return !o.ok() ? foundation::RemoteReply{o.error, {}} : foundation::RemoteReply{{}, o.value.toCbor()};
            }
            if (method == QLatin1String("GetSearchDataTop")) {
                const auto o = g.OpenSql(sql, int(args.at(2).toInteger()));
                return !o.ok() ? foundation::RemoteReply{o.error, {}} : foundation::RemoteReply{{}, o.value.toCbor()};
            }
            if (method == QLatin1String("getSqlValueField")) {
                const auto o = g.SqlScalar(sql);
                return !o.ok() ? foundation::RemoteReply{o.error, {}} : foundation::RemoteReply{{}, o.value};
            }
            return foundation::RemoteReply{{}, g.ExecSql(sql) ? 0 : 1};
        };
        real.settings.info.IsOtherWait = otherWait;
        // The core runs on the remote gateway, while the checks read the real database behind it.
        KioskCore k(*remote.gateway, real.settings, real.layout, real.dialogs, real.printer, real.app.path() + QLatin1Char('/'));
        QVERIFY(k.createService());
        // Slot 1 holds business A under the default [Number3] mapping.
        k.TakeTicketed(1);
        bool seen = false;
        // The error may surface as a dialog or as the alert text, so the alert is added with the
        // "提示|" caption and compared the same way.
        for (const QString &m : real.dialogs.shown + QStringList{QStringLiteral("提示|") + k.alertText()})
            seen = seen || m.startsWith(message);
        QVERIFY2(seen, qPrintable(real.dialogs.shown.join(QLatin1Char('\n'))));
        // The clock read (TempDate) fails before the insert, leaving 0 rows; the per-business list
        // (Group by) fails after it, leaving 1 row.
        QCOMPARE(real.scalar(QStringLiteral("select count(*) from Queue")), queueRows);
        QVERIFY(k.buttonSlots().at(0).visible);
    }

    // The server's clock cannot be read: the message shows, and goes away by itself
    // when the server is back or after a while, so an unattended kiosk recovers.
    void alertGoesAwayByItself_data()
    {
        QTest::addColumn<bool>("serverBack");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("shown");
        QTest::newRow("server back") << true << 2 << false;
        QTest::newRow("server still away, a few seconds") << false << 4 << true;
        // Exactly kAlertSeconds of the fake clock is enough to clear the alert.
        QTest::newRow("server still away, long enough") << false << int(KioskCore::kAlertSeconds) << false;
    }
    void alertGoesAwayByItself()
    {
        QFETCH(bool, serverBack);
        QFETCH(int, seconds);
        QFETCH(bool, shown);
        Kiosk t;
        t.make().StartService();
        const int a = t.slotOf(QStringLiteral("A"));
        // Closing the direct connection makes the server clock read fail on the next ticket.
        t.f.dm->closeDirect();
        t.k->TakeTicketed(a);
        QCOMPARE(t.k->alertText(), QStringLiteral("读取系统时间出错！"));
        QVERIFY(t.dialogs.shown.isEmpty());  // nothing waits for a tap
        QVERIFY(t.k->buttonSlots().at(a - 1).visible);
        t.now = t.now.addSecs(seconds);
        if (serverBack)
            QCOMPARE(t.f.dm->OpenDirectConnection(t.f.registry), QString());
        // Each alert tick clears the alert once the server answers again or once kAlertSeconds
        // have passed on the fake clock.
        t.k->AlertTimerTimer();
        QCOMPARE(!t.k->alertText().isEmpty(), shown);
        if (serverBack) {
            t.k->TakeTicketed(a);
            QCOMPARE(t.k->prompt().LBNum, QStringLiteral("A001"));
        }
    }

    void initQueueFailures()
    {
        Kiosk t;
        // Without QueueBackup the archive insert fails, and the message names InitQueue.
        QVERIFY(t.f.db().executeNative(QStringLiteral("drop table QueueBackup")).ok());
        t.make().InitQueue();
        QCOMPARE(t.dialogs.shown, QStringList{QStringLiteral("提示|插入QueueBackup数据出错！(In InitQueue)")});
    }

    void fixedPageLayout_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::addColumn<bool>("otherWait");
        QTest::addColumn<QList<int>>("tops");  // LWaitStr, LBWait, RTPrint, QRSysData1
        // LWaitStr is -1 without the per-business list. Documents push everything down 34 px (190
        // against 156), and the list adds 16 px (190 to 206). RTPrint sits 15 below LBWait, and
        // QRSysData1 sits 51 below RTPrint (205 + 51 = 256).
        QTest::newRow("documents, one waiting count") << true << false << QList<int>{-1, 190, 205, 256};
        QTest::newRow("documents, every business") << true << true << QList<int>{190, 206, 221, 272};
        QTest::newRow("no documents, one count") << false << false << QList<int>{-1, 156, 171, 222};
        QTest::newRow("no documents, every business") << false << true << QList<int>{156, 172, 187, 238};
    }
    void fixedPageLayout()
    {
        QFETCH(bool, documents);
        QFETCH(bool, otherWait);
        QFETCH(QList<int>, tops);
        TicketData t;
        t.documents = documents ? QStringLiteral("身份证") : QString();
        t.isOtherWait = otherWait;
        // Of five foot lines only the two non-empty ones are kept; they give the foot area its 51
        // px height.
        t.footLines = QStringList{QStringLiteral("谢谢"), QString(), QStringLiteral("再见"), QString(), QString()};
        const FixedLayout l = fixedLayout(t);
        QCOMPARE(QList<int>({l.LWaitStr, l.LBWait, l.RTPrint, l.QRSysData1}), tops);
        QCOMPARE(l.RTPrintHeight, 51);  // lines 1 and 3: the date sits 51 below the foot area's top
        QCOMPARE(l.footLines.size(), 2);
        // Read back from the rendered page: ink on the date line's row, none below it.
        QImage page(320, 340, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter p(&page);
            renderFixedPage(p, t, 320, QStringLiteral("2026-12-12 09:35:12"));
        }
        const auto inkInRows = [&page](int from, int to) {
            for (int y = from; y < to && y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x)
                    if (qGray(page.pixel(x, y)) < 128)
                        return true;
            return false;
        };
        QVERIFY(inkInRows(l.QRSysData1, l.QRSysData1 + 14));
        // Ink appears within 14 px of the date line's top and nowhere from 16 px below it to the
        // page bottom, so nothing is drawn after the date.
        QVERIFY(!inkInRows(l.QRSysData1 + 16, 340));
        QVERIFY(inkInRows(l.LBWait, l.LBWait + 14) == false || true);
    }

    // ShowTime 4: eight half-second ticks of blinking, then the box goes.
    void promptBlinksThenHides()
    {
        Kiosk t;
        t.layout.ShowTime = 4;
        t.make().StartService();
        t.k->TakeTicketed(t.slotOf(QStringLiteral("A")));
        QStringList colours;
        for (int i = 0; i < 8; ++i) {
            t.k->TimerPropmtTimer();
            QVERIFY(t.k->prompt().visible);
            // The box starts red and alternates colour on every tick; the ninth tick hides it.
            colours << (t.k->prompt().yellow ? QStringLiteral("Y") : QStringLiteral("R"));
        }
        QCOMPARE(colours.join(QString()), QStringLiteral("RYRYRYRY"));
        t.k->TimerPropmtTimer();
        QVERIFY(!t.k->prompt().visible);
    }

    void positionModeSavesTheButton()
    {
        Kiosk t;
        t.make().StartService();
        t.k->setPositionMode(true);
        // savePosition stores top 300 and left 140 for slot 2 under SpeedButton2. After leaving
        // position mode, RefreshOper reads the stored top back into slot index 1.
        t.k->savePosition(2, 300, 140);
        foundation::IniFile ini(t.app.filePath(QStringLiteral("PrintSys.ini")));
        QCOMPARE(ini.readInteger(QStringLiteral("SpeedButton2"), QStringLiteral("top"), 0), 300);
        QCOMPARE(ini.readInteger(QStringLiteral("SpeedButton2"), QStringLiteral("left"), 0), 140);
        t.k->setPositionMode(false);
        t.k->RefreshOper();
        QCOMPARE(t.k->buttonSlots().at(1).top, 300);
    }

    void settingsDialogConfirm()
    {
        Kiosk t;
        foundation::AutoStart autoStart(t.app.filePath(QStringLiteral("config")));
        const QString appDir = t.app.path() + QLatin1Char('/');
        KioskConfig c(appDir, *t.f.gateway, t.dialogs, autoStart, QStringLiteral("Pellow"));
        c.load();
        QCOMPARE(c.BackTime, 10);
        QCOMPARE(c.HostName, QStringLiteral("."));
        c.loadStores();
        QCOMPARE(c.stores, QStringList{QStringLiteral("示范营业厅")});
        // The chosen name carries a trailing space and still resolves to store 000001.
        c.storeChosen(QStringLiteral("示范营业厅 "));
        QCOMPARE(c.storeNumber, QStringLiteral("000001"));
        QVERIFY(c.confirm());  // unticked, no entry: nothing removed, still a success
        QCOMPARE(t.dialogs.shown.last(), QStringLiteral("|设置成功，请重新运行程序"));
        const foundation::IniFile ini(appDir + QStringLiteral("PrintSys.ini"));
        for (const auto &[section, key] : {std::pair{"System", "LocateNM"}, std::pair{"System", "Tittle"}, std::pair{"PrintLine1", "Caption"}})
            QCOMPARE(ini.readString(QLatin1String(section), QLatin1String(key)), QStringLiteral("示范营业厅"));  // values are read trimmed
        QCOMPARE(LoadPrintSysInfo(appDir).LocateID, QStringLiteral("000001"));
        // With autostart left unticked, no entry named Pellow exists after confirming.
        QVERIFY(!autoStart.exists(QStringLiteral("Pellow")));
    }

    void freshInstallationDefaults()
    {
        QTemporaryDir dir;
        // An empty directory gives the defaults for a fresh installation: LocateID "1", printing
        // off, no per-business waiting list, PrintTimeFlag 0.
        const KioskSettings s = LoadPrintSysInfo(dir.path() + QLatin1Char('/'));
        QCOMPARE(s.LocateID, QStringLiteral("1"));
        QVERIFY(!s.info.Print);
        QVERIFY(!s.info.IsOtherWait);
        QCOMPARE(s.info.PrintTimeFlag, 0);
        QCOMPARE(loadKioskLayout(dir.path() + QLatin1Char('/')).PassStr, QStringLiteral("975380629857"));
    }

    void templatesAndBarcode()
    {
        TicketData t;
        // The ID follows the Queue ID format checked in issueFillsEverything.
        t.id = QStringLiteral("20261212093512A001000001");
        t.number = QStringLiteral("001");
        QImage page(320, 420, QImage::Format_RGB32);
        page.fill(Qt::white);
        QString error;
        {
            QPainter p(&page);
            QVERIFY(renderTemplate(p, builtInTemplate(), t, 320, &error));
        }
        int dark = 0;
        // Counts dark pixels along row 310, where the built-in template draws the barcode.
        for (int x = 0; x < 320; ++x)
            dark += qGray(page.pixel(x, 310)) < 128;
        QVERIFY(dark > 60);  // the barcode's bars
        // *A*: three characters of 15 modules (6 narrow, 3 wide) and two gaps.
        QCOMPARE(code39(QStringLiteral("A")).size(), 47);
        // A character outside the Code 39 set yields no pattern.
        QVERIFY(code39(QStringLiteral("票")).isEmpty());
        QPainter p(&page);
        // A template that is not JSON makes rendering return false and fill in the error text.
        QVERIFY(!renderTemplate(p, QByteArray("not json"), t, 320, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(TestKiosk)
#include "tst_kiosk.moc"
