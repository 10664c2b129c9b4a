#include "contrsysinfo.h"

#include "foundation/inifile.h"

namespace controller {

ControllerSettings loadControllerSettings(const QString &appDir)
{
    const foundation::IniFile ini(appDir + QStringLiteral("QueueSys.ini"));
    const auto text = [&ini](const char *section, const char *key, const QString &def) {
        return ini.readString(QLatin1String(section), QLatin1String(key), def);
    };
    const auto number = [&ini](const char *section, const char *key, int def) {
        return ini.readInteger(QLatin1String(section), QLatin1String(key), def);
    };
    ControllerSettings s;
    s.LocateID = text("system", "LocateID", QStringLiteral("5"));
    s.LocateNM = text("system", "LocateNM", QString());
    TContrSysInfo &i = s.info;
    // Present but empty means no VIP window at all: a number no window has.
    i.VipWindowId = text("VIP", "WindowId", QStringLiteral("4"));
    if (i.VipWindowId.isEmpty())
        i.VipWindowId = QStringLiteral("1000");
    i.PauseText = text("System", "PauseText", QString());
    i.IsWinID = ini.readBool(QStringLiteral("system"), QStringLiteral("IsWinID"), false);
    i.SelectionMode = number("System", "First", 0);
    i.PlayMediaTime = number("System", "PlayMediaTime", 10);
    i.ShowLine = number("LED", "ShowLine", 1);
    i.LedTime = number("Led", "LedTime", 60);
    i.BigLedType = text("system", "BigLedType", QStringLiteral("1"));
    i.LedType = text("system", "LedType", QStringLiteral("1"));
    i.BigLedWidth = number("BigLed", "LedWidth", 3);
    i.BigLedHeight = number("BigLed", "LedHeight", 1);
    i.BigPort = number("BigLed", "BigPort", 2);
    i.BigAddr = number("BigLed", "BigAddr1", 2);
    i.BigLedLeft = number("BigLed", "Ledleft", 1);
    i.BigLineHeight = 16;
    i.BigLedTop = number("BigLed", "LedTop", 1);
    i.BigLine[0] = text("BigLed", "Line1", QString());
    i.BigLine[1] = text("BigLed", "Line2", QString());
    i.BigLine[2] = text("BigLed", "Line3", QString());
    i.SmallPort = number("SmallLed", "LEDPort", 3);
    i.SmallLeft = number("SmallLed", "Left", 1);
    i.SmallTop = number("SmallLed", "LedTop", 10);
    i.SmallHeight = number("SmallLed", "LedHeight", 1);
    i.SmallLines = number("SmallLed", "LedLine", 1);
    i.SmallWidth = number("SmallLed", "LedWidth", 1);
    i.SmallFont = number("SmallLed", "LedFont", 16);
    return s;
}

} // namespace controller
