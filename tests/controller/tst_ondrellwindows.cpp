/*
 * Builds the controller's windows in-process on a gateway fixture with scripted dialogs and silent
 * audio, and checks what they show. The first test covers the main window: its monitor text, tab
 * pages, store label, a close that leaves it open, and the exit question, whose Yes resets every
 * WindowFlag row. The second opens the start window and the settings dialog and checks the store
 * list and the COM port choices. When HQ_SCREENSHOT_DIR is set, each window is also saved as a
 * picture.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "controller/ui/tfinit.h"
#include "controller/ui/tfledconfig.h"
#include "controller/ui/tfmain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QtTest>

using namespace controller;

namespace {

// Audio output that plays nothing and always reports music as stopped, so the main window can be
// built without sound.
struct Quiet : AudioOutput {
    void playClip(const QString &) override {}
    MusicState musicState() const override { return Stopped; }
    void pauseMusic() override {}
    void resumeMusic() override {}
    void playMusic(const QString &) override {}
    void setVolume(quint32) override {}
};

// Saves a grab of the widget as name.png in HQ_SCREENSHOT_DIR; does nothing when the variable is
// unset or empty.
void keep(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestOndrellWindows : public QObject {
    Q_OBJECT
private slots:
    void mainWindowBindsTheController()
    {
        GatewayFixture f(QStringLiteral("-1"));
        ScriptedDialogs dialogs;
        Quiet audio;
        ControllerSettings settings;
        settings.LocateID = QStringLiteral("000001");
        // Screen sizes are given so frames can be drawn; PlayMediaTime 0 is also used in the
        // process test.
        settings.info.BigLedWidth = 192;
        settings.info.BigLedHeight = 32;
        settings.info.SmallWidth = 96;
        settings.info.SmallHeight = 16;
        settings.info.PlayMediaTime = 0;
        QTemporaryDir app;
        {
            // Scoped so this IniFile object is gone before the main window is built on the same
            // folder.
            foundation::IniFile ini(app.filePath(QStringLiteral("QueueSys.ini")));
            ini.writeString(QStringLiteral("LED"), QStringLiteral("FrameDir"), QStringLiteral("frames"));
        }
        // The trailing slash matters: the app folder is passed as a prefix that file names are
        // appended to.
        TFMain w(MainWorld{*f.gateway, dialogs, f.registry, settings, audio, app.path() + QLatin1Char('/'), QStringLiteral("/opt/Ondrell")});
        w.show();
        // Polling is expected to be running right after construction, before any event loop turns.
        QVERIFY(w.polling());
        auto *monitor = w.findChild<QPlainTextEdit *>();
        QVERIFY(monitor->toPlainText().startsWith(QStringLiteral("1号窗口")));
        auto *pages = w.findChild<QTabWidget *>();
        QCOMPARE(pages->count(), 4);
        QCOMPARE(pages->tabText(0), QStringLiteral("监控窗口"));
        QVERIFY(!pages->isTabEnabled(1));  // no background music configured
        bool storeShown = false;
        for (QLabel *l : w.findChildren<QLabel *>())
            storeShown = storeShown || l->text() == QStringLiteral("当前店柜：示范营业厅");
        QVERIFY(storeShown);
        keep(w, QStringLiteral("ondrell-main"));

        // Closing the window never stops the controller; with no tray to come back from
        // (no desktop, as here and on a bare X server) the window stays.
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(w.polling());

        // Answered No: everything keeps running; Yes: the terminals are told.
        dialogs.answers << foundation::IdNo;
        // The scripted No answer makes exitSystem return false and leaves polling on; the answers
        // list is consumed in order.
        QVERIFY(!w.exitSystem());
        QVERIFY(w.polling());
        dialogs.answers << foundation::IdYes;
        QVERIFY(w.exitSystem());
        // After Yes, no WindowFlag row keeps a CallFlag other than 0.
        QCOMPARE(f.db().execute(QStringLiteral("select count(*) from WindowFlag where CallFlag<>'0'")).scalarText(), QStringLiteral("0"));
        QCOMPARE(dialogs.shown.last(), QStringLiteral("排队系统提示|你真的退出系统吗？"));
    }

    void startWindowAndSettingsDialog()
    {
        GatewayFixture f(QStringLiteral("-1"));
        ScriptedDialogs dialogs;
        StartSequence sequence(*f.dm, f.registry);
        // The folder does not exist and both callbacks do nothing; the warning must still stay
        // hidden.
        TFInit init(sequence, QStringLiteral("/nonexistent/"), [] {}, [] {});
        init.show();
        QVERIFY(!init.warning()->isVisible());
        keep(init, QStringLiteral("ondrell-start"));
        QTemporaryDir app;
        // Only Com3 is written, so the other port shows its default while this one shows the
        // configured device.
        foundation::IniFile(app.filePath(QStringLiteral("QueueSys.ini")))
            .writeString(QStringLiteral("LED"), QStringLiteral("Com3"), QStringLiteral("/dev/ttyUSB0"));
        TfLedConfig config(app.path() + QLatin1Char('/'), *f.gateway, dialogs, QStringLiteral("/opt/Ondrell"), QString());
        config.show();
        QCOMPARE(config.windowTitle(), QStringLiteral("系统设置"));
        QCOMPARE(config.CboLocateNM->count(), 1);
        QCOMPARE(config.Edit1->text(), QStringLiteral("000001"));
        // Each COM port names the device it stands for; the values shown are those in use
        // (the big screen on Com2, the window screens on Com3, as the controller defaults).
        QStringList ports;
        // Combo boxes with exactly five items are taken as the port choices; each yields "current
        // text|first item", and sorting removes any dependence on child order. Example: the big
        // screen port gives "Com2 (/dev/ttyS1)|Com1 (/dev/ttyS0)".
        for (QComboBox *c : config.findChildren<QComboBox *>())
            if (c->count() == 5)
                ports << c->currentText() + QLatin1Char('|') + c->itemText(0);
        ports.sort();
        QCOMPARE(ports, (QStringList{QStringLiteral("Com2 (/dev/ttyS1)|Com1 (/dev/ttyS0)"),
                                     QStringLiteral("Com3 (/dev/ttyUSB0)|Com1 (/dev/ttyS0)")}));
        keep(config, QStringLiteral("ondrell-settings"));
    }
};

QTEST_MAIN(TestOndrellWindows)
#include "tst_ondrellwindows.moc"
