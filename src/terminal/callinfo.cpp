/*
 * Reads and writes CallSys.ini through field tables. Each table binds a section and key to a
 * member of either TCallnfo or SystemSettings, so one table definition serves both structs.
 * Loading fills a default-constructed struct from allPages; the terminal's load also adds
 * UserMove, which the form view has no field for. Each of the form's three saves writes only its
 * own page's table, through a copy, because the tables need non-const pointers. Window position
 * and skin use separate integer keys in the System section.
 */
#include "callinfo.h"

#include "foundation/inifile.h"

namespace terminal {

namespace {

const QString kIni = QStringLiteral("CallSys.ini");
const QString kSystem = QStringLiteral("System");

} // namespace

// index must lie in 0–5, in the ShortCut enum's order; each name is both the INI key and the
// position in ShortCuts.
const char *shortCutKey(int index)
{
    static const char *const keys[] = {"Call", "ReCall", "Pause", "System", "Appr", "Move"};
    return keys[index];
}

namespace {

// CallSys.ini's keys, one table per page of the system form. The terminal's record and
// the form's view name their fields alike, so both read through the same tables; each
// keeps its own defaults.
template <typename Settings>
foundation::IniFields windowPage(Settings &s)
{
    // UseAwoke, OverDoTimeStr and AwokeBackTime live in the section named OverDoTimeStr, not in
    // System.
    return {
        {"System", "UserFlash", &s.UserFlash},
        {"OverDoTimeStr", "UseAwoke", &s.UseAwoke},
        {"OverDoTimeStr", "OverDoTimeStr", &s.OverDoTimeStr},
        {"OverDoTimeStr", "AwokeBackTime", &s.AwokeBackTime},
    };
}

template <typename Settings>
foundation::IniFields ratingPage(Settings &s)
{
    return {
        {"System", "AppAddr", &s.AppAddr},
        {"System", "COMPORT", &s.COMPORT},
        {"System", "UsesComPort", &s.UsesComPort},
    };
}

template <typename Settings>
foundation::IniFields shortCutPage(Settings &s)
{
    foundation::IniFields fields;
    // Key i binds to ShortCuts[i], for example index 2 gives key "Pause" in section "ShortCut".
    for (int i = 0; i < 6; ++i)
        fields.append({"ShortCut", shortCutKey(i), &s.ShortCuts[i]});
    return fields;
}

template <typename Settings>
foundation::IniFields allPages(Settings &s)
{
    // Address is read with every page but is saved only by saveWindowPage, and only when a new
    // value is given.
    return foundation::IniFields{{"System", "Address", &s.Address}} + windowPage(s) + ratingPage(s) + shortCutPage(s);
}

} // namespace

TCallnfo LoadCallInfo(const QString &appDir)
{
    TCallnfo c;
    c.AppDir = appDir;
    foundation::readFields(foundation::IniFile(appDir + kIni),
                           allPages(c) + foundation::IniFields{{"System", "UserMove", &c.UserMove}});
    return c;
}

SystemSettings loadSystemSettings(const QString &appDir)
{
    SystemSettings s;
    foundation::readFields(foundation::IniFile(appDir + kIni), allPages(s));
    return s;
}

bool saveWindowPage(const QString &appDir, const QString &newAddress, const SystemSettings &s)
{
    foundation::IniFile ini(appDir + kIni);
    // An empty newAddress leaves the stored Address as it was.
    if (!newAddress.isEmpty())
        ini.writeString(kSystem, QStringLiteral("Address"), newAddress);
    // Copied because the field tables take pointers to modifiable members.
    SystemSettings values = s;
    foundation::writeFields(ini, windowPage(values));
    // Reports only whether the INI file recorded an error by the end of the writes.
    return ini.lastError().isEmpty();
}

bool saveRatingPage(const QString &appDir, const SystemSettings &s)
{
    foundation::IniFile ini(appDir + kIni);
    SystemSettings values = s;
    foundation::writeFields(ini, ratingPage(values));
    return ini.lastError().isEmpty();
}

bool saveShortCutPage(const QString &appDir, const SystemSettings &s)
{
    foundation::IniFile ini(appDir + kIni);
    SystemSettings values = s;
    foundation::writeFields(ini, shortCutPage(values));
    return ini.lastError().isEmpty();
}

FormState loadFormState(const QString &appDir)
{
    const foundation::IniFile ini(appDir + kIni);
    FormState f;
    f.left = ini.readInteger(kSystem, QStringLiteral("FormLeft"), 0);
    f.top = ini.readInteger(kSystem, QStringLiteral("FormTop"), 0);
    // A Skin key wins when present. Without one, FormTop=3 gives skin 3 and top 3, while FormTop=0
    // or FormTop=200 leaves skin at 1.
    if (ini.valueExists(kSystem, QStringLiteral("Skin")))
        f.skin = ini.readInteger(kSystem, QStringLiteral("Skin"), 1);
    else if (f.top >= 1 && f.top <= 4)
        f.skin = f.top; // an older file: the skin number in FormTop
    return f;
}

void saveFormState(const QString &appDir, const FormState &state)
{
    foundation::IniFile ini(appDir + kIni);
    ini.writeInteger(kSystem, QStringLiteral("FormLeft"), state.left);
    ini.writeInteger(kSystem, QStringLiteral("FormTop"), state.top);
    // Skin is always written, so a file saved here is never read the older way again.
    ini.writeInteger(kSystem, QStringLiteral("Skin"), state.skin);
}

} // namespace terminal
