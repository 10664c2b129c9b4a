/*
 * Tests QueueController against a GatewayFixture database with recorded screens and voice, driving
 * one poll at a time by calling TimerMainTimer directly. World builds the demo store with a clock
 * fixed at 09:30 and helpers to insert tickets, write a window's request into WindowFlag and read
 * which ticket a window holds. start() must succeed before any tick, since it loads the
 * configuration and the window table. Each test writes requests, ticks, then checks the WindowFlag
 * answer, the Queue status, the recorded pictures and speech, and the monitor lines. Further cases
 * cover settings defaults from QueueSys.ini, ticket selection by mode, requests written during a
 * tick, and failures.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "controller/contrsysinfo.h"
#include "controller/queuecontroller.h"

#include "foundation/inifile.h"

#include <QtTest>
#include <functional>
#include <utility>

using namespace controller;

namespace {

// Turns UTF-8 literals into a QStringList so test data rows can hold the Chinese screen and
// monitor texts.
QStringList L(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *i : items)
        out << QString::fromUtf8(i);
    return out;
}

struct RecordingScreens : Screens {
    // Example entry for a call at window 1: "1|1号窗口|个人业务|A001@1".
    QStringList shown;  // "mode|display|remark|letter+number@window"
    // Runs once, at the next picture: inside a tick, after it read the flags and before
    // the request's answer is written.
    std::function<void()> meanwhile;
    void UpdateScreens(int mode, const QString &display, const QString &remark, const TCorvin &call) override
    {
        shown << QStringLiteral("%1|%2|%3|%4%5@%6")
                     .arg(mode)
                     .arg(display, remark, call.ServiceType, call.QueueNum, call.WindowID);
        // std::exchange clears the hook before calling it, so it fires at the first picture only
        // and a second picture in the same tick does not write the request again.
        if (meanwhile)
            std::exchange(meanwhile, nullptr)();
    }
};

struct RecordingVoice : Announcer {
    QStringList said;
    int idleSteps = 0;
    int resets = 0;
    // Stays -1 until configure() is called, so a test can tell the language set was loaded and how
    // many rows it had.
    int langRows = -1;
    void configure(const foundation::RecordSet &lang, int) override { langRows = lang.rowCount(); }
    void announce(const QString &letter, const QString &number, const QString &windowId) override
    {
        said << letter + number + QLatin1Char('@') + windowId;
    }
    void resetIdle() override { ++resets; }
    bool playListEmpty() const override { return false; }
    void idleStep() override { ++idleSteps; }
};

// The demo store (A 000001, B 000002, C 000003; window 1 serves A,B; 2 serves B,C;
// 3 serves C,A with priority order and over-waited tickets) and a controller on it.
struct World {
    GatewayFixture f{QStringLiteral("-1")};
    ControllerSettings settings;
    RecordingScreens screens;
    RecordingVoice voice;
    std::unique_ptr<QueueController> c;

    // Defaults are selection mode 0 and LedTime 60; the emptyCalls test depends on 60.
    explicit World(int selectionMode = 0, int ledTime = 60)
    {
        settings.LocateID = QStringLiteral("000001");
        settings.info.SelectionMode = selectionMode;
        settings.info.LedTime = ledTime;
        // The clock always returns 09:30, so anything derived from the time of day is the same on
        // every run.
        c = std::make_unique<QueueController>(*f.gateway, settings, screens, voice, [] { return QTime(9, 30, 0); });
    }
    // qFatal stops the whole run, so a failing setup statement can never let a test pass on wrong
    // data.
    void sql(const QString &s)
    {
        const database::Result r = f.db().execute(s);
        if (!r.ok())
            qFatal("%s\n  in %s", qPrintable(r.error), qPrintable(s));
    }
    QString scalar(const QString &s) { return f.db().execute(s).scalarText(); }
    // Short-circuits: the window table is not loaded when the configuration fails.
    bool start() { return c->loadConfiguration() && c->loadWindowTable(); }
    // A waiting ticket of business type, issued minutesAgo minutes ago.
    void ticket(const QString &id, const QString &type, int minutesAgo)
    {
        // QueueNum is the last three characters of the id (T002 gives "002"); Status 00 is
        // waiting, and InDateTime is set minutesAgo before the database's current time.
        sql(QStringLiteral("insert into Queue (ID, ServiceTypeID, QueueNum, Status, InDateTime, LocateID) values "
                           "('%1', '%2', '%3', '00', DATEADD(minute, -%4, GetDate()), '000001')")
                .arg(id, type, id.right(3))
                .arg(minutesAgo));
    }
    void request(const QString &window, const QString &code, const QString &remark = QString())
    {
        // Remark carries the requested business letter; the default empty string clears it.
        sql(QStringLiteral("Update WindowFlag Set CallFlag='%1', Remark='%2', CallTime=GetDate() Where WindowID='%3' and LocateID='000001'")
                .arg(code, remark, window));
    }
    QString calledTo(const QString &window)
    {
        // Status 01 marks a called ticket; an empty result means the window holds none.
        return scalar(QStringLiteral("select ID from Queue where Status='01' and WindowID='%1'").arg(window));
    }
};

} // namespace

class TestQueueController : public QObject {
    Q_OBJECT
private slots:
    void settingsDefaults_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("vip");
        QTest::addColumn<int>("ledTime");
        // Without a file every value takes its default: store 5, VIP window 4, LedTime 60.
        QTest::newRow("no file") << QByteArray() << "5" << "4" << 60;
        QTest::newRow("VIP key empty") << QByteArray("[VIP]\nWindowId=\n[System]\nLocateID=000001\n") << "000001" << "1000" << 60;
        // Lower-case section and key names are still found; a non-numeric LedTime reads as 60.
        QTest::newRow("bad number reads as default") << QByteArray("[led]\nLedTime=abc\n[vip]\nwindowid=9\n") << "5" << "9" << 60;
        QTest::newRow("values") << QByteArray("[Led]\nLedTime=30\n") << "5" << "4" << 30;
    }
    void settingsDefaults()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, store);
        QFETCH(QString, vip);
        QFETCH(int, ledTime);
        QTemporaryDir dir;
        // No file is written for the empty row, so the loader sees the file missing rather than
        // empty.
        if (!ini.isEmpty()) {
            QFile f(dir.filePath(QStringLiteral("QueueSys.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        const ControllerSettings s = loadControllerSettings(dir.path() + QLatin1Char('/'));
        QCOMPARE(s.LocateID, store);
        QCOMPARE(s.info.VipWindowId, vip);
        QCOMPARE(s.info.LedTime, ledTime);
        // These values come from no row's file, so they are the defaults in every case.
        QCOMPARE(s.info.PlayMediaTime, 10);
        QCOMPARE(s.info.BigLedType, QStringLiteral("1"));
        QCOMPARE(s.info.SmallTop, 10);
    }

    void loadsTheStore()
    {
        World w;
        QVERIFY(w.start());
        QCOMPARE(w.c->windows().size(), 3);
        // Window 3's first slot is C (000003), and it is the window with priority order set.
        QCOMPARE(w.c->windows().at(2).ServiceTypes[0], QStringLiteral("000003"));
        QVERIFY(w.c->windows().at(2).First);
        QCOMPARE(w.c->windows().at(0).DisplayText, QStringLiteral("1号窗口"));
        QCOMPARE(w.c->windows().at(0).RemarkText, QStringLiteral("个人业务"));
        QCOMPARE(w.voice.langRows, 2);
        QCOMPARE(w.settings.info.SoundMode, 1);
        // start() sets the CallFlag of every WindowFlag row of the store to 1.
        QCOMPARE(w.scalar(QStringLiteral("select count(*) from WindowFlag where LocateID='000001' and CallFlag<>'1'")), QStringLiteral("0"));
        QCOMPARE(w.c->monitor().size(), 3);
        // Each of the three windows gets one monitor line, starting in the listening state.
        QVERIFY(w.c->monitor().first().startsWith(QStringLiteral("1号窗口     监听......")));
    }

    void noWindowsConfigured()
    {
        World w;
        w.sql(QStringLiteral("delete from WindowStatus_Config"));
        // Configuration still loads without any window; only the window table reports failure.
        QVERIFY(w.c->loadConfiguration());
        QVERIFY(!w.c->loadWindowTable());
    }

    // Which ticket a call request gets. setup: statements; tickets "ID:type:minutes ago".
    void selection_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("tickets");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("expected");
        const QString noAccept = QStringLiteral("update WindowStatus_Config set IsAcceptNum='0' where WindowID=3");
        // Remark B selects business 000002, so T002 is taken although T001 is older.
        QTest::newRow("requested business by letter") << 0 << QStringList{} << L({"T001:000001:9", "T002:000002:5"})
                                                      << "1" << "B" << "T002";
        // No C ticket waits, so the oldest ticket of the window's own businesses, T001, is taken.
        QTest::newRow("requested business not waiting falls back") << 0 << QStringList{} << L({"T001:000001:9"})
                                                                    << "1" << "C" << "T001";
        // OverWaitTime 0 is set for A; window 3, which serves C and A, takes the B ticket T002.
        QTest::newRow("over-waited ticket of another business first")
            << 0 << QStringList{QStringLiteral("update Pellow set OverWaitTime=0 where ServiceTypeID='000001'")}
            << L({"T001:000001:40", "T002:000002:30"}) << "3" << "" << "T002";
        // Window 1's ConfigEx extra (C) is ignored: of its A and B tickets the oldest is T002 (8
        // minutes), while the 9-minute C ticket T001 is passed over.
        QTest::newRow("no priority: oldest of the main businesses, extras ignored")
            << 0
            << QStringList{QStringLiteral("insert into WindowStatus_ConfigEx (WINDOWID, LocateID, ServiceType0) values (1, '000001', '000003')")}
            << L({"T001:000003:9", "T002:000002:8", "T003:000001:7"}) << "1" << "" << "T002";
        // With IsAcceptNum off for window 3, slot 1 (A) ranks ahead of slot 5 (B), so the 2-minute
        // T002 wins over the 9-minute T001.
        QTest::newRow("mode 2: group 0-3 before an older ticket of slot 5")
            << 2 << QStringList{noAccept, QStringLiteral("update WindowStatus_Config set ServiceType1='000001', ServiceType5='000002' where WindowID=3")}
            << L({"T001:000002:9", "T002:000001:2"}) << "3" << "" << "T002";
        // Window 3's slot 0 is C, so the newer C ticket T002 comes before the older A ticket.
        QTest::newRow("mode 3: slot order") << 3 << QStringList{noAccept} << L({"T001:000001:9", "T002:000003:2"})
                                            << "3" << "" << "T002";
        // Slots 0 and 1 are emptied, leaving only slot 7 (B), which still finds T001.
        QTest::newRow("mode 3: slots 6-9 as one group")
            << 3 << QStringList{noAccept, QStringLiteral("update WindowStatus_Config set ServiceType0='', ServiceType1='', ServiceType7='000002' where WindowID=3")}
            << L({"T001:000002:9"}) << "3" << "" << "T001";
        // The ConfigEx extra B for window 3 gets its ticket T002 ahead of the older A ticket T001.
        QTest::newRow("other modes: slot order with extras")
            << 0
            << QStringList{noAccept, QStringLiteral("insert into WindowStatus_ConfigEx (WINDOWID, LocateID, ServiceType0) values (3, '000001', '000002')")}
            << L({"T001:000001:9", "T002:000002:2"}) << "3" << "" << "T002";
        // Every ticket is moved to store 000009 after insertion, so nothing may be called.
        QTest::newRow("another store's ticket is never taken")
            << 0 << QStringList{QStringLiteral("update Queue set LocateID='000009'")} << L({"T001:000001:9"}) << "1" << ""
            << "";
    }
    void selection()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, setup);
        QFETCH(QStringList, tickets);
        QFETCH(QString, window);
        QFETCH(QString, remark);
        QFETCH(QString, expected);
        World w(mode);
        // Tickets go in before the setup statements, so statements that change Queue rows act on
        // them.
        for (const QString &t : tickets) {
            const QStringList p = t.split(QLatin1Char(':'));
            w.ticket(p.at(0), p.at(1), p.at(2).toInt());
        }
        for (const QString &s : setup)
            w.sql(s);
        // start() comes after setup, so configuration changes are what the controller loads.
        QVERIFY(w.start());
        w.request(window, QStringLiteral("5"), remark);
        w.c->TimerMainTimer();
        QCOMPARE(w.c->status(), QStringLiteral("正在监视..."));
        QCOMPARE(w.calledTo(window), expected);
        // When nothing is called, the request is left as CallFlag 5 for later ticks; a call
        // answers 3 and shows a mode 1 picture.
        if (expected.isEmpty()) {
            QVERIFY(w.voice.said.isEmpty());
            QCOMPARE(w.scalar(QStringLiteral("select CallFlag from WindowFlag where WindowID='%1'").arg(window)), QStringLiteral("5"));
        } else {
            QCOMPARE(w.voice.said.size(), 1);
            QCOMPARE(w.scalar(QStringLiteral("select CallFlag from WindowFlag where WindowID='%1'").arg(window)), QStringLiteral("3"));
            QVERIFY(w.screens.shown.last().startsWith(QLatin1String("1|")));
        }
    }

    // A call shows, says and records the number; the next call finishes it.
    void callThenNextCall()
    {
        World w;
        w.ticket(QStringLiteral("T001"), QStringLiteral("000001"), 9);
        w.ticket(QStringLiteral("T002"), QStringLiteral("000001"), 5);
        // The window's UserCode is copied to the called ticket and ends the monitor line.
        w.sql(QStringLiteral("update WindowStatus_Config set UserCode='000001' where WindowID=1"));
        QVERIFY(w.start());
        w.request(QStringLiteral("1"), QStringLiteral("5"));
        w.c->TimerMainTimer();
        QCOMPARE(w.voice.said, QStringList{QStringLiteral("A001@1")});
        QCOMPARE(w.screens.shown, QStringList{QStringLiteral("1|1号窗口|个人业务|A001@1")});
        QVERIFY(w.c->monitor().first().startsWith(QStringLiteral("1号窗口     呼叫..A001")));
        QVERIFY(w.c->monitor().first().endsWith(QStringLiteral("员工：000001")));
        QCOMPARE(w.scalar(QStringLiteral("select UserCode from Queue where ID='T001'")), QStringLiteral("000001"));
        // The second call finishes T001 (Status 02) before calling T002; idleSteps stays 0 because
        // every call found a ticket.
        w.request(QStringLiteral("1"), QStringLiteral("5"));
        w.c->TimerMainTimer();
        QCOMPARE(w.scalar(QStringLiteral("select Status from Queue where ID='T001'")), QStringLiteral("02"));
        QCOMPARE(w.calledTo(QStringLiteral("1")), QStringLiteral("T002"));
        QCOMPARE(w.voice.said.last(), QStringLiteral("A002@1"));
        QCOMPARE(w.voice.idleSteps, 0);
    }

    // The controller finishes a window's ticket once, not at every empty call after it;
    // the same ticket back in the line and called to that window again is finished again.
    void ticketBackInLineIsFinishedAgain()
    {
        World w;
        w.ticket(QStringLiteral("T001"), QStringLiteral("000001"), 9);
        QVERIFY(w.start());
        const QString status = QStringLiteral("select Status from Queue where ID='T001'");
        // Each round calls T001, then an empty call finishes it; putting it back in line lets the
        // second round check it is finished again.
        for (int round = 0; round < 2; ++round) {
            w.request(QStringLiteral("1"), QStringLiteral("5"));
            w.c->TimerMainTimer();
            QCOMPARE(w.calledTo(QStringLiteral("1")), QStringLiteral("T001"));
            w.request(QStringLiteral("1"), QStringLiteral("5"));
            w.c->TimerMainTimer();
            // The extra tick answers the still-pending empty request; the ticket must stay
            // finished rather than change again.
            w.c->TimerMainTimer();
            QCOMPARE(w.scalar(status), QStringLiteral("02"));
            w.sql(QStringLiteral("update Queue set Status='00', WindowID=NULL where ID='T001'"));
        }
    }

    // Nothing waits: 25 empty attempts (25 × 2.5 > 60), over all windows, bring the
    // welcome text; the window's served ticket is finished; the request stays.
    void emptyCallsBringTheWelcomeText()
    {
        World w;
        QVERIFY(w.start());
        // T009 is already being served at window 1 (Status 01 and the row's QueueID), so the first
        // empty call must finish it.
        w.sql(QStringLiteral("insert into Queue (ID, ServiceTypeID, QueueNum, Status, InDateTime, LocateID, WindowID) "
                             "values ('T009', '000001', '009', '01', GetDate(), '000001', '1')"));
        w.sql(QStringLiteral("update WindowFlag set QueueID='T009' where WindowID=1"));
        QVERIFY(w.start());
        w.request(QStringLiteral("1"), QStringLiteral("5"));
        // With LedTime 60, 24 ticks of 2.5 give exactly 60, which is not above it, so no picture
        // appears yet.
        for (int i = 0; i < 24; ++i)
            w.c->TimerMainTimer();
        QVERIFY(w.screens.shown.isEmpty());
        QCOMPARE(w.c->emptyCalls(), 24);
        QCOMPARE(w.scalar(QStringLiteral("select Status from Queue where ID='T009'")), QStringLiteral("02"));
        // The 25th tick makes 62.5 > 60: the welcome picture is shown in mode 0 with no ticket,
        // and the counter restarts at 0.
        w.c->TimerMainTimer();
        QCOMPARE(w.screens.shown, QStringList{QStringLiteral("0|1号窗口|个人业务|@1")});
        QCOMPARE(w.c->emptyCalls(), 0);
        // idleStep runs once per empty tick, 25 in all.
        QCOMPARE(w.voice.idleSteps, 25);
    }

    void otherRequests_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("screens");
        QTest::addColumn<QString>("monitor");  // start of the window's monitor line
        // Windows 7 and 12 have no display or remark text; a one-digit number is padded with a
        // space before 号窗口, a two-digit one is not.
        QTest::newRow("welcome, window 7: a space") << "7" << "4" << L({"0|7 号窗口|欢迎光临|@7"}) << "7号窗口     监听......";
        QTest::newRow("welcome, window 12: none") << "12" << "4" << L({"0|12号窗口|欢迎光临|@12"}) << "12号窗口     监听......";
        QTest::newRow("welcome, configured texts") << "1" << "4" << L({"0|1号窗口|个人业务|@1"}) << "1号窗口     监听......";
        QTest::newRow("recall without a number: nothing shown") << "2" << "6" << QStringList{} << "2号窗口     复呼..";
        QTest::newRow("pause") << "3" << "7" << L({"2|3号窗口|理财咨询|@3"}) << "3号窗口     暂停......";
    }
    void otherRequests()
    {
        QFETCH(QString, window);
        QFETCH(QString, code);
        QFETCH(QStringList, screens);
        QFETCH(QString, monitor);
        World w;
        // The two extra windows are configured with business A only.
        for (const char *id : {"7", "12"})
            w.sql(QStringLiteral("insert into WindowStatus_Config (WindowID, LocateID, LEDAddr, ServiceType0) values (%1, '000001', %1, '000001')")
                      .arg(QLatin1String(id)));
        QVERIFY(w.start());
        w.request(window, code);
        w.c->TimerMainTimer();
        QCOMPARE(w.screens.shown, screens);
        QVERIFY(w.voice.said.isEmpty());
        // Every request code here is answered with CallFlag 3, and none of them speaks.
        QCOMPARE(w.scalar(QStringLiteral("select CallFlag from WindowFlag where WindowID='%1'").arg(window)), QStringLiteral("3"));
        bool seen = false;
        for (const QString &line : w.c->monitor())
            seen = seen || line.startsWith(monitor);
        QVERIFY2(seen, qPrintable(w.c->monitor().join(QLatin1Char('\n'))));
    }

    void recallRepeatsTheNumberAndPauseFinishesIt()
    {
        World w;
        w.ticket(QStringLiteral("T001"), QStringLiteral("000002"), 3);
        QVERIFY(w.start());
        w.request(QStringLiteral("2"), QStringLiteral("5"));
        w.c->TimerMainTimer();
        w.request(QStringLiteral("2"), QStringLiteral("6"));
        w.c->TimerMainTimer();
        // The recall (6) says B001 again and shows it in mode 3; the pause (7) then finishes T001
        // and switches to mode 2.
        QCOMPARE(w.voice.said, (QStringList{QStringLiteral("B001@2"), QStringLiteral("B001@2")}));
        QCOMPARE(w.screens.shown.last(), QStringLiteral("3|2号窗口|对公业务|B001@2"));
        QCOMPARE(w.c->screenMode(), 3);
        w.request(QStringLiteral("2"), QStringLiteral("7"));
        w.c->TimerMainTimer();
        QCOMPARE(w.scalar(QStringLiteral("select Status from Queue where ID='T001'")), QStringLiteral("02"));
        QCOMPARE(w.c->screenMode(), 2);
    }

    void clearAnswersTheTicketsRow()
    {
        World w;
        QVERIFY(w.start());
        // Only three windows load from the demo store, yet window 4's clear request (8) is still
        // answered with 3.
        w.sql(QStringLiteral("update WindowFlag set CallFlag='8', QueueID='T777' where WindowID=4"));
        w.c->TimerMainTimer();
        QCOMPARE(w.scalar(QStringLiteral("select CallFlag from WindowFlag where WindowID=4")), QStringLiteral("3"));
    }

    // A clerk's request written after the tick read the rows and before it answered:
    // window 1's greeting is shown in between. The answer leaves the newer request in
    // the row, and the next tick answers it.
    void newerRequestSurvivesTheAnswer_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("read");  // the request the tick reads
        QTest::addColumn<QString>("newer"); // written meanwhile
        QTest::addColumn<QString>("called");
        QTest::newRow("call right after the greeting") << "1" << "4" << "5" << "T001";
        QTest::newRow("call right after a recall") << "2" << "6" << "5" << "T002";
        QTest::newRow("greeting right after a pause") << "2" << "7" << "4" << "";
        QTest::newRow("recall right after a greeting") << "2" << "4" << "6" << "";
    }
    void newerRequestSurvivesTheAnswer()
    {
        QFETCH(QString, window);
        QFETCH(QString, read);
        QFETCH(QString, newer);
        QFETCH(QString, called);
        World w;
        w.ticket(QStringLiteral("T001"), QStringLiteral("000001"), 3);
        w.ticket(QStringLiteral("T002"), QStringLiteral("000002"), 2);
        QVERIFY(w.start());
        // Window 1's greeting is always written so its picture gives the hook a point between
        // reading the rows and answering.
        w.request(QStringLiteral("1"), QStringLiteral("4"));
        if (window != QLatin1String("1"))
            w.request(window, read);
        // The hook writes the newer request at that picture, after the rows were read.
        w.screens.meanwhile = [&] { w.request(window, newer); };
        const QString flagOf = QStringLiteral("select CallFlag from WindowFlag where WindowID='%1'").arg(window);
        w.c->TimerMainTimer();
        // The first tick must leave the newer code in place instead of overwriting it with 3; the
        // second tick answers it.
        QCOMPARE(w.scalar(flagOf), newer);
        w.c->TimerMainTimer();
        QCOMPARE(w.scalar(flagOf), QStringLiteral("3"));
        // Only rows whose newer request is a call (5) end with a called ticket: T001 at window 1,
        // T002 at window 2.
        QCOMPARE(w.calledTo(window), called);
        QVERIFY(w.c->status() != QStringLiteral("控制后台出错，请检查！"));
    }

    void clearLeavesANewerRequest()
    {
        World w;
        QVERIFY(w.start());
        // Window 2's greeting supplies the picture at which window 3's newer recall is written.
        w.request(QStringLiteral("2"), QStringLiteral("4"));
        w.sql(QStringLiteral("update WindowFlag set CallFlag='8', QueueID='T777' where WindowID=3"));
        // Window 2's greeting comes between the reading and the answer of window 3's clear.
        w.screens.meanwhile = [&] { w.request(QStringLiteral("3"), QStringLiteral("6")); };
        const QString flagOf3 = QStringLiteral("select CallFlag from WindowFlag where WindowID=3");
        w.c->TimerMainTimer();
        // The clear read before the hook must not wipe the recall written after it; the next tick
        // answers it.
        QCOMPARE(w.scalar(flagOf3), QStringLiteral("6"));
        w.c->TimerMainTimer();
        QCOMPARE(w.scalar(flagOf3), QStringLiteral("3"));
    }

    // The case: a call for C withdrawn by a pause before the controller read it,
    // then resume and a plain call: the window's own older ticket comes first.
    void withdrawnBusinessDoesNotSteerTheNextCall()
    {
        World w;
        w.ticket(QStringLiteral("T001"), QStringLiteral("000001"), 5);
        w.ticket(QStringLiteral("T002"), QStringLiteral("000003"), 1);
        QVERIFY(w.start());
        // The C remark comes with a pause, so no call for C is made.
        w.request(QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("C"));  // "5"+C overwritten by the pause
        w.c->TimerMainTimer();
        w.request(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("C"));
        w.c->TimerMainTimer();
        // The Remark column is left as last written; the call must still take the window's own
        // older A ticket T001, not the C ticket T002.
        w.sql(QStringLiteral("Update WindowFlag Set CallFlag='5' Where WindowID='1' and LocateID='000001'"));  // no Remark written
        w.c->TimerMainTimer();
        QCOMPARE(w.calledTo(QStringLiteral("1")), QStringLiteral("T001"));
    }

    // A configured window without its WindowFlag row: the others are served, and the
    // monitor names it.
    void windowWithoutItsRequestRow()
    {
        World w;
        // Window 21 is configured but has no WindowFlag row.
        w.sql(QStringLiteral("insert into WindowStatus_Config (WindowID, LocateID, LEDAddr, ServiceType0) values (21, '000001', 21, '000001')"));
        w.ticket(QStringLiteral("T001"), QStringLiteral("000001"), 1);
        QVERIFY(w.start());
        QCOMPARE(w.c->windows().size(), 4);
        QVERIFY(w.c->monitor().contains(QStringLiteral("21号窗口     缺少WindowFlag记录，不能叫号")));
        // The missing row is reported per window, not as a connection or database error.
        QVERIFY(!w.c->monitor().contains(QStringLiteral("连接中间层或数据库出错")));
        w.request(QStringLiteral("1"), QStringLiteral("5"));
        w.c->TimerMainTimer();
        QCOMPARE(w.calledTo(QStringLiteral("1")), QStringLiteral("T001"));
        // The window's message is still there after a tick that served window 1.
        QVERIFY(w.c->monitor().contains(QStringLiteral("21号窗口     缺少WindowFlag记录，不能叫号")));
    }

    void unknownWindowIsReported()
    {
        World w;
        QVERIFY(w.start());
        // Window 9 has a request row but no configuration in the store.
        w.request(QStringLiteral("9"), QStringLiteral("5"));
        w.c->TimerMainTimer();
        QVERIFY(w.c->monitor().contains(QStringLiteral("未配置受理窗口,请进行\"业务配置\"窗口配置")));
    }

    // The ticket was taken between the choice and the call: nothing is shown or said.
    void refusedCallShowsNothing()
    {
        World w;
        w.ticket(QStringLiteral("T001"), QStringLiteral("000001"), 3);
        QVERIFY(w.start());
        w.request(QStringLiteral("1"), QStringLiteral("5"));
        // A native SQLite trigger aborts any Status update on Queue, so the call fails after the
        // ticket was chosen.
        QVERIFY(w.f.db().executeNative(QStringLiteral("create trigger steal before update of Status on Queue begin "
                                                      "select raise(abort, 'taken'); end")).ok());
        w.c->TimerMainTimer();
        QVERIFY(w.voice.said.isEmpty());
        QVERIFY(w.screens.shown.isEmpty());
        QCOMPARE(w.c->status(), QStringLiteral("正在监视..."));
        // The failure goes only to the monitor; the status line stays normal and the ticket keeps
        // Status 00.
        QVERIFY(w.c->monitor().last().startsWith(QStringLiteral("窗口1呼叫失败：")));
        QCOMPARE(w.scalar(QStringLiteral("select Status from Queue where ID='T001'")), QStringLiteral("00"));
    }

    void databaseFailureIsShownAndPollingGoesOn()
    {
        World w;
        QVERIFY(w.start());
        // Renaming the table makes the next tick fail; renaming it back shows polling recovers on
        // the following tick.
        w.sql(QStringLiteral("alter table WindowFlag rename to WindowFlagGone"));
        w.c->TimerMainTimer();
        QCOMPARE(w.c->status(), QStringLiteral("控制后台出错，请检查！"));
        w.sql(QStringLiteral("alter table WindowFlagGone rename to WindowFlag"));
        w.c->TimerMainTimer();
        QCOMPARE(w.c->status(), QStringLiteral("正在监视..."));
    }

    void resetMenu_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("message");
        // The lower-case input is refused and the upper-case one accepted.
        QTest::newRow("wrong") << "wren" << false << "|密码错误";
        QTest::newRow("right") << "WREN" << true << "|成功！";
    }
    void resetMenu()
    {
        QFETCH(QString, password);
        QFETCH(bool, closes);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        ScriptedDialogs dialogs;
        dialogs.inputs << password;
        // One input prompt, then a result message; success sets CallFlag 6 on all 30 WindowFlag
        // rows of the store in the fixture data, failure on none.
        QCOMPARE(w.c->resetWindowFlags(dialogs), closes);
        QCOMPARE(dialogs.shown, (QStringList{QStringLiteral("Input Box|PWD"), message}));
        QCOMPARE(w.scalar(QStringLiteral("select count(*) from WindowFlag where LocateID='000001' and CallFlag='6'")),
                 closes ? QStringLiteral("30") : QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TestQueueController)
#include "tst_queuecontroller.moc"
