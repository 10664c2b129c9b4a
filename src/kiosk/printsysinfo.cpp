#include "printsysinfo.h"

#include "foundation/inifile.h"

namespace kiosk {

KioskSettings LoadPrintSysInfo(const QString &appDir)
{
    const foundation::IniFile ini(appDir + QStringLiteral("PrintSys.ini"));
    const QString s = QStringLiteral("System");
    KioskSettings k;
    k.LocateID = ini.readString(s, QStringLiteral("LocateID"), QStringLiteral("1"));
    k.info.Print = ini.readBool(s, QStringLiteral("Print"), false);
    k.info.IsOtherWait = ini.readBool(s, QStringLiteral("IsOtherWait"), false);
    k.info.WaitType = ini.readInteger(s, QStringLiteral("WaitType"), 0);
    k.info.PrintTimeFlag = ini.readInteger(s, QStringLiteral("PrintTimeFlag"), 0);
    k.info.BackTime = ini.readInteger(s, QStringLiteral("BackTime"), 5);
    k.info.WaitEstimate = ini.readBool(s, QStringLiteral("WaitEstimate"), false);
    return k;
}

KioskLayout loadKioskLayout(const QString &appDir)
{
    const foundation::IniFile ini(appDir + QStringLiteral("PrintSys.ini"));
    const QString s = QStringLiteral("System");
    KioskLayout l;
    l.Tittle = ini.readString(s, QStringLiteral("Tittle"));
    l.TitleLeft = ini.readInteger(s, QStringLiteral("Left"), 300);
    l.TitleSize = ini.readInteger(s, QStringLiteral("Size"), 20);
    l.ShowTime = ini.readInteger(s, QStringLiteral("ShowTime"), 4);
    l.PassStr = ini.readString(s, QStringLiteral("PassStr"), QStringLiteral("975380629857"));
    l.MessageText = ini.readString(QStringLiteral("message"), QStringLiteral("text"));
    l.MessageLeft = ini.readInteger(QStringLiteral("message"), QStringLiteral("Left"), 300);
    l.Line1Caption = ini.readString(QStringLiteral("PrintLine1"), QStringLiteral("Caption"));
    l.Line1Left = ini.readInteger(QStringLiteral("PrintLine1"), QStringLiteral("Left"), 0);
    l.Line1Size = ini.readInteger(QStringLiteral("PrintLine1"), QStringLiteral("Size"), 13);
    l.Line2Caption = ini.readString(QStringLiteral("PrintLine2"), QStringLiteral("Caption"));
    l.Line2Left = ini.readInteger(QStringLiteral("PrintLine2"), QStringLiteral("Left"), 0);
    l.Line2Size = ini.readInteger(QStringLiteral("PrintLine2"), QStringLiteral("Size"), 8);
    l.PrintDir = ini.readString(s, QStringLiteral("PrintDir"));
    l.TicketUrl = ini.readString(s, QStringLiteral("TicketUrl"));
    return l;
}

} // namespace kiosk
