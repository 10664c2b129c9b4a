#include "callinfo.h"

#include "foundation/inifile.h"

namespace terminal {

namespace {

const QString kIni = QStringLiteral("CallSys.ini");
const QString kSystem = QStringLiteral("System");
const QString kOver = QStringLiteral("OverDoTimeStr");
const QString kShort = QStringLiteral("ShortCut");

} // namespace

const char *shortCutKey(int index)
{
    static const char *const keys[] = {"Call", "ReCall", "Pause", "System", "Appr", "Move"};
    return keys[index];
}

TCallnfo LoadCallInfo(const QString &appDir)
{
    TCallnfo c;
    c.AppDir = appDir;
    const foundation::IniFile ini(appDir + kIni);
    c.Address = ini.readString(kSystem, QStringLiteral("Address"), QStringLiteral("1"));
    c.COMPORT = ini.readString(QStringLiteral("SYSTEM"), QStringLiteral("COMPORT"), QStringLiteral("COM1"));
    c.UsesComPort = ini.readBool(QStringLiteral("SYSTEM"), QStringLiteral("UsesComPort"), true);
    c.AppAddr = ini.readString(kSystem, QStringLiteral("AppAddr"), QStringLiteral("1"));
    c.UserFlash = ini.readBool(QStringLiteral("SYSTEM"), QStringLiteral("UserFlash"), false);
    c.UserMove = ini.readBool(QStringLiteral("SYSTEM"), QStringLiteral("UserMove"), false);
    c.UseAwoke = ini.readBool(kOver, QStringLiteral("UseAwoke"), false);
    c.AwokeBackTime = ini.readInteger(kOver, QStringLiteral("AwokeBackTime"), 10);
    c.OverDoTimeStr = ini.readString(kOver, QStringLiteral("OverDoTimeStr"), QStringLiteral("您办理时长已超过标准办理时间！"));
    for (int i = 0; i < 6; ++i)
        c.ShortCuts[i] = ini.readString(kShort, QLatin1String(shortCutKey(i)), QStringLiteral(" "));
    return c;
}

SystemSettings loadSystemSettings(const QString &appDir)
{
    SystemSettings s;
    const foundation::IniFile ini(appDir + kIni);
    s.Address = ini.readString(kSystem, QStringLiteral("Address"));
    s.UserFlash = ini.readBool(kSystem, QStringLiteral("UserFlash"), false);
    s.UseAwoke = ini.readBool(kOver, QStringLiteral("UseAwoke"), false);
    s.OverDoTimeStr = ini.readString(kOver, QStringLiteral("OverDoTimeStr"));
    s.AwokeBackTime = ini.readInteger(kOver, QStringLiteral("AwokeBackTime"), 0);
    s.AppAddr = ini.readString(kSystem, QStringLiteral("AppAddr"));
    s.COMPORT = ini.readString(kSystem, QStringLiteral("COMPORT"));
    s.UsesComPort = ini.readBool(kSystem, QStringLiteral("UsesComPort"), false);
    for (int i = 0; i < 6; ++i)
        s.ShortCuts[i] = ini.readString(kShort, QLatin1String(shortCutKey(i))).trimmed();
    return s;
}

bool saveWindowPage(const QString &appDir, const QString &newAddress, const SystemSettings &s)
{
    foundation::IniFile ini(appDir + kIni);
    if (!newAddress.isEmpty())
        ini.writeString(kSystem, QStringLiteral("Address"), newAddress);
    ini.writeBool(kSystem, QStringLiteral("UserFlash"), s.UserFlash);
    ini.writeBool(kOver, QStringLiteral("UseAwoke"), s.UseAwoke);
    ini.writeString(kOver, QStringLiteral("OverDoTimeStr"), s.OverDoTimeStr);
    ini.writeInteger(kOver, QStringLiteral("AwokeBackTime"), s.AwokeBackTime);
    return ini.lastError().isEmpty();
}

bool saveRatingPage(const QString &appDir, const SystemSettings &s)
{
    foundation::IniFile ini(appDir + kIni);
    ini.writeString(kSystem, QStringLiteral("AppAddr"), s.AppAddr);
    ini.writeString(kSystem, QStringLiteral("COMPORT"), s.COMPORT);
    ini.writeBool(kSystem, QStringLiteral("UsesComPort"), s.UsesComPort);
    return ini.lastError().isEmpty();
}

bool saveShortCutPage(const QString &appDir, const SystemSettings &s)
{
    foundation::IniFile ini(appDir + kIni);
    for (int i = 0; i < 6; ++i)
        ini.writeString(kShort, QLatin1String(shortCutKey(i)), s.ShortCuts[i]);
    return ini.lastError().isEmpty();
}

FormState loadFormState(const QString &appDir)
{
    const foundation::IniFile ini(appDir + kIni);
    FormState f;
    f.left = ini.readInteger(kSystem, QStringLiteral("FormLeft"), 0);
    f.top = ini.readInteger(kSystem, QStringLiteral("FormTop"), 0);
    if (ini.valueExists(kSystem, QStringLiteral("Skin")))
        f.skin = ini.readInteger(kSystem, QStringLiteral("Skin"), 1);
    else if (f.top >= 1 && f.top <= 4)
        f.skin = f.top;  // an older file: the skin number in FormTop
    return f;
}

void saveFormState(const QString &appDir, const FormState &state)
{
    foundation::IniFile ini(appDir + kIni);
    ini.writeInteger(kSystem, QStringLiteral("FormLeft"), state.left);
    ini.writeInteger(kSystem, QStringLiteral("FormTop"), state.top);
    ini.writeInteger(kSystem, QStringLiteral("Skin"), state.skin);
}

} // namespace terminal
