/*
 * Runs one whole-hall scenario against a real queue-server started with a key per program class.
 * The console logs in as the built-in account and saves a region, a store, two business types, two
 * windows, a clerk, the ticket text and all-day hours. A controller, a kiosk and a terminal, each
 * with its own class key, then load that store: the kiosk issues ticket A001, the clerk calls it
 * to window 2 and finishes it. At the end the server's log must have no "not listed" line.
 */
#include "clerk.h"
#include "programclient.h"
#include "scripteddialogs.h"
#include "serverprocess.h"

#include "database/dbfixture.h"

#include "console/consolelogin.h"
#include "console/hallconfig.h"
#include "console/masterdata.h"
#include "console/sysconfig.h"

#include "controller/contrsysinfo.h"
#include "controller/queuecontroller.h"
#include "kiosk/kioskcore.h"
#include "terminal/callterminal.h"
#include "terminal/terminallogin.h"

#include "foundation/inifile.h"
#include "foundation/remoteclient.h"

#include <QProcess>
#include <QtTest>

using namespace console;

namespace {

// Keeps every ticket given to either print path and returns an empty text, so printed.size()
// counts the tickets issued.
struct Printer : kiosk::TicketPrinter {
    QVector<kiosk::TicketData> printed;
    QString printFixedPage(const kiosk::TicketData &t) override
    {
        printed << t;
        return {};
    }
    QString printTemplate(const kiosk::TicketData &t, const QString &) override
    {
        printed << t;
        return {};
    }
};

// Serves the controller as both its screens and its announcer. Display calls do nothing and the
// playlist is always empty. Each announcement is kept as letter+number@window, for example A001@2.
struct Silent : controller::Screens, controller::Announcer {
    QStringList said;
    void UpdateScreens(int, const QString &, const QString &, const controller::TCorvin &) override {}
    void configure(const foundation::RecordSet &, int) override {}
    void announce(const QString &letter, const QString &number, const QString &window) override
    {
        said << letter + number + QLatin1Char('@') + window;
    }
    void resetIdle() override {}
    bool playListEmpty() const override { return true; }
    void idleStep() override {}
};

// Adds one record to an editor: atnNew, then each field by name, then atnSave. Unlike
// consoleworld's fill, which writes into the current record, this one creates and saves the
// record, so ids such as RegionID can be read back with text() afterwards.
void fill(TFBaseBill &e, const QList<QPair<const char *, QString>> &values)
{
    e.atnNew();
    for (const auto &[field, value] : values)
        e.setValue(QLatin1String(field), value);
    e.atnSave();
}

} // namespace

