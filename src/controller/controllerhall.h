#pragma once

#include "contrsysinfo.h"
#include "led.h"
#include "ledsender.h"
#include "queuecontroller.h"
#include "voice.h"

#include <memory>

namespace foundation {
class Gateway;
}

namespace controller {

// The controller together with what it drives, built in one place for the program, the
// simulator and the benchmarks. The program's hall has the LED screens of the types
// QueueSys.ini names (their senders write PNG frames to [LED] FrameDir, else to the
// serial port) and the voice; the others hand in stand-ins for screens and voice.
class ControllerHall {
public:
    ControllerHall(foundation::Gateway &gateway, ControllerSettings &settings, AudioOutput &audio,
                   const QString &appDir);
    ControllerHall(foundation::Gateway &gateway, ControllerSettings &settings, Screens &screens, Announcer &voice);
    ~ControllerHall();

    // The controller's start with the hall's screen drivers.
    bool start() { return m_controller->start(m_big.get(), m_small.get()); }

    QueueController &controller() { return *m_controller; }
    Screens &screens() { return *m_activeScreens; }
    TSelfLed *bigScreen() const { return m_big.get(); }      // null: no big screen
    TSelfLed *windowScreen() const { return m_small.get(); } // null: no window screens
    Voice *voice() const { return m_voice.get(); }           // null: a stand-in speaks

private:
    std::unique_ptr<LedSender> makeSender(const foundation::IniFile &ini, const QString &appDir, const QString &kind);
    void warn(const QString &text);

    std::unique_ptr<LedSender> m_bigSender, m_smallSender;
    std::unique_ptr<TSelfLed> m_big, m_small;
    std::unique_ptr<LedScreens> m_screens;
    std::unique_ptr<Voice> m_voice;
    std::unique_ptr<QueueController> m_controller;
    Screens *m_activeScreens = nullptr;
    QStringList m_earlyWarnings; // the screens' warnings before the controller's monitor exists
};

} // namespace controller
