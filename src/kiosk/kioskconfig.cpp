/*
 * Backs the kiosk settings form. load reads PrintSys.ini, MidSys.ini's HostName and whether the
 * auto-start entry kName exists into the public fields. loadStores fills the store list from the
 * Locate table, and storeChosen looks up the chosen store's number there. confirm writes every
 * field back and sets or removes the auto-start entry. The fields hold the form's state between
 * load and confirm; nothing is saved before confirm.
 */
#include "kioskconfig.h"

#include "foundation/dialogs.h"
#include "foundation/gateway.h"
#include "foundation/inifile.h"
#include "foundation/registry.h"

#include "database/sqlquote.h"

namespace kiosk {

namespace {
const QString kName = QStringLiteral("Pellow");
}

KioskConfig::KioskConfig(QString appDir, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
                         foundation::AutoStart &entry, QString autoStartCommand)
    : m_appDir(std::move(appDir)), m_gateway(gateway), m_dialogs(dialogs), m_autoStart(entry),
      m_command(std::move(autoStartCommand))
{}

void KioskConfig::load()
{
    const foundation::IniFile ini(m_appDir + QStringLiteral("PrintSys.ini"));
    const QString s = QStringLiteral("System");
    storeNumber = ini.readString(s, QStringLiteral("LocateID"));
    storeName = ini.readString(s, QStringLiteral("LocateNM"));
    // Absent keys get defaults: BackTime 10, Print and IsOtherWait off, WaitType 0, and HostName
    // ".".
    BackTime = ini.readInteger(s, QStringLiteral("BackTime"), 10);
    messageText = ini.readString(QStringLiteral("message"), QStringLiteral("text"));
    Print = ini.readBool(s, QStringLiteral("Print"), false);
    IsOtherWait = ini.readBool(s, QStringLiteral("IsOtherWait"), false);
    WaitType = ini.readInteger(s, QStringLiteral("WaitType"), 0);
    MobileText = ini.readString(s, QStringLiteral("MobileText"));
    HostName = foundation::IniFile(m_appDir + QStringLiteral("MidSys.ini"))
                   .readString(QStringLiteral("Connect"), QStringLiteral("HostName"), QStringLiteral("."));
    autoStart = m_autoStart.exists(kName);
}

void KioskConfig::loadStores()
{
    const foundation::Outcome<foundation::RecordSet> o =
        m_gateway.OpenSql(QStringLiteral("select LocateNM from Locate Order By LocateNM"));
    // On failure the error is shown and the previous store list is kept.
    if (!o.ok()) {
        m_dialogs.messageBox(o.error, QStringLiteral("选取门店"), foundation::MbOk | foundation::MbIconError);
        return;
    }
    stores.clear();
    for (int i = 0; i < o.value.rowCount(); ++i)
        stores << o.value.text(i, QStringLiteral("LocateNM"));
}

void KioskConfig::storeChosen(const QString &name)
{
    storeName = name;
    // Only the Outcome's value is taken; a failed lookup is neither checked nor shown.
    storeNumber = m_gateway
                      .SqlScalar(database::sqlText(QStringLiteral("Select LocateID from Locate where LocateNM=%1 "),
                                                   name.trimmed()))
                      .value;
}

bool KioskConfig::confirm()
{
    foundation::IniFile ini(m_appDir + QStringLiteral("PrintSys.ini"));
    const QString s = QStringLiteral("System");
    ini.writeString(s, QStringLiteral("LocateID"), storeNumber);
    ini.writeString(s, QStringLiteral("LocateNM"), storeName);
    // The store name is written to three places: LocateNM and Tittle in System, and Caption in the
    // first print line's section.
    ini.writeString(QStringLiteral("PrintLine1"), QStringLiteral("Caption"), storeName);
    ini.writeString(s, QStringLiteral("Tittle"), storeName);
    ini.writeInteger(s, QStringLiteral("BackTime"), BackTime);
    ini.writeString(QStringLiteral("message"), QStringLiteral("text"), messageText);
    ini.writeBool(s, QStringLiteral("Print"), Print);
    ini.writeBool(s, QStringLiteral("IsOtherWait"), IsOtherWait);
    ini.writeInteger(s, QStringLiteral("WaitType"), WaitType);
    ini.writeString(s, QStringLiteral("MobileText"), MobileText);
    foundation::IniFile(m_appDir + QStringLiteral("MidSys.ini"))
        .writeString(QStringLiteral("Connect"), QStringLiteral("HostName"), HostName);
    // With auto-start on, the entry is written with the command given to the constructor. With it
    // off, the entry is removed only if it exists.
    if (autoStart)
        m_autoStart.write(kName, m_command);
    else if (m_autoStart.exists(kName))
        m_autoStart.remove(kName);
    m_dialogs.messageBox(QStringLiteral("设置成功，请重新运行程序"), QString(), foundation::MbOk);
    // The result is always true, so the caller ends the program after every confirm.
    return true;
}

} // namespace kiosk
