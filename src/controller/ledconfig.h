#pragma once

#include <QString>
#include <QStringList>

namespace foundation {
class AutoStart;
class Dialogs;
class Gateway;
} // namespace foundation

namespace controller {

// The settings dialog's values, with the dialog's own defaults for keys the file lacks.
struct LedConfigValues {
    QStringList stores;
    int storeIndex = -1;
    QString storeNumber;
    int BigLedType = 0, LedType = 0, TwoLedType = -1;
    QString UseTwoLedWindow;
    bool UsedBigLed = false, UsedLed = true;
    int ShowLine = 5, LedTime = 100;
    QString BigAddr = QStringLiteral("0"), BigAddr1 = QStringLiteral("0");
    int BigPortIndex = 0;
    QString BigLedWidth = QStringLiteral("0"), BigLedHeight = QStringLiteral("0");
    int BigLedLeft = 0, BigLedTop = 0, BigLineHeight = 16;
    int SmallPortIndex = 0, SmallLineIndex = 0;
    QString SmallWidth = QStringLiteral("96"), SmallHeight = QStringLiteral("0");
    int SmallLeft = 0, SmallTop = 10, SmallFont = 16;
    bool UsedSMS = true, UserLocal = true;
    QString VipWindow = QStringLiteral("15");
    bool IsWinID = false, IsShowPDP = false;
    bool AutoStart = false;
    QString HostName = QStringLiteral(".");
};

// The serial device of LED port n ("Com<n>"): [LED] Com<n> of QueueSys.ini, else
// /dev/ttyS<n-1>.
QString ledComDevice(const QString &appDir, int port);

// "系统设置": reads QueueSys.ini, the store list and the auto-start entry; writes them
// back on confirmation, after which the program ends (new values apply at the next start).
class LedConfig {
public:
    // autoStartCommand: how the desktop session starts this controller.
    LedConfig(QString appDir, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
              foundation::AutoStart &autoStart, QString autoStartCommand);

    // FormCreate: stores, the current store preselected, every control from the file; a
    // key the file lacks shows the value the controller uses for it.
    void load(const QString &currentStoreName);
    // The store combo changed: its number from Locate.
    void storeChanged(int index);
    // "确认": true when the settings were written and the program should end.
    bool confirm();

    LedConfigValues values;

private:
    QString m_appDir;
    foundation::Gateway &m_gateway;
    foundation::Dialogs &m_dialogs;
    foundation::AutoStart &m_autoStart;
    QString m_autoStartCommand;
};

} // namespace controller
