#pragma once

#include <QDateTime>
#include <QString>

namespace terminal {

// The terminal's settings (CallSys.ini), read once at start.
struct TCallnfo {
    QString Password;
    QString Address = QStringLiteral("1"); // the window this terminal serves
    QString ComputerName;
    QString AppAddr = QStringLiteral("1");
    QDateTime LoginTime;
    bool UsesComPort = true;
    bool UserFlash = false;
    bool UserMove = false;
    bool UseAwoke = false;
    QString AppDir;
    QString COMPORT = QStringLiteral("COM1");
    QString OverDoTimeStr = QStringLiteral("您办理时长已超过标准办理时间！");
    int AwokeBackTime = 10;
    // Shortcuts in the order Call, ReCall, Pause, System, Appr, Move.
    QString ShortCuts[6] = {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "),
                            QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" ")};
    int HotKeyIds[6] = {0, 0, 0, 0, 0, 0}; // Call, ReCall, Pause, Appr, System, Move
};

enum ShortCut { ScCall, ScReCall, ScPause, ScSystem, ScAppr, ScMove };
const char *shortCutKey(int index); // "Call", "ReCall", …

TCallnfo LoadCallInfo(const QString &appDir);

// The system form's view of the same file, with the form's own defaults.
struct SystemSettings {
    QString Address;
    bool UserFlash = false;
    bool UseAwoke = false;
    QString OverDoTimeStr;
    int AwokeBackTime = 0;
    QString AppAddr;
    QString COMPORT;
    bool UsesComPort = false;
    QString ShortCuts[6];
};
SystemSettings loadSystemSettings(const QString &appDir);

// The three pages' saves; false when the file could not be written.
bool saveWindowPage(const QString &appDir, const QString &newAddress, const SystemSettings &s);
bool saveRatingPage(const QString &appDir, const SystemSettings &s);
bool saveShortCutPage(const QString &appDir, const SystemSettings &s);

// Window position and skin, kept apart: FormLeft/FormTop for the position, Skin for the
// skin (older files carried the skin in FormTop; such a value 1–4 is read as top + skin).
struct FormState {
    int left = 0;
    int top = 0;
    int skin = 1;
};
FormState loadFormState(const QString &appDir);
void saveFormState(const QString &appDir, const FormState &state);

} // namespace terminal
