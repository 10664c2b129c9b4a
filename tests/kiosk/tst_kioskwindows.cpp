/*
 * Drives the kiosk's start window, password keypad, main screen and built-in ticket template one
 * by one, each against a demo store from GatewayFixture or with no database at all. TFInit is
 * given a connect callback and tried tick by tick; TFPass is fed key presses and reports a right
 * password through its callback. The template test builds the field map from TicketData and asks
 * itemShown about single items of builtInTemplate(). The screen tests build KioskCore before
 * TFMain, show the window, then call createService(), and print tickets into a temporary folder
 * through QtTicketPrinter. keep() saves screenshots only when HQ_SCREENSHOT_DIR is set.
 */
#include "gatewayfixture.h"
#include "foundation/inifile.h"
#include "scripteddialogs.h"

#include "kiosk/ui/qtticketprinter.h"
#include "kiosk/ui/tfinit.h"
#include "kiosk/ui/tfmain.h"
#include "kiosk/ui/tfpass.h"

#include "kiosk/ticketrender.h"

#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace kiosk;

class TestKioskWindows : public QObject {
    Q_OBJECT

    static void keep(QWidget &w, const QString &name)
    {
        // An unset or empty variable means no file is written, so ordinary runs leave nothing
        // behind.
        const QString dir = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private slots:
    // The database stays away: retries, and the notice after the eleventh failure.
    void startWindowRetries()
    {
        // Counts every connect attempt; the callback's non-empty return is treated as the failure
        // text.
        int tries = 0;
        TFInit init([&tries] { ++tries; return QStringLiteral("down"); }, [] {}, [] {});
        // Each TimerInitTimer call makes exactly one attempt, which is why tries ends at 11 after
        // eleven calls.
        for (int i = 0; i < 10; ++i)
            init.TimerInitTimer();
        // After ten failures the error label is still hidden; isVisibleTo checks it relative to
        // the window, which is never shown.
        QVERIFY(!init.LError->isVisibleTo(&init));
        init.TimerInitTimer();
        QVERIFY(init.LError->isVisibleTo(&init));
        QCOMPARE(tries, 11);
    }

    void keypad()
    {
        bool closed = false;
        // The callback runs only once the typed entry equals the password given here.
        TFPass pass(QStringLiteral("975380629857"), [&closed] { closed = true; });
        pass.show();
        for (const char *k : {"9", "7", "5"})
            pass.press(QString::fromLatin1(k));
        QCOMPARE(pass.Edit1->text(), QStringLiteral("975"));
        // The cancel key clears the whole entry, not just the last digit: "975" becomes empty.
        pass.press(QStringLiteral("取 消"));
        QCOMPARE(pass.Edit1->text(), QString());
        pass.press(QStringLiteral("1"));
        pass.press(QStringLiteral("确 认"));
        // A wrong password neither calls back nor clears, so the next digits would be appended to
        // "1".
        QVERIFY(!closed);  // a wrong password: nothing, the entry stays
        QCOMPARE(pass.Edit1->text(), QStringLiteral("1"));
        // Cleared first, since the leftover "1" would otherwise prefix the twelve digits and fail.
        pass.press(QStringLiteral("取 消"));
        for (const QChar c : QStringLiteral("975380629857"))
            pass.press(QString(c));
        pass.press(QStringLiteral("确 认"));
        QVERIFY(closed);
    }

    // Only the right password closes the keypad: Escape and a close request (a window
    // manager's close box, Alt+F4) leave it open and the kiosk behind it untouched.
    void keypadStaysUntilPassword()
    {
        // Counts callback calls; exactly one is expected after the single right confirm.
        int rights = 0;
        TFPass pass(QStringLiteral("1"), [&rights] { ++rights; });
        pass.show();
        // Waits until the window is exposed so the key event reaches a mapped window.
        QVERIFY(QTest::qWaitForWindowExposed(&pass));
        QTest::keyClick(&pass, Qt::Key_Escape);
        QVERIFY(pass.isVisible());
        // QWidget::close() returns false when the close event is ignored, so the keypad refused to
        // close.
        QVERIFY(!pass.close());
        QVERIFY(pass.isVisible());
        QCOMPARE(rights, 0);
        // The window asks the window manager for none of these decorations, so there is no close
        // box or system menu to use.
        const Qt::WindowFlags flags = pass.windowFlags();
        for (const Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                            Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
            QVERIFY(!flags.testFlag(button));
        pass.press(QStringLiteral("1"));
        pass.press(QStringLiteral("确 认"));
        // After the right password the keypad hides itself and calls back once.
        QVERIFY(!pass.isVisible());
        QCOMPARE(rights, 1);
    }

    // The built-in template prints no heading above nothing, and the store's name once.
    void templateItemsLeftOut_data()
    {
        // Each row names one template item by its text or its field, fills the ticket, and states
        // whether itemShown should print it.
        QTest::addColumn<QString>("item"); // the item's text or field
        QTest::addColumn<QString>("documents");
        QTest::addColumn<QString>("waitText");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("printed");
        // Same text as t.storeName in the test, so the "own name" row has the title equal to the
        // store name.
        const QString store = QStringLiteral("示范营业厅");
        const auto row = [](const char *name, const char *item, const char *documents, const char *wait,
                            const QString &title, bool printed) {
            QTest::newRow(name) << QString::fromUtf8(item) << QString::fromUtf8(documents) << QString::fromUtf8(wait)
                                << title << printed;
        };
        // The heading stays hidden with empty documents even though waitText is set: each heading
        // looks only at its own section.
        row("documents heading, none", "您需要携带的证件为：", "", "您前面有0位用户等候....", store, false);
        row("documents heading", "您需要携带的证件为：", "请携带身份证", "", store, true);
        row("waiting heading, no text", "等候提示：", "", "", store, false);
        row("waiting heading", "等候提示：", "", "A：2人", store, true);
        // With title equal to the store name the store item is left out, so the name is printed
        // once; another title brings it back.
        row("store under its own name", "营业厅", "", "", store, false);
        row("store under another title", "营业厅", "", "", QStringLiteral("欢迎光临"), true);
    }
    void templateItemsLeftOut()
    {
        QFETCH(QString, item);
        QFETCH(QString, documents);
        QFETCH(QString, waitText);
        QFETCH(QString, title);
        QFETCH(bool, printed);
        TicketData t;
        t.storeName = QStringLiteral("示范营业厅");
        t.documents = documents;
        t.waitText = waitText;
        t.title = title;
        // Builds the name-to-text map that itemShown reads; the store name is fixed for every row.
        const QMap<QString, QString> fields = templateFields(t);
        int found = 0;
        for (const QJsonValue &v :
             QJsonDocument::fromJson(builtInTemplate()).object().value(QLatin1String("items")).toArray()) {
            const QJsonObject o = v.toObject();
            // An item matches on either its literal text or its field name.
            if (o.value(QLatin1String("text")).toString() != item && o.value(QLatin1String("field")).toString() != item)
                continue;
            ++found;
            QCOMPARE(itemShown(o, fields), printed);
        }
        // The item must exist exactly once in the template, so a renamed or duplicated item fails
        // instead of passing with no check.
        QCOMPARE(found, 1);
    }

    // Without Back.BMP anywhere (the test program's folder has none either) the screen is
    // maroon under its white texts, not the platform's light grey; without a title of its
    // own it names the store.
    void plainScreenWithoutPictures()
    {
        GatewayFixture f(QStringLiteral("-1"));
        QTemporaryDir app;
        KioskSettings settings;
        settings.LocateID = QStringLiteral("000001");
        KioskLayout layout;
        ScriptedDialogs dialogs;
        QtTicketPrinter printer(app.filePath(QStringLiteral("tickets")));
        // No clock is passed here, unlike the day-timer test.
        KioskCore core(*f.gateway, settings, layout, dialogs, printer, app.path() + QLatin1Char('/'));
        TFMain w(core, layout, app.path() + QLatin1Char('/'), {[] {}, [] {}});
        w.resize(800, 600);
        w.show();
        // Service starts after the screen is shown, in the same order main() uses.
        QVERIFY(core.createService());
        const QImage shot = w.grab().toImage();
        // Samples one background point near the bottom of the 800×600 window and expects maroon
        // 0x80,0,0.
        QCOMPARE(shot.pixelColor(400, 560), QColor(0x80, 0, 0));
        // No [System] Tittle: the screen names the store.
        int titles = 0;
        // Counts labels whose text is exactly the store name.
        for (const QLabel *l : w.findChildren<QLabel *>())
            titles += l->text() == QStringLiteral("示范营业厅") ? 1 : 0;
        QCOMPARE(titles, 2);  // the title and its shadow copy
        keep(w, QStringLiteral("pellow-plain"));
    }

    // The main screen after one issue, and the ticket it printed into a PDF folder.
    void mainScreenAndTicket()
    {
        GatewayFixture f(QStringLiteral("-1"));
        QTemporaryDir app;
        const QString appDir = app.path() + QLatin1Char('/');
        // Pictures come from the built program's folder given by HQ_BIN_DIR into the temporary app
        // folder.
        for (const char *pic : {"Back.BMP", "Button.BMP"})
            QFile::copy(qEnvironmentVariable("HQ_BIN_DIR") + QLatin1Char('/') + QLatin1String(pic), appDir + QLatin1String(pic));
        {
            // The block ends the IniFile's life before KioskCore reads the folder.
            foundation::IniFile ini(appDir + QStringLiteral("PrintSys.ini"));
            // Writes ID1..ID3 = 4..6 under Number3; with these entries the test expects the first
            // service on button 4 and button 1 hidden.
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
        // Issues one ticket; the prompt must show and the printer must have written a file.
        w.button(4)->click();
        QVERIFY(w.prompt()->isVisible());
        keep(w, QStringLiteral("pellow-prompt"));
        // On failure the message adds every dialog shown, joined by '|', to explain why no file
        // appeared.
        QVERIFY2(QFile::exists(printer.lastFile()), qPrintable(printer.lastFile() + dialogs.shown.join(QLatin1Char('|'))));
        // Rasterised for the eye when a rasteriser is there.
        const QString dir = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
        // pdftoppm renders the PDF at 110 dpi only when screenshots are wanted; its exit code is
        // not checked.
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
        // No dialog may have appeared during either issue.
        QVERIFY(dialogs.shown.isEmpty());
    }
};

// QTEST_MAIN creates the application object the widgets need.
QTEST_MAIN(TestKioskWindows)
#include "tst_kioskwindows.moc"
