#pragma once

#include "foundation/inifile.h"

#include <QString>

namespace controller {

// The controller's settings (QueueSys.ini), read once at start.
struct TContrSysInfo {
    QString VipWindowId = QStringLiteral("4");
    QString PauseText;
    bool IsWinID = false;
    int SoundMode = 0;     // from langout_mode when the window table is loaded
    int SelectionMode = 0; // [System] First
    int PlayMediaTime = 10;
    int ShowLine = 1;
    int LedTime = 60;
    QString BigLedType = QStringLiteral("1");
    QString LedType = QStringLiteral("1");
    int BigLedWidth = 3;
    int BigLedHeight = 1;
    int BigPort = 2;
    int BigAddr = 2;
    int BigLedLeft = 1;
    int BigLineHeight = 16;
    int BigLedTop = 1;
    QString BigLine[3];
    int SmallPort = 3;
    int SmallLeft = 1;
    int SmallTop = 10;
    int SmallHeight = 1;
    int SmallLines = 1;
    int SmallWidth = 1;
    int SmallFont = 16;
};

// What the settings loader gives the program: the store it works for and its settings.
struct ControllerSettings {
    QString LocateID = QStringLiteral("5");
    QString LocateNM;
    TContrSysInfo info;
};

// The keys of QueueSys.ini the controller reads, bound to s's fields.
foundation::IniFields controllerSettingsFields(ControllerSettings &s);
// Reads appDir + "QueueSys.ini"; a missing file or key gives the defaults above.
ControllerSettings loadControllerSettings(const QString &appDir);

} // namespace controller
