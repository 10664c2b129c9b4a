/*
 * Holds the settings dialog's edit values and carries out its four actions against the server's
 * master catalogue. The constructor loads the values from the registry or from built-in defaults.
 * confirm writes them back and checks that the database exists. createDatabase either attaches an
 * existing data file or creates the database and restores a backup into it. restoreDatabase and
 * attachDatabase do those steps alone. Each action opens a fresh Master connection. Every
 * statement goes through run, so m_sent keeps a record. Failures are shown through m_dialogs, and
 * m_focus tells the caller which edit to focus.
 */
#include "databasesetup.h"

#include "datamodule.h"
#include "dialogs.h"
#include "registry.h"

#include "database/engine.h"
#include "database/sqlquote.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace foundation {

namespace {

const QString kPrompt = QStringLiteral("提示");
const QString kSystemPrompt = QStringLiteral("排队系统提示");

} // namespace

// The catalogue connection, opened per action as the dialog's own connection.
struct DatabaseSetup::Master {
    // Stays null when the connection string leads nowhere or the open fails; error then says why.
    std::unique_ptr<database::Engine> engine;
    QString error;
    explicit Master(const QString &connectionString)
    {
        database::Location location;
        if (locationFromConnectionString(connectionString, &location, &error))
            engine = database::openDatabase(location, &error);
    }
    // The rows of a catalogue query, or the failure in error.
    database::Result run(const QString &sql)
    {
        // Without an engine, every query fails with the stored open error, so callers handle a
        // connection failure and a query failure the same way.
        if (!engine)
            return database::Result::failure(error);
        return engine->execute(sql);
    }
};

database::Result DatabaseSetup::run(Master &master, const QString &sql)
{
    // Recorded before sending, so statements that fail also appear in sentStatements.
    m_sent << sql;
    return master.run(sql);
}

DatabaseSetup::DatabaseSetup(Registry &registry, Dialogs &dialogs, QString appDir)
    : m_registry(registry), m_dialogs(dialogs), m_appDir(std::move(appDir))
{
    // The four slots follow odbcValueNames' order: server, database, user, password.
    QStringList values{QString(), QString(), QString(), QString()};
    RegistryValues(m_registry, kOdbcRoot, kOdbcKey, odbcValueNames(), true, values);
    // Only a non-blank server counts as a stored setting. Otherwise all four fields take the
    // defaults, even when the other three were stored.
    if (!values.at(0).trimmed().isEmpty()) {
        serverName = values.at(0);
        databaseName = values.at(1);
        userId = values.at(2);
        password = values.at(3);
    } else {
        serverName = QStringLiteral("(local)");
        databaseName = QStringLiteral("Queue");
        userId = QStringLiteral("sa");
        password = QStringLiteral("7315");
    }
}

// m_appDir is joined without a separator, so these paths are only right when it ends with one (for
// example "C:/App/" gives "C:/App/Data").
QString DatabaseSetup::dataFolder() const { return m_appDir + QStringLiteral("Data"); }
QString DatabaseSetup::newDataFile() const
{
    // For example, databaseName "Queue" gives ".../Data/Queue_Data.mdf"; newLogFile gives
    // ".../Data/Queue_log.ldf".
    return dataFolder() + QLatin1Char('/') + databaseName + QStringLiteral("_Data.mdf");
}
QString DatabaseSetup::newLogFile() const
{
    return dataFolder() + QLatin1Char('/') + databaseName + QStringLiteral("_log.ldf");
}
QString DatabaseSetup::backupFolder() const { return m_appDir + QStringLiteral("Bak"); }
QString DatabaseSetup::defaultBackup() const { return backupFolder() + QStringLiteral("/Queue.bak"); }
// The installation's own data folder is where an earlier data file would be.
QString DatabaseSetup::attachFile() const { return newDataFile(); }

QString DatabaseSetup::serverConnectionString() const
{
    // The parser trims keys, so the leading blank does no harm. The catalogue is always master,
    // whatever databaseName holds.
    return QStringLiteral(" Provider=SQLOLEDB.1;Password=") + password
           + QStringLiteral(";Persist Security Info=True;User ID=") + userId
           + QStringLiteral(";Initial Catalog=master;Data Source=") + serverName;
}

void DatabaseSetup::typePicked()
{
    serverName.clear();
    userId = QStringLiteral("sa");
}

void DatabaseSetup::showError(const QString &error)
{
    m_dialogs.messageBox(error, QStringLiteral("数据库连接设置"), MbOk | MbIconError);
}

// The name becomes an identifier in CREATE and RESTORE DATABASE, where quoting cannot
// protect it: only plain names are accepted.
bool DatabaseSetup::validName()
{
    // The name must be 1 to 100 characters, start with a letter or underscore, and contain only
    // letters, digits and underscores. "Queue_2" passes; "2Queue" and "my-db" fail. Blanks around
    // the name are trimmed before the match.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,99}$"));
    if (plain.match(databaseName.trimmed()).hasMatch())
        return true;
    m_dialogs.messageBox(QStringLiteral("数据库名称只能由字母、数字和下划线组成!"), kPrompt, MbOk | MbIconWarning);
    m_focus = Field::Database;
    return false;
}

