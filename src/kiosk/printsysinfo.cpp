/*
 * Reads the kiosk's settings and its screen and ticket layout from one INI file in the program's
 * folder. Each reader binds INI keys to the fields of a fresh struct and lets
 * foundation::readFields fill them, so a key absent from the file leaves that field at its initial
 * value.
 */
#include "printsysinfo.h"

namespace kiosk {

namespace {

// Joined directly onto appDir with no separator added, so appDir must already end in a path
// separator.
const QString kIni = QStringLiteral("PrintSys.ini");

} // namespace

// The returned bindings hold pointers into k, so k must outlive them; they are used at once by the
// loader below.
foundation::IniFields kioskSettingsFields(KioskSettings &k)
{
    return {
        {"System", "LocateID", &k.LocateID},
        {"System", "Print", &k.info.Print},
        {"System", "IsOtherWait", &k.info.IsOtherWait},
        {"System", "WaitType", &k.info.WaitType},
        {"System", "PrintTimeFlag", &k.info.PrintTimeFlag},
        {"System", "BackTime", &k.info.BackTime},
        {"System", "WaitEstimate", &k.info.WaitEstimate},
    };
}

KioskSettings LoadPrintSysInfo(const QString &appDir)
{
    KioskSettings k;
    // The settings and the layout are read separately from the same file, each into its own fresh
    // struct.
    foundation::readFields(foundation::IniFile(appDir + kIni), kioskSettingsFields(k));
    return k;
}

// Mixes three INI sections; [PrintLine1] and [PrintLine2] give the two heading lines of the fixed
// ticket page.
foundation::IniFields kioskLayoutFields(KioskLayout &l)
{
    return {
        {"System", "Tittle", &l.Tittle},
        {"System", "Left", &l.TitleLeft},
        {"System", "Size", &l.TitleSize},
        {"System", "ShowTime", &l.ShowTime},
        {"System", "PassStr", &l.PassStr},
        {"message", "text", &l.MessageText},
        {"message", "Left", &l.MessageLeft},
        {"PrintLine1", "Caption", &l.Line1Caption},
        {"PrintLine1", "Left", &l.Line1Left},
        {"PrintLine1", "Size", &l.Line1Size},
        {"PrintLine2", "Caption", &l.Line2Caption},
        {"PrintLine2", "Left", &l.Line2Left},
        {"PrintLine2", "Size", &l.Line2Size},
        {"System", "PrintDir", &l.PrintDir},
        {"System", "TicketUrl", &l.TicketUrl},
    };
}

KioskLayout loadKioskLayout(const QString &appDir)
{
    KioskLayout l;
    foundation::readFields(foundation::IniFile(appDir + kIni), kioskLayoutFields(l));
    return l;
}

} // namespace kiosk
