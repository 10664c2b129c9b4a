#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "kiosk/ui/qtticketprinter.h"
#include "kiosk/ui/tfmain.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace kiosk;

namespace {

// The kiosk's main screen on the demo store, wired as main() wires it: the screen is
// built first, the service is started afterwards by the test.
struct Screen {
    GatewayFixture f;
    QTemporaryDir app;
    QString appDir = app.path() + QLatin1Char('/');
    KioskSettings settings;
    KioskLayout layout;
    ScriptedDialogs dialogs;
    QtTicketPrinter printer{app.filePath(QStringLiteral("tickets"))};
    std::unique_ptr<KioskCore> core;
    std::unique_ptr<TFMain> w;

    // clock: the database's and the kiosk's, when the test moves time.
    explicit Screen(const KioskCore::Clock &clock = {}) : f(QStringLiteral("-1"), clock), m_clock(clock)
    {
        settings.LocateID = QStringLiteral("000001");
    }
    TFMain &open()
    {
        core = std::make_unique<KioskCore>(*f.gateway, settings, layout, dialogs, printer, appDir, m_clock);
        w = std::make_unique<TFMain>(*core, layout, appDir, TFMain::Actions{[] {}, [] {}});
        w->resize(1024, 768);
        w->show();
        return *w;
    }
    QString scalar(const QString &s) { return f.db().execute(s).scalarText(); }

private:
    KioskCore::Clock m_clock;
};

} // namespace

// The main screen's timers as the program wires them, with a moved clock and a server
// that goes away.
class TestKioskScreen : public QObject {
    Q_OBJECT
private slots:
    // The day timer as the program wires it: the service starts after the main screen
    // is built, and the timer's own ticks (4 s) reach the hours gate, the noon crossing
    // and the day crossing on a clock the test moves.
    void dayTimerOnTheMainScreen()
    {
        QDateTime now(QDate(2026, 12, 14), QTime(7, 59, 50));
        Screen s([&now] { return now; });
        for (const char *sql : {"update QueueSys set TheNumber='08:00:00' where TheName='AMStartTime'",
                                "update QueueSys set TheNumber='11:30:00' where TheName='AMEndTime'",
                                "update QueueSys set TheNumber='12:00:00' where TheName='PMStartTime'",
                                "update QueueSys set TheNumber='23:59:59' where TheName='PMEndTime'",
                                "update Pellow set AMEndNum=1 where ServiceType='A'"})
            QVERIFY2(s.f.db().execute(QString::fromLatin1(sql)).ok(), sql);
        s.settings.info.PrintTimeFlag = 1;
        TFMain &w = s.open();
        KioskCore &core = *s.core;
        const auto scalar = [&s](const QString &sql) { return s.scalar(sql); };
        QVERIFY(!w.dayTimerRunning());
        QVERIFY(core.createService());  // as main() does: after the screen
        QVERIFY(w.dayTimerRunning());
        QPushButton *a = w.button(1);
        QCOMPARE(a->text(), QStringLiteral("个人业务"));
        // Before the morning hours.
        QTRY_COMPARE_WITH_TIMEOUT(core.endTimeText(), QStringLiteral("业务受理时间未到，请在 08:00:00 后前来受理"), 6000);
        QVERIFY(!a->isEnabled());
        now.setTime(QTime(8, 0, 10));
        QTRY_VERIFY_WITH_TIMEOUT(a->isEnabled(), 6000);
        a->click();  // the morning's only A ticket
        QCOMPARE(scalar(QStringLiteral("select Status from Pellow where ServiceType='A'")), QStringLiteral("03"));
        QVERIFY(!a->isEnabled());
        // Noon: A opens again.
        now.setTime(QTime(12, 0, 5));
        QTRY_COMPARE_WITH_TIMEOUT(scalar(QStringLiteral("select Status from Pellow where ServiceType='A'")), QStringLiteral("00"), 6000);
        QTRY_VERIFY_WITH_TIMEOUT(a->isEnabled(), 1000);
        // Midnight: the day's tickets move to the archive.
        now = QDateTime(QDate(2026, 12, 15), QTime(0, 0, 30));
        QTRY_COMPARE_WITH_TIMEOUT(scalar(QStringLiteral("select count(*) from QueueBackup")), QStringLiteral("1"), 6000);
        QCOMPARE(scalar(QStringLiteral("select count(*) from Queue")), QStringLiteral("0"));
        QVERIFY(s.dialogs.shown.isEmpty());
    }

    // The server is away when a customer taps: the message shows without blocking the
    // kiosk and goes away once the server answers again.
    void alertOnTheMainScreenGoesAway()
    {
        Screen s;
        TFMain &w = s.open();
        QVERIFY(s.core->createService());
        GatewayFixture &f = s.f;
        f.dm->closeDirect();
        w.button(1)->click();
        QVERIFY(w.alertBox() && w.alertBox()->isVisible());
        QCOMPARE(w.alertBox()->text(), QStringLiteral("读取系统时间出错！"));
        QCOMPARE(f.dm->OpenDirectConnection(f.registry), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!w.alertBox(), KioskCore::kAlertProbeMs * 2);
        QVERIFY(w.button(1)->isVisible());
    }
};

QTEST_MAIN(TestKioskScreen)
#include "tst_kioskscreen.moc"
