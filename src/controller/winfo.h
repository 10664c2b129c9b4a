#pragma once

#include "foundation/recordset.h"

#include <QString>
#include <QTime>
#include <QVector>

namespace controller {

// One counter window of the store, as the controller keeps it.
struct TWinInfo {
    QString WindowID;
    QString ServiceTypes[10];      // main business list (ServiceType0 … 9)
    QString ExtraServiceTypes[10]; // from WindowStatus_ConfigEx; empty when none
    int LedAddr = 0;
    QString State; // callflag Listening, then CallNext, Recall or Pause
    QString UserCode;
    QString CallType; // business letter of the current number
    QString CallNumber;
    QString QueueID; // ticket being served
    // This controller wrote QueueID finished: every later request of the window that
    // finds nothing would write it finished again, and change nothing.
    bool QueueFinished = false;
    QString IsAcceptNum; // "1": takes over-waited tickets of any business
    bool First = false;  // priority order by business slots
    QTime StateTime;
    QString RemarkText;
    QString DisplayText;
    bool HasFlagRow = true; // false: no WindowFlag row, so no request can come
};

// What a call or recall produced, for the screens.
struct TCorvin {
    QString QueueID;
    bool HasNumber = false;
    QString WindowID;
    QString ServiceTypeID;
    QString ServiceType; // business letter
    QString QueueNum;
    int LedAddr = 0;
};

// The mode a window screen is drawn in. The request handlers use the first four; a
// window without a clerk is drawn like a pause with ClosedText.
enum ScreenMode : int { ScreenWelcome = 0, ScreenCall = 1, ScreenPause = 2, ScreenRecall = 3, ScreenClosed = 4 };

// The LED screens, as the request handlers drive them (mode: a ScreenMode).
class Screens {
public:
    virtual ~Screens() = default;
    virtual void UpdateScreens(int mode, const QString &displayText, const QString &remarkText,
                               const TCorvin &call) = 0;
};

// The voice: its tables are handed over at configuration load.
class Announcer {
public:
    virtual ~Announcer() = default;
    // The store's languages (lang_mode rows) and sound mode (langout_code).
    virtual void configure(const foundation::RecordSet &langMode, int soundMode) = 0;
    virtual void announce(const QString &letter, const QString &number, const QString &windowId) = 0;
    virtual void resetIdle() = 0;
    virtual bool playListEmpty() const = 0;
    // One tick without a call: background music bookkeeping.
    virtual void idleStep() = 0;
};

} // namespace controller
