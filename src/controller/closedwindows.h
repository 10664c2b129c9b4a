#pragma once

#include "winfo.h"

#include <QHash>
#include <QObject>
#include <QTimer>

namespace foundation {
class Gateway;
}

namespace controller {

// A clerk who leaves closes the window's row (WindowStatus_Config.STATUS "02") without a
// request the controller would see, so the window's screen kept its last text. This
// looks at the store's windows every few seconds and, when one closes, shows that on
// its screen; the clerk's next login sends a welcome, which draws over it.
class ClosedWindows : public QObject {
    Q_OBJECT
public:
    ClosedWindows(foundation::Gateway &gateway, QString store, Screens &screens, QObject *parent = nullptr);
    void start(int intervalMs = 2000);
    // One look: the windows that closed since the last one get the closed screen. The first
    // look only learns the states, so a restart does not redraw the start texts.
    void check();

private:
    foundation::Gateway &m_gateway;
    QString m_store;
    Screens &m_screens;
    QHash<QString, bool> m_open; // window id → open at the last look
    bool m_first = true;
    QTimer m_timer;
};

} // namespace controller
