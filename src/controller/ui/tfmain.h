#pragma once

#include "controller/closedwindows.h"
#include "controller/contrsysinfo.h"
#include "controller/led.h"
#include "controller/queuecontroller.h"
#include "controller/voice.h"

#include <QDialog>
#include <QTimer>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QSlider;
class QSystemTrayIcon;
class QTabWidget;

namespace foundation {
class Dialogs;
class Gateway;
class Registry;
}

namespace controller {

// What the main window is given by the program entry.
struct MainWorld {
    foundation::Gateway &gateway;
    foundation::Dialogs &dialogs;
    foundation::Registry &registry;
    ControllerSettings &settings;
    AudioOutput &audio;
    QString appDir;
    QString executable;
};

// "排队系统控制后台": monitor, background music, both screen images; polls every 400 ms.
class TFMain : public QDialog {
    Q_OBJECT
public:
    explicit TFMain(MainWorld world, QWidget *parent = nullptr);
    ~TFMain() override;

    QueueController &controller() { return *m_controller; }
    bool polling() const { return m_timerMain.isActive(); }
    // "退出系统": asks first; true when the program ends.
    bool exitSystem();
    void restoreFromTray();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void TimerMainTimer();
    void refreshMonitor();
    void refreshImages();
    void settingsDialog();
    void databaseSetup();
    void about();
    void resetFlags();
    void saveVolumes();
    std::unique_ptr<LedSender> makeSender(const QString &kind);

    MainWorld m_world;
    std::unique_ptr<LedSender> m_bigSender, m_smallSender;
    std::unique_ptr<TSelfLed> m_big, m_small;
    std::unique_ptr<LedScreens> m_screens;
    std::unique_ptr<Voice> m_voice;
    std::unique_ptr<QueueController> m_controller;
    std::unique_ptr<ClosedWindows> m_closedWindows;
    QTimer m_timerMain;
    QTabWidget *m_pages = nullptr;
    QPlainTextEdit *m_monitor = nullptr;
    QPlainTextEdit *m_playList = nullptr;
    QSlider *m_callVolume = nullptr;
    QSlider *m_musicVolume = nullptr;
    QLabel *m_bigImage = nullptr;
    QLabel *m_smallImage = nullptr;
    QLabel *m_panels[3] = {};
    QSystemTrayIcon *m_tray = nullptr;
    QStringList m_ledWarnings;
};

} // namespace controller
