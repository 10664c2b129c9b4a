/*
 * Runs the console's maintenance actions: a database schema upgrade and the search for a desktop
 * calculator or text editor. upgradeDatabase changes the schema only in direct mode; through the
 * application server it only reads SchemaVersion and reports it next to this program's version.
 * findDesktopTool takes a candidate list from calculatorPrograms() or textEditorPrograms() and the
 * folders of a PATH-style string.
 */
#include "maintenance.h"

#include "foundation/gateway.h"

#include "database/schema.h"

#include <QDir>
#include <QFileInfo>

namespace console {

QString upgradeDatabase(foundation::Gateway &gateway)
{
    foundation::TfDM &dm = gateway.dataModule();
    if (!dm.sysInfo().isDirect()) {
        // The application server brings its database up to date when it opens it.
        const foundation::Outcome<QString> v = gateway.SqlScalar(QStringLiteral("Select Version From SchemaVersion"));
        if (!v.ok() || v.value.isEmpty())
            return QStringLiteral("无法读取数据库版本：%1").arg(!v.ok() ? v.error : gateway.lastError());
        return QStringLiteral("数据库版本为 %1，由应用服务器维护；本程序的数据库版本为 %2。")
            .arg(v.value)
            .arg(database::kSchemaVersion);
    }
    database::Engine *db = dm.ADOMain();
    if (!db)
        return QStringLiteral("数据库未连接。");
    // applySchema runs only when the stored version differs; the version after is read again from
    // the database, so the message shows what it now reports.
    const int before = database::schemaVersion(*db);
    if (before == database::kSchemaVersion)
        return QStringLiteral("数据库已是当前版本 %1，无需升级。").arg(before);
    const database::Result r = database::applySchema(*db);
    if (!r.ok())
        return QStringLiteral("数据库升级失败：%1").arg(r.error);
    return QStringLiteral("数据库已从版本 %1 升级到版本 %2。").arg(before).arg(database::schemaVersion(*db));
}

QString findDesktopTool(const QStringList &candidates, const QString &path)
{
    // Candidates are tried in list order across all folders, so an earlier candidate wins over an
    // earlier folder: with kcalc in the first folder and gnome-calculator in the second,
    // gnome-calculator is returned. Only executable regular files count.
    const QStringList folders = path.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &program : candidates)
        for (const QString &folder : folders) {
            const QFileInfo f(QDir(folder).filePath(program));
            if (f.isFile() && f.isExecutable())
                return f.absoluteFilePath();
        }
    return {};
}

QStringList calculatorPrograms()
{
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),         QStringLiteral("galculator"),
            QStringLiteral("mate-calc"),        QStringLiteral("qalculate-gtk"), QStringLiteral("xcalc")};
}

QStringList textEditorPrograms()
{
    return {QStringLiteral("gnome-text-editor"),
            QStringLiteral("gedit"),
            QStringLiteral("kate"),
            QStringLiteral("kwrite"),
            QStringLiteral("mousepad"),
            QStringLiteral("pluma"),
            QStringLiteral("xed"),
            QStringLiteral("leafpad")};
}

} // namespace console
