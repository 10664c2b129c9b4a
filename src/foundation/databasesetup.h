#pragma once

#include <QString>
#include <QStringList>

namespace database {
struct Result;
}

namespace foundation {

class Dialogs;
class Registry;

// The database connection settings dialog's logic: edits the four registry values of
// the direct connection, checks that the database exists, and creates (from a backup),
// restores or attaches it, through the catalogue connection ("master") of the server.
class DatabaseSetup {
public:
    enum class Field { None, Server, Database, User };

    DatabaseSetup(Registry &registry, Dialogs &dialogs, QString appDir);

    // The edits.
    QString databaseType = QStringLiteral("SQL Server");
    QString databaseName;
    QString serverName;
    QString userId;
    QString password;

    // Picking the type in the list clears the server and sets the login to "sa".
    void typePicked();
    // "确认": true when the dialog should close. focus() tells which edit to focus.
    bool confirm();
    void createDatabase();  // "建立数据库"
    void restoreDatabase(); // "恢复数据库"
    void attachDatabase();  // "附加数据库"
    Field focus() const { return m_focus; }
    // The catalogue statements sent so far, for diagnosis.
    const QStringList &sentStatements() const { return m_sent; }

    // Paths (AppDir-based).
    QString dataFolder() const;
    QString newDataFile() const;
    QString newLogFile() const;
    QString defaultBackup() const;
    QString attachFile() const;
    QString backupFolder() const;
    // The catalogue connection's string (with its leading blank).
    QString serverConnectionString() const;

private:
    struct Master;
    database::Result run(Master &master, const QString &sql);
    bool validName();
    void showError(const QString &error);

    Registry &m_registry;
    Dialogs &m_dialogs;
    QString m_appDir;
    Field m_focus = Field::None;
    QStringList m_sent;
};

} // namespace foundation