// A hall configured with the console alone, through queue-server, then worked by the
// kiosk, a terminal and the controller of that store.
class TestConsoleHall : public QObject {
    Q_OBJECT

private slots:
    void storeMadeByTheConsoleServesACustomer()
    {
        QTemporaryDir dir;
        // A data folder, or (HQ_TEST_ENGINE=postgresql) a fresh database on the test server.
        const database::Location location = freshTestLocation(dir);
        QString data = dir.filePath(QStringLiteral("data"));
        // Under PostgreSQL, data becomes the server URL with its path replaced by the catalog
        // name. queue-sql and the server both take it as their --database.
        if (testingPostgres()) {
            QUrl url(location.path);
            url.setPath(QString());
            data = url.toString() + QLatin1Char('/') + location.catalog;
        }
        QProcess init;
        // Prepares data with queue-sql --init before the server opens it. A nonzero exit, or 20 s
        // without finishing, fails the test.
        init.start(qEnvironmentVariable("HQ_BIN_DIR") + QStringLiteral("/queue-sql"), {QStringLiteral("--database"), data, QStringLiteral("--init")});
        QVERIFY(init.waitForFinished(20000) && init.exitCode() == 0);
        ServerProcess server;
        // startKeyed writes the keys file into dir, so each ProgramClient below must use its own
        // class name.
        QVERIFY2(server.startKeyed(data, dir.path()), qPrintable(server.log));

        // The console: the built-in account builds the store.
        ProgramClient console(server.tcpAddress(), QStringLiteral("console"));
        foundation::LoginValues login;
        ScriptedDialogs dialogs;
        ConsoleLogin l(*console.gateway, login, dialogs);
        // The built-in account with its default password. confirm fills login, which the
        // EditorContext and SysConfig below are given.
        QVERIFY(l.confirm(QStringLiteral("Wren"), QStringLiteral("Wren")));
        const EditorContext c{*console.gateway, login, dialogs, QStringLiteral("排队系统"), dir.path() + QLatin1Char('/')};
        TfRegion region(c);
        region.create();
        region.show();
        fill(region, {{"Code", QStringLiteral("R1")}, {"RegionNM", QStringLiteral("东区")}});
        TfLocate store(c);
        store.create();
        store.show();
        // RegionID is read back from the region editor after its save, so the store belongs to the
        // region just made.
        fill(store, {{"Code", QStringLiteral("S1")}, {"LocateNM", QStringLiteral("东区营业厅")}, {"RegionID", region.text(QStringLiteral("RegionID"))}});
        const QString id = store.text(QStringLiteral("LocateID"));
        // The first store saved gets the id 000001. Every later row of this hall uses that id.
        QCOMPARE(id, QStringLiteral("000001"));
        TFServerConfig business(c);
        business.create();
        business.show();
        fill(business, {{"ServiceType", QStringLiteral("A")}, {"servicedescription", QStringLiteral("个人业务")}, {"LocateID", id}});
        fill(business, {{"ServiceType", QStringLiteral("B")}, {"servicedescription", QStringLiteral("对公业务")}, {"LocateID", id}});
        QCOMPARE(business.master().rowCount(), 2);
        TFwindowConfig windows(c);
        windows.create();
        windows.show();
        // Each window gets the same two service-type ids, and its LEDAddr equals its window
        // number.
        for (const char *w : {"1", "2"})
            fill(windows, {{"WindowID", QLatin1String(w)}, {"LocateID", id}, {"LEDAddr", QLatin1String(w)},
                           {"ServiceType0", QStringLiteral("000001")}, {"ServiceType1", QStringLiteral("000002")}});
        TfPub_User staff(c);
        staff.create();
        staff.show();
        fill(staff, {{"Code", QStringLiteral("2001")}, {"UserName", QStringLiteral("王芳")}, {"Levels", QStringLiteral("操作员")},
                     {"LocateID", id}, {"PASSSTR", QStringLiteral("k7")}});
        SysConfig config(*console.gateway, login, dialogs);
        config.create();
        // Two lines of ticket text; the kiosk's second print line is later compared with the
        // second one.
        config.printText = QStringLiteral("欢迎光临东区营业厅\n请保管好您的票据");
        QVERIFY(config.save(SysConfig::PrintPage));
        // Widens issuing hours to the whole day (AMStartTime 00:00:00, PMEndTime 23:59:59), so the
        // kiosk may issue a ticket whatever time the test runs.
        for (int r = 0; r < config.hours().rowCount(); ++r) {
            const QString name = config.hours().text(r, QStringLiteral("TheName"));
            if (name == QLatin1String("AMStartTime") || name == QLatin1String("PMEndTime"))
                config.hours().setValue(r, QStringLiteral("TheNumber"), name.startsWith(QLatin1String("AM")) ? QStringLiteral("00:00:00")
                                                                                                           : QStringLiteral("23:59:59"));
        }
        QVERIFY(config.save(SysConfig::HoursPage));
        // No console step may have shown a box containing 错误. If one did, every shown line is
        // printed.
        QVERIFY2(dialogs.shown.filter(QStringLiteral("错误")).isEmpty(), qPrintable(dialogs.shown.join(QLatin1Char('\n'))));

        // The controller of the new store starts from what the console wrote.
        ProgramClient ondrell(server.tcpAddress(), QStringLiteral("controller"), foundation::TfDM::Program::Ondrell);
        controller::ControllerSettings cs;
        cs.LocateID = id;
        Silent silent;
        // Silent is passed as both screens and announcer, and the clock lambda gives the real
        // time.
        controller::QueueController ctrl(*ondrell.gateway, cs, silent, silent, [] { return QTime::currentTime(); });
        // Both loads must succeed from the rows the console has just written.
        QVERIFY(ctrl.loadConfiguration() && ctrl.loadWindowTable());

        // The kiosk issues a ticket of A.
        ProgramClient pellow(server.tcpAddress(), QStringLiteral("kiosk"));
        QTemporaryDir kioskDir;
        // The kiosk reads PrintSys.ini from the folder it is given, so both Number2 entries are
        // written before KioskCore is created.
        foundation::IniFile(kioskDir.filePath(QStringLiteral("PrintSys.ini"))).writeString(QStringLiteral("Number2"), QStringLiteral("ID1"), QStringLiteral("1"));
        foundation::IniFile(kioskDir.filePath(QStringLiteral("PrintSys.ini"))).writeString(QStringLiteral("Number2"), QStringLiteral("ID2"), QStringLiteral("2"));
        kiosk::KioskSettings ks;
        ks.LocateID = id;
        kiosk::KioskLayout layout;
        ScriptedDialogs kioskDialogs;
        Printer printer;
        kiosk::KioskCore k(*pellow.gateway, ks, layout, kioskDialogs, printer, kioskDir.path() + QLatin1Char('/'));
        QVERIFY(k.createService());
        // Pressing button 1 must give exactly one printed ticket and no dialog.
        k.TakeTicketed(1);
        QCOMPARE(printer.printed.size(), 1);
        QVERIFY2(kioskDialogs.shown.isEmpty(), qPrintable(kioskDialogs.shown.join(QLatin1Char('\n'))));
        // Line index 1 is the second line of the print text saved above.
        QCOMPARE(k.printLines().at(1), QStringLiteral("请保管好您的票据"));

        // The clerk logs in at window 2 with the password the console hashed, and calls.
        ProgramClient corvin(server.tcpAddress(), QStringLiteral("terminal"));
        Clerk clerk;
        // Code 2001 with password k7 is the staff row the console saved; the terminal logs in at
        // window 2.
        QVERIFY(clerk.logIn(*corvin.gateway, QStringLiteral("2"), QStringLiteral("2001"), QStringLiteral("k7")));
        terminal::CallTerminal &t = *clerk.t;
        ScriptedDialogs &clerkDialogs = clerk.dialogs;
        // Each TimerMainTimer is one controller cycle: this one handles the clerk's welcome, and
        // the next one the call that DoCallAction(5) makes.
        ctrl.TimerMainTimer();  // the welcome
        t.DoCallAction(5);
        ctrl.TimerMainTimer();  // the call
        // The terminal reaches Serving through the server, so the state is polled for up to 5 s.
        // By then the announcer has said A001 at window 2.
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), terminal::CallTerminal::State::Serving, 5000);
        QCOMPARE(silent.said, QStringList{QStringLiteral("A001@2")});

        // Nothing else waits: the clerk declines automatic calling and the ticket is served.
        clerkDialogs.answers << foundation::IdNo;
        t.DoCallAction(5);
        ctrl.TimerMainTimer();
        QTRY_COMPARE_WITH_TIMEOUT(t.state(), terminal::CallTerminal::State::Idle, 5000);
        // Read with the administrator's key: no program asks this.
        const ProgramClient admin(server.tcpAddress(), QStringLiteral("admin"));
        // Status and WindowID are joined, so "022" is status 02 at window 2.
        const foundation::Outcome<QString> status = admin.gateway->SqlScalar(QStringLiteral("select Status || WindowID from Queue"));
        QCOMPARE(status.value, QStringLiteral("022"));
        const QString log = server.stop();
        // stop returns the whole log. A "not listed" line means some program sent a statement
        // outside its list.
        QVERIFY2(!log.contains(QLatin1String("not listed")), qPrintable(log));
        // Removes the database that freshTestLocation made for this run.
        dropTestDatabase(location);
    }
};

QTEST_GUILESS_MAIN(TestConsoleHall)
#include "tst_consolehall.moc"
