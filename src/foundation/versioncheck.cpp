/*
 * Compares the highest UpdateFile ID the database holds for a program file with the MaxID that
 * UpdateFile.ini records, and, if the user agrees, starts the updater beside the program.
 * VersionCheck sets RemoteCallMode around its single query and records the file under
 * RunExe/ExeName. It reports failures in its result rather than by dialog. OfferUpdate only asks
 * the user and launches the updater.
 */
#include "versioncheck.h"

#include "dialogs.h"
#include "gateway.h"
#include "inifile.h"

#include "database/sqlquote.h"

#include <QFileInfo>

namespace foundation {

VersionCheckResult VersionCheck(Gateway &gateway, const QString &fileName)
{
    TSysInfo &info = gateway.dataModule().sysInfo();
    info.RemoteCallMode = QStringLiteral("1");
    VersionCheckResult result;
    const Outcome<QString> server = gateway.SqlScalar(
        database::sqlText(QStringLiteral("select  Isnull(Max(ID),0)ID from UpdateFile where FileName=%1  "), fileName));
    // The mode is reset right after the query and before any return, so every path leaves it at
    // "0".
    info.RemoteCallMode = QStringLiteral("0");
    if (!server.ok()) {
        result.error = server.error;
        return result;
    }
    IniFile ini(info.AppDir + QStringLiteral("UpdateFile.ini"));
    const QString local = ini.readString(fileName, QStringLiteral("MaxID"), QStringLiteral("0"));
    // The file name goes under RunExe even when no newer version turns out to exist.
    ini.writeString(QStringLiteral("RunExe"), QStringLiteral("ExeName"), fileName);
    if (!ini.lastError().isEmpty()) {
        result.error = ini.lastError();
        return result;
    }
    // A remote failure leaves the text empty: no answer is no newer version.
    const QString serverText = server.value.trimmed().isEmpty() ? QStringLiteral("0") : server.value.trimmed();
    bool okServer = false, okLocal = false;
    const qlonglong serverMax = serverText.toLongLong(&okServer);
    const qlonglong localMax = local.trimmed().toLongLong(&okLocal);
    if (!okServer || !okLocal) {
        // When okServer is true the local text failed, so the message names whichever side could
        // not be read. If both fail, the server's text is named. For example, server "12" and
        // local "9" give newer, while a local "abc" reports 'abc'.
        result.error = QStringLiteral("'%1' is not a valid integer value").arg(okServer ? local : serverText);
        return result;
    }
    result.newer = serverMax > localMax;
    return result;
}

bool OfferUpdate(Dialogs &dialogs, Launcher &launcher, const QString &appDir, const QString &fileName)
{
    if (dialogs.messageBox(QStringLiteral("已找到新的程序(") + fileName + QStringLiteral("),是否现在升级？"),
                           QStringLiteral("排队系统提示"), MbYesNo | MbIconQuestion)
        != IdYes)
        return false;
    // Yes returns true even when no updater is there to start, so the program still ends.
    const QString updater = appDir + QStringLiteral("Quillet");
    if (QFileInfo(updater).isExecutable())
        launcher.startDetached(updater, {fileName});
    return true;
}

} // namespace foundation
