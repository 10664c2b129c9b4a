/*
 * Binds QueueSys.ini sections and keys to the settings' fields and reads them into a
 * ControllerSettings. The field list holds pointers into the struct it was built from, so it is
 * only good while that struct lives.
 */
#include "contrsysinfo.h"

#include "foundation/inifile.h"

namespace controller {

foundation::IniFields controllerSettingsFields(ControllerSettings &s)
{
    TContrSysInfo &i = s.info;
    // Key and field names differ in places ("First" feeds SelectionMode, "BigAddr1" feeds
    // BigAddr), and BigLineHeight and SoundMode have no key here, so they keep their defaults.
    return {
        {"system", "LocateID", &s.LocateID},
        {"system", "LocateNM", &s.LocateNM},
        {"VIP", "WindowId", &i.VipWindowId},
        {"System", "PauseText", &i.PauseText},
        {"system", "IsWinID", &i.IsWinID},
        {"System", "First", &i.SelectionMode},
        {"System", "PlayMediaTime", &i.PlayMediaTime},
        {"LED", "ShowLine", &i.ShowLine},
        {"Led", "LedTime", &i.LedTime},
        {"system", "BigLedType", &i.BigLedType},
        {"system", "LedType", &i.LedType},
        {"BigLed", "LedWidth", &i.BigLedWidth},
        {"BigLed", "LedHeight", &i.BigLedHeight},
        {"BigLed", "BigPort", &i.BigPort},
        {"BigLed", "BigAddr1", &i.BigAddr},
        {"BigLed", "Ledleft", &i.BigLedLeft},
        {"BigLed", "LedTop", &i.BigLedTop},
        {"BigLed", "Line1", &i.BigLine[0]},
        {"BigLed", "Line2", &i.BigLine[1]},
        {"BigLed", "Line3", &i.BigLine[2]},
        {"SmallLed", "LEDPort", &i.SmallPort},
        {"SmallLed", "Left", &i.SmallLeft},
        {"SmallLed", "LedTop", &i.SmallTop},
        {"SmallLed", "LedHeight", &i.SmallHeight},
        {"SmallLed", "LedLine", &i.SmallLines},
        {"SmallLed", "LedWidth", &i.SmallWidth},
        {"SmallLed", "LedFont", &i.SmallFont},
    };
}

ControllerSettings loadControllerSettings(const QString &appDir)
{
    ControllerSettings s;
    // The IniFile and the field list are temporaries whose pointers into s are used only inside
    // this call.
    foundation::readFields(foundation::IniFile(appDir + QStringLiteral("QueueSys.ini")), controllerSettingsFields(s));
    // Present but empty means no VIP window at all: a number no window has.
    if (s.info.VipWindowId.isEmpty())
        s.info.VipWindowId = QStringLiteral("1000");
    // Returned by value after the list that pointed into s is gone.
    return s;
}

} // namespace controller
