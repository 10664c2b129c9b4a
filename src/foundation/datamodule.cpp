/*
 * Turns the registry's four login values into a connection string and parses such strings into a
 * database location. Both the direct connection and the setup dialog's master connection use these
 * helpers. TfDM owns one remote connection of each kind, built by the factory at construction,
 * plus the direct engine. OpenDirectConnection opens that engine and replaces any earlier one.
 * ActiveConnection picks a remote connection by the ConnectionType text. changeWatcher builds,
 * once, a separate socket connection that can be interrupted.
 */
#include "datamodule.h"

#include "changewatcher.h"
#include "remoteclient.h"

#include "registry.h"

#include "database/catalog.h"

#include <QDir>
#include <QFileInfo>

namespace foundation {

QStringList odbcValueNames()
{
    // This order matches directConnectionString's parameters and the four slots DatabaseSetup
    // fills.
    return {QStringLiteral("Server"), QStringLiteral("Database"), QStringLiteral("LastUser"),
            QStringLiteral("Password")};
}

QString directConnectionString(const QString &server, const QString &database, const QString &user,
                               const QString &password)
{
    // Data Source is written last, which locationFromConnectionString relies on to keep any ";"
    // inside the server value.
    return QStringLiteral("Provider=SQLOLEDB.1;Password=") + password + QStringLiteral(";Persist Security Info=True")
           + QStringLiteral(";User ID=") + user + QStringLiteral(";Initial Catalog=") + database
           + QStringLiteral(";Data Source=") + server;
}

bool locationFromConnectionString(const QString &connectionString, database::Location *location, QString *error)
{
    // Values are taken as written up to the next ";", except the last, Data Source,
    // which may itself hold ";" (a postgresql:// location with options).
    QString server, catalog, user, password;
    const int ds = connectionString.indexOf(QLatin1String(";Data Source="), 0, Qt::CaseInsensitive);
    const QString head = ds >= 0 ? connectionString.left(ds) : connectionString;
    if (ds >= 0)
        server = connectionString.mid(ds + 13).trimmed();
    // Pieces without "=" are skipped. Keys match without regard to case, and unknown keys such as
    // Provider are ignored.
    for (const QString &piece : head.split(QLatin1Char(';'))) {
        const int eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = piece.left(eq).trimmed();
        // User and password keep their blanks as written; only the catalog is trimmed.
        const QString value = piece.mid(eq + 1);
        if (key.compare(QLatin1String("Initial Catalog"), Qt::CaseInsensitive) == 0)
            catalog = value.trimmed();
        else if (key.compare(QLatin1String("User ID"), Qt::CaseInsensitive) == 0)
            user = value;
        else if (key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
            password = value;
    }
    if (server.isEmpty()) {
        *error = QStringLiteral("No database server is configured (Data Source is empty).");
        return false;
    }
    if (catalog.isEmpty()) {
        *error = QStringLiteral("No database is named (Initial Catalog is empty).");
        return false;
    }
    database::Location l = database::parseLocation(server, catalog);
    // A location that parses as a single file is refused.
    if (l.kind == database::Location::File) {
        // A server is a data folder, never a single file: a name such as a Windows
        // SQL Server instance must not make us create files in the working folder.
        *error = QStringLiteral("The database server \"%1\" is not \"(local)\", \".\", an existing data folder "
                                "or a postgresql:// location.")
                     .arg(server);
        return false;
    }
    // Initial Catalog names the database, also on a server whose location names one.
    l.catalog = catalog;
    l.user = user;
    l.password = password;
    *location = l;
    return true;
}

TfDM::TfDM(TSysInfo &info, const ConnectionFactory &factory, Program program)
    : m_info(info), m_program(program), m_factory(factory)
{
    const QString serverName =
        program == Program::Ondrell ? QStringLiteral("Saldrin.Ondrell") : QStringLiteral("Brennic.Queue");
    // Without a factory all three connections stay null, so ActiveConnection returns null and
    // every remote call fails.
    if (factory) {
        m_dcom = factory(RemoteConnection::Dcom, serverName, info);
        m_socket = factory(RemoteConnection::Socket, serverName, info);
        m_web = factory(RemoteConnection::Web, serverName, info);
    }
    // The controller program gives BrokerHost to every connection it has. The standard program
    // sets ServerHost only on the connection of its type, and only when not direct.
    if (program == Program::Standard && !m_info.isDirect())
        SetServerAddress(m_info.ServerHost);
    if (program == Program::Ondrell)
        for (RemoteConnection *c : {m_dcom.get(), m_socket.get(), m_web.get()})
            if (c)
                c->setAddress(m_info.BrokerHost);
}

TfDM::~TfDM() = default;

ChangeWatcher *TfDM::changeWatcher()
{
    // m_watcherMade is set before any check, so a first attempt that returns null is never
    // retried.
    if (m_watcherMade)
        return m_watcher.get();
    m_watcherMade = true;
    const auto *active = dynamic_cast<SocketRemoteConnection *>(ActiveConnection());
    if (!active || !m_info.PushAnswers || m_info.isDirect() || !m_factory)
        return nullptr;
    // The watcher gets its own connection of the same kind and server name, with the active one's
    // address copied in. It can be interrupted, so its wait can be broken off.
    std::unique_ptr<RemoteConnection> own = m_factory(active->kind(), active->serverName(), m_info);
    auto *socket = dynamic_cast<SocketRemoteConnection *>(own.get());
    if (!socket)
        return nullptr;
    socket->setAddress(active->address());
    socket->setInterruptible(true);
    m_watcher = std::make_unique<ChangeWatcher>(std::move(own));
    return m_watcher.get();
}

RemoteConnection *TfDM::ActiveConnection() const
{
    // "0" is DCOM, "1" socket, "2" web. The controller takes web for anything else except "-1";
    // the standard program returns null there.
    const QString &t = m_info.ConnectionType;
    if (t == QLatin1String("0"))
        return m_dcom.get();
    if (t == QLatin1String("1"))
        return m_socket.get();
    if (t == QLatin1String("2") || (m_program == Program::Ondrell && t != QLatin1String("-1")))
        return m_web.get();
    return nullptr;
}

void TfDM::SetServerAddress(const QString &address)
{
    const QString &t = m_info.ConnectionType;
    // Unlike ActiveConnection, any type other than "0" or "1", including "-1", lands on the web
    // connection.
    RemoteConnection *c = t == QLatin1String("0")   ? m_dcom.get()
                          : t == QLatin1String("1") ? m_socket.get()
                                                    : m_web.get();
    if (c)
        c->setAddress(address);
}

QString TfDM::OpenDirectConnection(Registry &registry)
{
    // The old engine is closed first, so a failed open leaves no connection behind.
    closeDirect();
    QStringList values{QString(), QString(), QString(), QString()};
    RegistryValues(registry, kOdbcRoot, kOdbcKey, odbcValueNames(), true, values);
    m_connectionString = directConnectionString(values.at(0), values.at(1), values.at(2), values.at(3));
    database::Location location;
    QString error;
    if (!locationFromConnectionString(m_connectionString, &location, &error))
        return error;
    database::OpenOptions options = m_options;
    // create is forced off, so a missing database is reported instead of being made.
    options.create = false;
    m_direct = database::openDatabase(location, &error, options);
    return m_direct ? QString() : error;
}

void TfDM::closeDirect() { m_direct.reset(); }

} // namespace foundation
