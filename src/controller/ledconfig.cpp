/*
 * Backs the settings dialog. load fills LedConfigValues from the store list in the database, from
 * QueueSys.ini and from MidSys.ini; storeChanged looks up the chosen store's number; confirm
 * writes everything back. One table built by bindings ties each value field to its section, its
 * key and how it is stored, so the read loop in load and the write loop in confirm stay in step.
 * Values start from controllerDefaults, and each key present in the file overrides them. load must
 * run before confirm, because confirm relies on the store list and index that load fills.
 */
#include "ledconfig.h"

#include "contrsysinfo.h"

#include "foundation/dialogs.h"
#include "foundation/gateway.h"
#include "foundation/inifile.h"
#include "foundation/registry.h"

#include "database/sqlquote.h"

namespace controller {

namespace {

// The same name is used to look up, write and remove the auto-start entry, so load and confirm
// agree on which entry is meant.
const QString kAutoStartName = QStringLiteral("Ondrell");

// Every control and the key it lives under: one table for reading and writing.
struct Binding {
    const char *section;
    const char *key;
    // IndexPlusOne keeps a zero-based combo index as a one-based number in the file: index 0 is
    // written as 1, and a file value of 3 loads as index 2.
    enum Kind { Int, Text, Bool, IndexPlusOne } kind;
    // The loops in load and confirm cast this pointer by kind. Int and IndexPlusOne entries must
    // point at an int, Text at a QString and Bool at a bool.
    void *field;
};

// The pointers go into v, so the table is good only while v lives; load and confirm rebuild it
// from values on each call.
QVector<Binding> bindings(LedConfigValues &v)
{
    return {
        {"System", "BigLedType", Binding::Int, &v.BigLedType},
        {"System", "LedType", Binding::Int, &v.LedType},
        {"System", "TwoLedType", Binding::Int, &v.TwoLedType},
        {"System", "UseTwoLedWindow", Binding::Text, &v.UseTwoLedWindow},
        {"LED", "UsedBigLed", Binding::Bool, &v.UsedBigLed},
        {"LED", "UsedLed", Binding::Bool, &v.UsedLed},
        {"Led", "ShowLine", Binding::Int, &v.ShowLine},
        {"Led", "LedTime", Binding::Int, &v.LedTime},
        {"BigLed", "BigAddr", Binding::Text, &v.BigAddr},
        {"BigLed", "BigAddr1", Binding::Text, &v.BigAddr1},
        {"BigLed", "BigPort", Binding::IndexPlusOne, &v.BigPortIndex},
        {"BigLed", "LedWidth", Binding::Text, &v.BigLedWidth},
        {"BigLed", "LedHeight", Binding::Text, &v.BigLedHeight},
        {"BigLed", "Ledleft", Binding::Int, &v.BigLedLeft},
        {"BigLed", "LedTop", Binding::Int, &v.BigLedTop},
        {"BigLed", "LedLineHeight", Binding::Int, &v.BigLineHeight},
        {"SmallLed", "LedPort", Binding::IndexPlusOne, &v.SmallPortIndex},
        {"SmallLed", "LedLine", Binding::IndexPlusOne, &v.SmallLineIndex},
        {"SmallLed", "LedWidth", Binding::Text, &v.SmallWidth},
        {"SmallLed", "left", Binding::Int, &v.SmallLeft},
        {"SmallLed", "LedHeight", Binding::Text, &v.SmallHeight},
        {"SmallLed", "LedTop", Binding::Int, &v.SmallTop},
        {"SmallLed", "ledfont", Binding::Int, &v.SmallFont},
        {"SENDSMS", "UsedSMS", Binding::Bool, &v.UsedSMS},
        {"SENDSMS", "UserLocal", Binding::Bool, &v.UserLocal},
        {"VIP", "WindowId", Binding::Text, &v.VipWindow},
        {"System", "IsWinID", Binding::Bool, &v.IsWinID},
        {"System", "IsShowPDP", Binding::Bool, &v.IsShowPDP},
    };
}

// The controller's own defaults for the keys it reads, so that the dialog shows what
// is in use (and writes it back unchanged) when the file lacks a key.
void controllerDefaults(LedConfigValues &v)
{
    // A default-constructed TContrSysInfo holds the values the controller falls back on. Fields
    // not set here (TwoLedType, UseTwoLedWindow, BigAddr, BigLineHeight, UsedSMS, UserLocal,
    // IsShowPDP, HostName) keep LedConfigValues' own initialisers.
    const TContrSysInfo use;
    v.BigLedType = use.BigLedType.toInt();
    v.LedType = use.LedType.toInt();
    // Both screens are off unless the file turns them on; this overrides the struct's UsedLed =
    // true.
    v.UsedBigLed = false;
    v.UsedLed = false;
    v.ShowLine = use.ShowLine;
    v.LedTime = use.LedTime;
    v.BigAddr1 = QString::number(use.BigAddr);
    // TContrSysInfo counts ports and lines from one and the combos count from zero, so port 1
    // shows as index 0.
    v.BigPortIndex = use.BigPort - 1;
    v.BigLedWidth = QString::number(use.BigLedWidth);
    v.BigLedHeight = QString::number(use.BigLedHeight);
    v.BigLedLeft = use.BigLedLeft;
    v.BigLedTop = use.BigLedTop;
    v.SmallPortIndex = use.SmallPort - 1;
    v.SmallLineIndex = use.SmallLines - 1;
    v.SmallWidth = QString::number(use.SmallWidth);
    v.SmallLeft = use.SmallLeft;
    v.SmallHeight = QString::number(use.SmallHeight);
    v.SmallTop = use.SmallTop;
    v.SmallFont = use.SmallFont;
    v.VipWindow = use.VipWindowId;
    v.IsWinID = use.IsWinID;
}

} // namespace

// The file is opened again on each call, so a changed Com<n> key applies to the next lookup. Port
// 1 falls back to /dev/ttyS0 and port 4 to /dev/ttyS3.
QString ledComDevice(const QString &appDir, int port)
{
    return foundation::IniFile(appDir + QStringLiteral("QueueSys.ini"))
        .readString(QStringLiteral("LED"), QStringLiteral("Com%1").arg(port),
                    QStringLiteral("/dev/ttyS%1").arg(port - 1));
}

LedConfig::LedConfig(QString appDir, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
                     foundation::AutoStart &autoStart, QString autoStartCommand)
    : m_appDir(std::move(appDir)), m_gateway(gateway), m_dialogs(dialogs), m_autoStart(autoStart),
      m_autoStartCommand(std::move(autoStartCommand))
{}

void LedConfig::load(const QString &currentStoreName)
{
    values.stores.clear();
    m_gateway.FillComboFromSql(QStringLiteral("select LocateNM from Locate  order By LocateNM"), values.stores, false);
    // An empty list gives index -1. A name that is not in the list (indexOf -1) falls to 0, the
    // first store.
    values.storeIndex = values.stores.isEmpty() ? -1 : qMax(0, int(values.stores.indexOf(currentStoreName)));
    // Looks up the number for that index, or clears it when the index is -1.
    storeChanged(values.storeIndex);

    // This runs after the store lookups and before the file is read, so each field holds the
    // controller's value whenever the file lacks its key.
    controllerDefaults(values);
    const foundation::IniFile ini(m_appDir + QStringLiteral("QueueSys.ini"));
    // Each read passes the field's current value as the fallback, so a missing key leaves the
    // default from controllerDefaults in place.
    for (const Binding &b : bindings(values)) {
        const QString section = QLatin1String(b.section), key = QLatin1String(b.key);
        switch (b.kind) {
        case Binding::Int:
            *static_cast<int *>(b.field) = ini.readInteger(section, key, *static_cast<int *>(b.field));
            break;
        case Binding::IndexPlusOne:
            *static_cast<int *>(b.field) = ini.readInteger(section, key, *static_cast<int *>(b.field) + 1) - 1;
            break;
        case Binding::Text:
            *static_cast<QString *>(b.field) = ini.readString(section, key, *static_cast<QString *>(b.field));
            break;
        case Binding::Bool:
            *static_cast<bool *>(b.field) = ini.readBool(section, key, *static_cast<bool *>(b.field));
            break;
        }
    }
    // "大屏地址" is not read by the controller, which sends to "大屏地址2" (BigAddr1): a
    // file without it shows the address in use rather than a 0 nobody draws to.
    if (!ini.valueExists(QStringLiteral("BigLed"), QStringLiteral("BigAddr")))
        values.BigAddr = values.BigAddr1;
    // This shows only whether the entry exists, not which command it holds.
    values.AutoStart = m_autoStart.exists(kAutoStartName);
    values.HostName = foundation::IniFile(m_appDir + QStringLiteral("MidSys.ini"))
                          .readString(QStringLiteral("Connect"), QStringLiteral("HostName"), QStringLiteral("."));
}

void LedConfig::storeChanged(int index)
{
    values.storeIndex = index;
    // An index out of range, including the -1 of an empty list, clears the number without a query.
    if (index < 0 || index >= values.stores.size()) {
        values.storeNumber.clear();
        return;
    }
    // The trimmed store name goes through sqlText. Only the value of the gateway's outcome is
    // taken; its error is not checked here.
    values.storeNumber =
        m_gateway
            .SqlScalar(database::sqlText(QStringLiteral("Select LocateID from Locate where LocateNM=%1"),
                                         values.stores.at(index).trimmed()))
            .value;
}

bool LedConfig::confirm()
{
    // Without a valid store nothing is written and false keeps the dialog open.
    if (values.storeIndex < 0 || values.storeIndex >= values.stores.size()) {
        m_dialogs.messageBox(QStringLiteral("请选取门店！"), QStringLiteral("提示"), foundation::MbOk);
        return false;
    }
    foundation::IniFile ini(m_appDir + QStringLiteral("QueueSys.ini"));
    // Every binding is written, including keys the file lacked. After the first confirm, the file
    // holds each value the dialog showed.
    for (const Binding &b : bindings(values)) {
        const QString section = QLatin1String(b.section), key = QLatin1String(b.key);
        switch (b.kind) {
        case Binding::Int:
            ini.writeInteger(section, key, *static_cast<int *>(b.field));
            break;
        case Binding::IndexPlusOne:
            ini.writeInteger(section, key, *static_cast<int *>(b.field) + 1);
            break;
        case Binding::Text:
            ini.writeString(section, key, *static_cast<QString *>(b.field));
            break;
        case Binding::Bool:
            ini.writeBool(section, key, *static_cast<bool *>(b.field));
            break;
        }
    }
    // The store's number and name go to [System] next to the bound keys.
    ini.writeString(QStringLiteral("System"), QStringLiteral("LocateID"), values.storeNumber);
    ini.writeString(QStringLiteral("System"), QStringLiteral("LocateNM"), values.stores.at(values.storeIndex));
    foundation::IniFile mid(m_appDir + QStringLiteral("MidSys.ini"));
    mid.writeString(QStringLiteral("Connect"), QStringLiteral("HostName"), values.HostName);
    // Errors are checked only after all writes to both files. On failure the auto-start entry is
    // left untouched and false is returned.
    if (!ini.lastError().isEmpty() || !mid.lastError().isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("设置出错！"), QStringLiteral("警告"),
                             foundation::MbOk | foundation::MbIconWarning);
        return false;
    }
    // Auto-start failures are ignored, as the settings are what matters here.
    if (values.AutoStart)
        m_autoStart.write(kAutoStartName, m_autoStartCommand);
    else if (m_autoStart.exists(kAutoStartName))
        m_autoStart.remove(kAutoStartName);
    // True tells the caller to end the program; the new values take effect at the next start.
    m_dialogs.messageBox(QStringLiteral("设置成功，请重新运行程序！"), QStringLiteral("提示"), foundation::MbOk);
    return true;
}

} // namespace controller
