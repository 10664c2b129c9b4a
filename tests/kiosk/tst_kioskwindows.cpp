#include "gatewayfixture.h"
#include "foundation/inifile.h"
#include "scripteddialogs.h"

#include "qtticketprinter.h"
#include "tfinit.h"
#include "tfmain.h"
#include "tfpass.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace kiosk;

class TestKioskWindows : public QObject {
    Q_OBJECT

    static void keep(QWidget &w, const QString &name)
    {
        const QString dir = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private slots:
    // The database stays away: retries, and the notice after the eleventh failure.
    void startWindowRetries()
    {
        int tries = 0;
        TFInit init([&tries] { ++tries; return QStringLiteral("down"); }, [] {}, [] {});
        for (int i = 0; i < 10; ++i)
            init.TimerInitTimer();
        QVERIFY(!init.LError->isVisibleTo(&init));
        init.TimerInitTimer();
        QVERIFY(init.LError->isVisibleTo(&init));
        QCOMPARE(tries, 11);
    }

    void keypad()
    {
        bool closed = false;
        TFPass pass(QStringLiteral("975380629857"), [&closed] { closed = true; });
        pass.show();
        for (const char *k : {"9", "7", "5"})
            pass.press(QString::fromLatin1(k));
        QCOMPARE(pass.Edit1->text(), QStringLiteral("975"));
        pass.press(QStringLiteral("取 消"));
        QCOMPARE(pass.Edit1->text(), QString());
        pass.press(QStringLiteral("1"));
        pass.press(QStringLiteral("确 认"));
        QVERIFY(!closed);  // a wrong password: nothing, the entry stays
        QCOMPARE(pass.Edit1->text(), QStringLiteral("1"));
        pass.press(QStringLiteral("取 消"));
        for (const QChar c : QStringLiteral("975380629857"))
            pass.press(QString(c));
        pass.press(QStringLiteral("确 认"));
        QVERIFY(closed);
    }

    // The day timer as the program wires it: the service starts after the main screen
    // is built, and the timer's own ticks (4 s) reach the hours gate, the noon crossing
    // and the day crossing on a clock the test moves.
    void dayTimerOnTheMainScreen()
    {
        QDateTime now(QDate(2026, 12, 14), QTime(7, 59, 50));
        const auto clock = [&now] { return now; };
        GatewayFixture f(QStringLiteral("-1"), clock);
        const auto sql = [&f](const QString &s) { QVERIFY2(f.db().execute(s).ok(), qPrintable(s)); };
        const auto scalar = [&f](const QString &s) { return f.db().execute(s).scalarText(); };
        sql(QStringLiteral("update QueueSys set TheNumber='08:00:00' where TheName='AMStartTime'"));
        sql(QStringLiteral("update QueueSys set TheNumber='11:30:00' where TheName='AMEndTime'"));
        sql(QStringLiteral("update QueueSys set TheNumber='12:00:00' where TheName='PMStartTime'"));
        sql(QStringLiteral("update QueueSys set TheNumber='23:59:59' where TheName='PMEndTime'"));
        sql(QStringLiteral("update Pellow set AMEndNum=1 where ServiceType='A'"));
        QTemporaryDir app;
        const QString appDir = app.path() + QLatin1Char('/');
        KioskSettings settings;
        settings.LocateID = QStringLiteral("000001");
        settings.info.PrintTimeFlag = 1;
        KioskLayout layout;
        ScriptedDialogs dialogs;
        QtTicketPrinter printer(app.filePath(QStringLiteral("tickets")));
        KioskCore core(*f.gateway, settings, layout, dialogs, printer, appDir, clock);
        TFMain w(core, layout, appDir, {[] {}, [] {}});
        w.resize(1024, 768);
        w.show();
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
        QVERIFY(dialogs.shown.isEmpty());
    }

    // The server is away when a customer taps: the message shows without blocking the
    // kiosk and goes away once the server answers again.
    void alertOnTheMainScreenGoesAway()
    {
        GatewayFixture f(QStringLiteral("-1"));
        QTemporaryDir app;
        const QString appDir = app.path() + QLatin1Char('/');
        KioskSettings settings;
        settings.LocateID = QStringLiteral("000001");
        KioskLayout layout;
        ScriptedDialogs dialogs;
        QtTicketPrinter printer(app.filePath(QStringLiteral("tickets")));
        KioskCore core(*f.gateway, settings, layout, dialogs, printer, appDir);
        TFMain w(core, layout, appDir, {[] {}, [] {}});
        w.resize(1024, 768);
        w.show();
        QVERIFY(core.createService());
        f.dm->closeDirect();
        w.button(1)->click();
        QVERIFY(w.alertBox() && w.alertBox()->isVisible());
        QCOMPARE(w.alertBox()->text(), QStringLiteral("读取系统时间出错！"));
        keep(w, QStringLiteral("pellow-alert"));
        QCOMPARE(f.dm->OpenDirectConnection(f.registry), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!w.alertBox(), KioskCore::kAlertProbeMs * 2);
        QVERIFY(w.button(1)->isVisible());
    }

    // The main screen after one issue, and the ticket it printed into a PDF folder.
    void mainScreenAndTicket()
    {
        GatewayFixture f(QStringLiteral("-1"));
        QTemporaryDir app;
        const QString appDir = app.path() + QLatin1Char('/');
        for (const char *pic : {"Back.BMP", "Button.BMP"})
            QFile::copy(qEnvironmentVariable("HQ_BIN_DIR") + QLatin1Char('/') + QLatin1String(pic), appDir + QLatin1String(pic));
        {
            foundation::IniFile ini(appDir + QStringLiteral("PrintSys.ini"));
            for (int i = 1; i <= 3; ++i)
                ini.writeInteger(QStringLiteral("Number3"), QStringLiteral("ID%1").arg(i), i + 3);
        }
        KioskSettings settings;
        settings.LocateID = QStringLiteral("000001");
        KioskLayout layout;
        layout.Tittle = QStringLiteral("示范营业厅欢迎您");
        layout.Line1Caption = QStringLiteral("示范营业厅");
        layout.MessageText = QStringLiteral("请点击您要办理的业务");
        ScriptedDialogs dialogs;
        QtTicketPrinter printer(app.filePath(QStringLiteral("tickets")));
        KioskCore core(*f.gateway, settings, layout, dialogs, printer, appDir);
        TFMain w(core, layout, appDir, {[] {}, [] {}});
        w.resize(1024, 768);
        w.show();
        QVERIFY(core.createService());
        QVERIFY(w.button(4)->isVisible());
        QCOMPARE(w.button(4)->text(), QStringLiteral("个人业务"));
        QVERIFY(!w.button(1)->isVisible());
        keep(w, QStringLiteral("pellow-main"));
        w.button(4)->click();
        QVERIFY(w.prompt()->isVisible());
        keep(w, QStringLiteral("pellow-prompt"));
        QVERIFY2(QFile::exists(printer.lastFile()), qPrintable(printer.lastFile() + dialogs.shown.join(QLatin1Char('|'))));
        // Rasterised for the eye when a rasteriser is there.
        const QString dir = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"),
                                                           printer.lastFile(), dir + QStringLiteral("/pellow-ticket")});
        // The fixed page too.
        settings.info.Print = true;
        w.button(5)->click();
        QVERIFY(QFile::exists(printer.lastFile()));
        if (!dir.isEmpty())
            QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                                           printer.lastFile(), dir + QStringLiteral("/pellow-fixed")});
        QVERIFY(dialogs.shown.isEmpty());
    }
};

QTEST_MAIN(TestKioskWindows)
#include "tst_kioskwindows.moc"
