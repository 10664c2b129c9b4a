#pragma once

#include <QString>
#include <QStringList>

namespace foundation {
class AutoStart;
class Dialogs;
class Gateway;
} // namespace foundation

namespace kiosk {

// "选取门店": the kiosk's settings dialog. Confirm writes PrintSys.ini, MidSys.ini's
// HostName and the auto-start entry; the program then ends.
class KioskConfig {
public:
    KioskConfig(QString appDir, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
                foundation::AutoStart &autoStart, QString autoStartCommand);

    QStringList stores;
    QString storeName, storeNumber;
    int BackTime = 10;
    QString messageText;
    bool autoStart = false;
    bool Print = false, IsOtherWait = false;
    int WaitType = 0;
    QString MobileText;
    QString HostName = QStringLiteral(".");

    void load();       // FormShow
    void loadStores(); // ComboBox1DropDown
    void storeChosen(const QString &name);
    bool confirm(); // true: the program ends

private:
    QString m_appDir;
    foundation::Gateway &m_gateway;
    foundation::Dialogs &m_dialogs;
    foundation::AutoStart &m_autoStart;
    QString m_command;
};

} // namespace kiosk