bool DatabaseSetup::confirm()
{
    // Reset first, so the caller sees a field only when this call names one.
    m_focus = Field::None;
    // Checked in this order; the first blank field stops the check, shows its own warning and
    // takes focus.
    const struct {
        const QString &value;
        const char *message;
        Field field;
    } required[] = {{serverName, "服务器名称不能为空!", Field::Server},
                    {databaseName, "数据库不能为空!", Field::Database},
                    {userId, "登录用户不能为空!", Field::User}};
    for (const auto &r : required) {
        if (r.value.trimmed().isEmpty()) {
            m_dialogs.messageBox(QString::fromUtf8(r.message), kPrompt, MbOk | MbIconWarning);
            m_focus = r.field;
            return false;
        }
    }
    // Stored before the check, so a setting that cannot connect yet is kept.
    QStringList values{serverName, databaseName, userId, password};
    // Written before connecting, so the dialog keeps the entries even when the server cannot be
    // reached.
    RegistryValues(m_registry, kOdbcRoot, kOdbcKey, odbcValueNames(), false, values);

    Master master(serverConnectionString());
    const database::Result r =
        run(master, database::sqlText(QStringLiteral("Select Name From SysDatabases Where Name=%1"), databaseName));
    if (!r.ok()) {
        showError(r.error);
        return false;
    }
    // With no matching row, the user is asked whether to create the database. Answering no keeps
    // the dialog open. Answering yes closes it whatever createDatabase achieves.
    if (r.rows.isEmpty()) {
        if (m_dialogs.messageBox(QStringLiteral("数据库") + databaseName + QStringLiteral("不存在,是否建立?"),
                                 kSystemPrompt, MbYesNo | MbIconQuestion)
            != IdYes)
            return false;
        createDatabase();
        return true;
    }
    m_dialogs.messageBox(QStringLiteral("数据库设置成功！"), kPrompt, MbOk | MbIconInformation);
    return true;
}

void DatabaseSetup::createDatabase()
{
    if (!validName())
        return;
    const QString name = databaseName.trimmed();
    // An existing data file at the install path is only offered for attaching. This branch never
    // creates or restores, whatever the answer.
    if (QFileInfo::exists(attachFile())) {
        if (m_dialogs.messageBox(QStringLiteral("已经存在数据库源文件\r\r") + attachFile()
                                     + QStringLiteral("，需要附加数据库吗!"),
                                 kSystemPrompt, MbYesNo | MbIconQuestion)
            == IdYes)
            attachDatabase();
        return;
    }
    // Yes takes defaultBackup; no opens a file chooser in backupFolder.
    const bool useDefault =
        m_dialogs.messageBox(QStringLiteral("按默认的备份文件 ") + defaultBackup() + QStringLiteral(" 建立数据库?")
                                 + QStringLiteral("\r") + QStringLiteral("\r")
                                 + QStringLiteral("(选择[否],可以浏览选择其它备份文件)"),
                             kSystemPrompt, MbYesNo | MbIconQuestion)
        == IdYes;
    // The Data folder must exist before RESTORE moves files into it. mkpath's result is not
    // checked here.
    QDir().mkpath(dataFolder());
    QString backup;
    if (useDefault) {
        backup = defaultBackup();
        if (!QFileInfo::exists(backup)) {
            m_dialogs.messageBox(QStringLiteral("SQL Server备份文件") + backup + QStringLiteral("不存在,请检查!"),
                                 kPrompt, MbOk | MbIconWarning);
            return;
        }
    } else {
        if (!m_dialogs.chooseFile(QStringLiteral("选择SQL Server数据库备份文件..."), backupFolder(),
                                  QStringLiteral("Queue.bak"), backup))
            return;
        if (backup.trimmed().isEmpty() || !QFileInfo::exists(backup)) {
            m_dialogs.messageBox(QStringLiteral("没有选中正确的数据库备份文件,请重新选择!"), kPrompt,
                                 MbOk | MbIconWarning);
            return;
        }
    }
    // Checked again with the trimmed name, on a new connection opened after the prompts.
    Master master(serverConnectionString());
    database::Result r =
        run(master, database::sqlText(QStringLiteral("Select Name From SysDatabases Where Name=%1"), name));
    if (!r.ok()) {
        showError(r.error);
        return;
    }
    // A missing database is first created with its data file at newDataFile, and the restore then
    // replaces it. An existing one is overwritten only after a yes.
    if (r.rows.isEmpty()) {
        // name goes in as a SqlFragment, the identifier form that validName restricts to plain
        // names.
        r = run(master, database::sqlText(QStringLiteral("CREATE DATABASE %1 on(Name=%2,FileName=%3)"),
                                          database::SqlFragment{name}, name + QStringLiteral("_Data"), newDataFile()));
        if (!r.ok()) {
            showError(r.error);
            return;
        }
    } else if (m_dialogs.messageBox(QStringLiteral("数据库") + name + QStringLiteral("已经存在,是否覆盖?"),
                                    kSystemPrompt, MbYesNo | MbIconQuestion)
               != IdYes) {
        return;
    }
    // The Move clauses name logical files of the backup, so the backup must hold files called
    // name_data and name_log. With Replace, whatever is already in the database is overwritten.
    r = run(master, database::sqlText(
                        QStringLiteral("RESTORE DATABASE %1 FROM disk=%2 WITH Replace,Move %3 to %4,Move %5 to %6"),
                        database::SqlFragment{name}, backup, name + QStringLiteral("_data"), newDataFile(),
                        name + QStringLiteral("_log"), newLogFile()));
    // On failure, the message adds manual steps and then the server's own error text.
    if (r.ok())
        m_dialogs.messageBox(QStringLiteral("数据库") + name + QStringLiteral("建立成功,按[确认]继续!")
                                 + QStringLiteral("\r\r") + newDataFile(),
                             kPrompt, MbOk | MbIconInformation);
    else
        m_dialogs.messageBox(QStringLiteral("数据库") + name + QStringLiteral("建立失败,!") + QStringLiteral("\r\r")
                                 + QStringLiteral("请用数据库管理工具新建数据库") + name
                                 + QStringLiteral("，再从安装目录Bak文件夹中的备份文件恢复。\r\r") + r.error,
                             kPrompt, MbOk | MbIconError);
}

