#pragma once

// Helpers of the tests that talk to a real queue-server.

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/remoteclient.h"

#include "database/dbfixture.h"
#include "database/demodata.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// A program's data module and gateway, connected as the type says.
struct Client {
    foundation::TSysInfo info;
    std::unique_ptr<foundation::TfDM> dm;
    std::unique_ptr<foundation::Gateway> gateway;
    Client(const QString &type, const QString &host, const QString &key = QString())
    {
        info.ConnectionType = type;
        info.ServerHost = host;
        info.AccessKey = key;
        dm = std::make_unique<foundation::TfDM>(info, foundation::standardConnectionFactory());
        gateway = std::make_unique<foundation::Gateway>(*dm);
    }
    foundation::SocketRemoteConnection &connection()
    {
        return *static_cast<foundation::SocketRemoteConnection *>(dm->ActiveConnection());
    }
};

// A demo database: "Queue" in a data folder of its own, or (HQ_TEST_ENGINE=postgresql)
// a fresh database on the test server. Returned as the server's --database argument;
// *server and *catalog are the direct connection's Data Source and Initial Catalog.
inline QString makeDemoFolder(const QTemporaryDir &dir, const QString &name, QString *server = nullptr, QString *catalog = nullptr)
{
    QDir().mkpath(dir.filePath(name));
    database::Location location = database::parseLocation(dir.filePath(name), QStringLiteral("Queue"));
    QString argument = location.path;
    if (testingPostgres()) {
        location = freshTestLocation(dir);
        QUrl url(location.path);
        url.setPath(QString());
        argument = url.toString() + QLatin1Char('/') + location.catalog;
        if (server)
            *server = url.toString();
    } else if (server) {
        *server = location.path;
    }
    if (catalog)
        *catalog = location.catalog;
    database::OpenOptions o;
    o.create = true;
    QString error;
    auto db = database::openDatabase(location, &error, o);
    if (!db || !database::createDemoStore(*db).ok())
        qFatal("cannot create %s: %s", qPrintable(argument), qPrintable(error));
    return argument;
}

