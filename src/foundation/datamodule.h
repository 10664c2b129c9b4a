#pragma once

#include "remoteconnection.h"
#include "sysinfo.h"

#include "database/engine.h"

#include <functional>
#include <memory>

namespace foundation {

class Registry;
class ChangeWatcher;

// The direct login values of the database, under HKEY_LOCAL_MACHINE.
inline const QString kOdbcRoot = QStringLiteral("HKEY_LOCAL_MACHINE");
inline const QString kOdbcKey = QStringLiteral("\\Software\\ODBC\\ODBC.INI\\Queue");
QStringList odbcValueNames(); // "Server", "Database", "LastUser", "Password"

// The connection string of the direct connection, pieces in their fixed order.
QString directConnectionString(const QString &server, const QString &database, const QString &user,
                               const QString &password);

// Where a connection string leads: Data Source "(local)", "." or a data folder → the
// embedded catalogue; a postgresql:// location → that server; Initial Catalog names
// the database. False with *error when it leads nowhere.
bool locationFromConnectionString(const QString &connectionString, database::Location *location, QString *error);

// The data module of every program: one application-server connection of each kind
// and the direct database connection.
class TfDM {
public:
    enum class Program { Standard, Ondrell };
    using ConnectionFactory = std::function<std::unique_ptr<RemoteConnection>(
        RemoteConnection::Kind kind, const QString &serverName, const TSysInfo &info)>;

    // Creating the module applies ServerHost to the connection of the configured type
    // (not in the controller, whose connections go through its broker entry).
    TfDM(TSysInfo &info, const ConnectionFactory &factory, Program program = Program::Standard);
    ~TfDM();
    TfDM(const TfDM &) = delete;
    TfDM &operator=(const TfDM &) = delete;

    TSysInfo &sysInfo() const { return m_info; }
    Program program() const { return m_program; }
    RemoteConnection *DConMain() const { return m_dcom.get(); }
    RemoteConnection *SockeConn() const { return m_socket.get(); }
    RemoteConnection *WebConn() const { return m_web.get(); }

    // The remote connection of the configured type; null for "-1" and unknown types
    // (the controller takes the web connection for anything but "0" and "1").
    RemoteConnection *ActiveConnection() const;
    void SetServerAddress(const QString &address);

    // Opens ADOMain from the registry's four values. Empty on success, else the
    // failure, which the caller handles (login windows show it, start windows retry).
    QString OpenDirectConnection(Registry &registry);
    database::Engine *ADOMain() const { return m_direct.get(); }
    QString connectionString() const { return m_connectionString; }
    void closeDirect();
    // The process's one waiting call for pushed answers, made on first use: null on the
    // direct connection, with PushAnswers off, or where the connection cannot wait.
    ChangeWatcher *changeWatcher();

    // Engine options for the direct connection (a test's clock, a shorter lock wait).
    void setOpenOptions(const database::OpenOptions &options) { m_options = options; }

private:
    TSysInfo &m_info;
    Program m_program;
    std::unique_ptr<RemoteConnection> m_dcom, m_socket, m_web;
    std::unique_ptr<database::Engine> m_direct;
    QString m_connectionString;
    database::OpenOptions m_options;
    ConnectionFactory m_factory;
    bool m_watcherMade = false;
    std::unique_ptr<ChangeWatcher> m_watcher; // first to go: its thread uses a connection of the factory
};

} // namespace foundation
