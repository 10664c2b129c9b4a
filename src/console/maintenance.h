#pragma once

#include <QString>
#include <QStringList>

namespace foundation {
class Gateway;
}

namespace console {

// "升级数据库": brings the connected database to this program's schema version. Returns
// what the person is told (versions before and after, or that nothing was needed).
QString upgradeDatabase(foundation::Gateway &gateway);

// "计算器" / "计事本": the first of the usual desktop programs found on path (PATH's
// folders), empty when none is installed.
QString findDesktopTool(const QStringList &candidates, const QString &path);
QStringList calculatorPrograms();
QStringList textEditorPrograms();

} // namespace console
