#pragma once

#include <QString>

namespace foundation {
class Registry;
class TfDM;
} // namespace foundation

namespace controller {

// The start window's logic: progress dots, and the connection attempts of the direct
// type (one a second) until the main window can be created.
class StartSequence {
public:
    StartSequence(foundation::TfDM &dm, foundation::Registry &registry) : m_dm(dm), m_registry(registry) {}

    // TimerPro: ".", "..", "...", "....", "" and round again.
    QString progressTick()
    {
        m_step = m_step % 5 + 1;
        return m_step == 5 ? QString() : QString(m_step, QLatin1Char('.'));
    }
    // TimerInit: true when the database can be used (always, for a remote type: its
    // calls connect by themselves).
    bool connectTick();
    int attempts() const { return m_attempts; }
    bool warningVisible() const { return m_attempts > 60; }
    QString lastError() const { return m_error; }

private:
    foundation::TfDM &m_dm;
    foundation::Registry &m_registry;
    int m_step = 0;
    int m_attempts = 0;
    QString m_error;
};

} // namespace controller
