/*
 * Declares MainWorld, the bundle of shared services the program entry hands to the main window,
 * and TFMain, the window that owns the ControllerHall and ClosedWindows and polls through its
 * timer.
 */
#pragma once

#include "controller/closedwindows.h"
#include "controller/controllerhall.h"
#include "controller/contrsysinfo.h"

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
} // namespace foundation

namespace controller {

// What the main window is given by the program entry.
struct MainWorld {
    // These are references, so every object here must outlive the TFMain that copies this struct.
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
    // This is false until the hall starts and again after exitSystem stops the timer. It is also
    // false during a tick, since TimerMainTimer stops the timer while the tick runs.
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

    MainWorld m_world;
    // m_hall owns the controller, voice and screens pointed to below. It is declared before
    // m_closedWindows, so ClosedWindows, built from the hall's screens, is destroyed first.
    std::unique_ptr<ControllerHall> m_hall;
    QueueController *m_controller = nullptr;
    Voice *m_voice = nullptr;
    TSelfLed *m_big = nullptr, *m_small = nullptr;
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
};

} // namespace controller