void DatabaseSetup::restoreDatabase()
{
    if (!validName())
        return;
    const QString name = databaseName.trimmed();
    QString backup;
    // chooseFile returns false on cancel and may return an empty choice, hence the check that
    // follows.
    if (!m_dialogs.chooseFile(QStringLiteral("第一步：选择数据库备份文件..."), backupFolder(), QStringLiteral("Queue"),
                              backup))
        return;
    if (backup.trimmed().isEmpty() || !QFileInfo::exists(backup)) {
        m_dialogs.messageBox(QStringLiteral("没有选中正确的数据库备份文件,请重新选择!"), kPrompt, MbOk | MbIconWarning);
        return;
    }
    Master master(serverConnectionString());
    database::Result r =
        run(master, database::sqlText(QStringLiteral("Select FileName From SysDatabases Where name=%1"), name));
    if (!r.ok()) {
        showError(r.error);
        return;
    }
    // Restore only targets an existing database; creating one is createDatabase's job.
    if (r.rows.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("数据库[") + name
                                 + QStringLiteral("]不存在，请选择其它数据库或新建数据库!"),
                             kPrompt, MbOk | MbIconWarning);
        return;
    }
    // The restore goes back onto the database's current files. The log path drops the last 8
    // characters and appends "log.ldf": "D:/Data/Queue_Data.mdf" becomes "D:/Data/Queue_log.ldf".
    // This fits files named the way newDataFile names them.
    const QString dataFile = r.text(0, QStringLiteral("FileName")).trimmed();
    const QString logFile = dataFile.left(dataFile.size() - 8) + QStringLiteral("log.ldf");
    r = run(master, database::sqlText(
                        QStringLiteral("RESTORE DATABASE %1 FROM disk=%2 WITH REplace,Move %3 to %4,Move %5 to %6"),
                        database::SqlFragment{name}, backup, name + QStringLiteral("_data"), dataFile,
                        name + QStringLiteral("_Log"), logFile));
    if (!r.ok()) {
        showError(r.error);
        return;
    }
    m_dialogs.messageBox(QStringLiteral("数据恢复成功!"), kPrompt, MbOk | MbIconInformation);
}

void DatabaseSetup::attachDatabase()
{
    if (!validName())
        return;
    const QString name = databaseName.trimmed();
    const QString file = attachFile();
    // The user confirms before the file's existence is checked.
    if (m_dialogs.messageBox(QStringLiteral("将文件 \r\r") + file + QStringLiteral("\r") + QStringLiteral("\r")
                                 + QStringLiteral("附加到数据库中吗?"),
                             kSystemPrompt, MbYesNo | MbIconQuestion)
        != IdYes)
        return;
    if (!QFileInfo::exists(file)) {
        m_dialogs.messageBox(QStringLiteral("数据库文件") + file + QStringLiteral("不存在,请检查!"), kPrompt,
                             MbOk | MbIconWarning);
        return;
    }
    Master master(serverConnectionString());
    // Only the data file is passed, as @filename1; each value carries an N prefix.
    const database::Result r = run(
        master, database::sqlText(QStringLiteral("EXEC sp_attach_db @dbname = N%1,  @filename1 = N%2"), name, file));
    if (!r.ok()) {
        showError(r.error);
        return;
    }
    m_dialogs.messageBox(QStringLiteral("数据库附加成功!"), kPrompt, MbOk | MbIconInformation);
}

} // namespace foundation
