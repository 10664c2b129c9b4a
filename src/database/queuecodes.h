#pragma once

#include "sqlquote.h"

#include <QString>

// The coded values that programs exchange through database rows. The stored texts are
// part of the database contract; code names them here instead of repeating literals.
namespace database {

// WindowFlag.CallFlag: a terminal writes a request, the controller answers with Answered.
namespace callflag {
inline const QString ControllerDown = QStringLiteral("0");
inline const QString Listening = QStringLiteral("1");
inline const QString Answered = QStringLiteral("3");
inline const QString Welcome = QStringLiteral("4");
inline const QString CallNext = QStringLiteral("5");
inline const QString Recall = QStringLiteral("6");
inline const QString Pause = QStringLiteral("7");
inline const QString Clear = QStringLiteral("8");
// WindowFlag.Remark of an Answered row when a call found no waiting ticket.
inline const QString NoQueueRemark = QStringLiteral("No Queue");
} // namespace callflag

// Queue.Status of a ticket.
namespace ticketstatus {
inline const QString Waiting = QStringLiteral("00");
inline const QString Serving = QStringLiteral("01");
inline const QString Finished = QStringLiteral("02");
} // namespace ticketstatus

// Pellow.Status of a business.
namespace businessstatus {
inline const QString Normal = QStringLiteral("00");
inline const QString Hidden = QStringLiteral("01");
inline const QString Disabled = QStringLiteral("02");
inline const QString HalfDayUsedUp = QStringLiteral("03");
} // namespace businessstatus

// WindowStatus_Config.Status of a window.
namespace windowstatus {
inline const QString LoggedIn = QStringLiteral("00");
inline const QString Closed = QStringLiteral("02");
} // namespace windowstatus

// A window's businesses as the controller takes them from the line: the ten slots of
// "WindowStatus_Config W" and, at a priority window only, the ten of its extension row
// "E" (empty elsewhere), which windowExtensionJoin() joins.
inline QString windowSlotColumns()
{
    QString out;
    for (const char table : {'W', 'E'})
        for (int k = 0; k < 10; ++k) {
            if (!out.isEmpty())
                out += QLatin1Char(',');
            out += QLatin1Char(table) + QStringLiteral(".ServiceType") + QString::number(k);
        }
    return out;
}
inline QString windowExtensionJoin()
{
    return QStringLiteral(" Left Join WindowStatus_ConfigEx E On W.First='1' and E.WINDOWID=W.WindowID "
                          "and E.LocateID=W.LocateID");
}
// The window's twenty slots in one row (none when the window is not configured), in
// slot order; an empty slot names nothing.
inline QString windowSlotsQuery(const QString &store, const QString &window)
{
    return sqlText(QStringLiteral("Select ") + windowSlotColumns() + QStringLiteral(" from WindowStatus_Config W")
                       + windowExtensionJoin() + QStringLiteral(" Where W.WindowID=%1 and W.LocateID=%2"),
                   window, store);
}

} // namespace database
