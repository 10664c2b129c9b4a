#pragma once

#include "fakeremote.h"

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/registry.h"

#include "database/catalog.h"
#include "database/demodata.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

// A program's world for gateway tests: a data folder holding the demo "Queue"
// database, the registry pointing at it, and a data module whose application-server
// connections are fakes writing to log. type "-1" opens the direct connection.
struct GatewayFixture {
    QTemporaryDir dir;
    QString dataFolder = dir.filePath(QStringLiteral("data"));
    foundation::Registry registry{dir.filePath(QStringLiteral("registry.ini"))};
    foundation::TSysInfo info;
    QStringList log;
    std::unique_ptr<foundation::TfDM> dm;
    std::unique_ptr<foundation::Gateway> gateway;
    QString error;

    // clock: the database's GetDate(), when the test moves time itself.
    explicit GatewayFixture(const QString &type, database::Clock clock = {})
    {
        database::OpenOptions o;
        o.create = true;
        QDir().mkpath(dataFolder);
        {
            auto db = database::openDatabase(database::parseLocation(dataFolder, QStringLiteral("Queue")), &error, o);
            if (!db || !database::createDemoStore(*db).ok())
                qFatal("cannot create the test database: %s", qPrintable(error));
        }
        QStringList values{dataFolder, QStringLiteral("Queue"), QStringLiteral("sa"), QString()};
        foundation::RegistryValues(registry, foundation::kOdbcRoot, foundation::kOdbcKey, foundation::odbcValueNames(),
                                   false, values);
        info.ConnectionType = type;
        info.ServerHost = QStringLiteral("127.0.0.1");
        dm = std::make_unique<foundation::TfDM>(
            info, [this](foundation::RemoteConnection::Kind kind, const QString &server, const foundation::TSysInfo &) {
                return std::make_unique<FakeRemoteConnection>(kind, server, &log);
            });
        if (info.isDirect()) {
            database::OpenOptions direct;
            direct.clock = clock;
            dm->setOpenOptions(direct);
            error = dm->OpenDirectConnection(registry);
        }
        gateway = std::make_unique<foundation::Gateway>(*dm);
    }

    FakeRemoteConnection *remote() const { return static_cast<FakeRemoteConnection *>(dm->ActiveConnection()); }
    database::Engine &db() const { return *dm->ADOMain(); }
};
