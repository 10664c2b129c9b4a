/*
 * Polls the store's window rows on a timer and draws the closed screen on a window's LED when its
 * status turns closed between two looks. Each look records every window's state in m_open, and the
 * next look compares against it.
 */
#include "closedwindows.h"

#include "led.h"

#include "database/queuecodes.h"
#include "database/sqlquote.h"
#include "foundation/gateway.h"

namespace controller {

ClosedWindows::ClosedWindows(foundation::Gateway &gateway, QString store, Screens &screens, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_store(std::move(store)), m_screens(screens)
{
    connect(&m_timer, &QTimer::timeout, this, &ClosedWindows::check);
}

void ClosedWindows::start(int intervalMs)
{
    // The first look runs at once instead of after one interval.
    m_timer.start(intervalMs);
    check();
}

void ClosedWindows::check()
{
    const foundation::Outcome<foundation::RecordSet> rows = m_gateway.OpenSql(database::sqlText(
        QStringLiteral("Select WindowID,LEDAddr,Status from WindowStatus_Config Where LocateID=%1 order by WindowID"),
        m_store));
    // A failed look changes nothing: the main loop's next tick meets the same fault and
    // reports it in the status line.
    if (!rows.ok())
        return;
    for (int r = 0; r < rows.value.rowCount(); ++r) {
        const QString id = rows.value.text(r, QStringLiteral("WindowID")).trimmed();
        const bool open = rows.value.text(r, QStringLiteral("Status")).trimmed() != database::windowstatus::Closed;
        // A window not seen before counts as unchanged, whatever its state.
        const bool wasOpen = m_open.value(id, open);
        m_open.insert(id, open);
        // Only an open-to-closed change, after the first look, gets past here.
        if (m_first || open || !wasOpen)
            continue;
        TCorvin call;
        call.WindowID = id;
        call.LedAddr = rows.value.text(r, QStringLiteral("LEDAddr")).toInt();
        m_screens.UpdateScreens(ScreenClosed, QString(), QString(), call);
    }
    m_first = false;
}

} // namespace controller
