#pragma once

#include "foundation/inifile.h"

#include <QString>

namespace kiosk {

struct TPrintSysInfo {
    int WaitType = 0;
    int PrintTimeFlag = 0;
    bool Print = false;
    bool IsOtherWait = false;
    int BackTime = 5;
    bool WaitEstimate = false; // [System] WaitEstimate: an estimated wait after the waiting count
};

// What the loader gives the program: the store and the switches.
struct KioskSettings {
    QString LocateID = QStringLiteral("1");
    TPrintSysInfo info;
};
// The keys of PrintSys.ini, bound to the fields they fill; the fields' initial values
// are the defaults.
foundation::IniFields kioskSettingsFields(KioskSettings &k);
KioskSettings LoadPrintSysInfo(const QString &appDir);

// The screen's and the fixed page's layout keys, read by the main form.
struct KioskLayout {
    QString Tittle;
    int TitleLeft = 300;
    int TitleSize = 20;
    int ShowTime = 4;
    QString PassStr = QStringLiteral("975380629857");
    QString MessageText;
    int MessageLeft = 300;
    QString Line1Caption, Line2Caption;
    int Line1Left = 0, Line1Size = 13, Line2Left = 0, Line2Size = 8;
    QString PrintDir;  // [System] PrintDir: tickets as PDF files instead of the printer
    QString TicketUrl; // [System] TicketUrl: where ticket pages are served (QR code); empty: none
};
foundation::IniFields kioskLayoutFields(KioskLayout &l);
KioskLayout loadKioskLayout(const QString &appDir);

} // namespace kiosk
