#pragma once

#include "gatewayfixture.h"
#include "scripteddialogs.h"
#include "serverprocess.h"

#include "console/hallconfig.h"
#include "console/masterdata.h"
#include "console/tfbasebill.h"

#include "foundation/remoteclient.h"

#include "database/engine.h"

// The console's world for tests: the demo database in a data folder, reached directly
// ("-1") or through a real queue-server ("1" TCP, "2" HTTP), a scripted person and
// login values. check() reads the database behind the console's back.
struct ConsoleWorld {
    GatewayFixture fixture{QStringLiteral("-1")};
    std::unique_ptr<ServerProcess> server;  // for the remote types only
    foundation::TSysInfo info;
    std::unique_ptr<foundation::TfDM> dm;
    std::unique_ptr<foundation::Gateway> gateway;
    foundation::LoginValues login;
    ScriptedDialogs dialogs;
    std::unique_ptr<console::EditorContext> context;

    explicit ConsoleWorld(const QString &type = QStringLiteral("-1"))
    {
        info.ConnectionType = type;
        if (!info.isDirect()) {
            server = std::make_unique<ServerProcess>();
            // The console's own key and statement list, as in a hall with a key per program.
            if (!server->start(QStringList{QStringLiteral("--database"), fixture.dataFolder} + ServerProcess::perProgramKeys(fixture.dir.path())))
                qFatal("queue-server did not start: %s", qPrintable(server->log));
            info.AccessKey = ServerProcess::keyFor(QStringLiteral("console"));
            info.ServerHost = type == QLatin1String("2") ? server->httpUrl() : server->tcpAddress();
        }
        dm = std::make_unique<foundation::TfDM>(info, foundation::standardConnectionFactory());
        if (info.isDirect() && !dm->OpenDirectConnection(fixture.registry).isEmpty())
            qFatal("cannot open the direct connection");
        gateway = std::make_unique<foundation::Gateway>(*dm);
        context.reset(new console::EditorContext{*gateway, login, dialogs, QStringLiteral("排队系统"), fixture.dir.path() + QLatin1Char('/')});
        loginAs(QStringLiteral("Wren"));
    }

    // "Wren" the built-in account, "admin" an administrator of the demo store,
    // "operator" a clerk of it.
    void loginAs(const QString &who)
    {
        login = {};
        if (who == QLatin1String("Wren"))
            login = {QStringLiteral("Wren"), QStringLiteral("管理员"), QStringLiteral("1"), QStringLiteral("所有部门"), QStringLiteral("pc"), true};
        else
            login = {QStringLiteral("1001"), QStringLiteral("张敏"), QStringLiteral("000001"), QStringLiteral("示范营业厅"), QStringLiteral("pc"),
                     who == QLatin1String("admin")};
    }

    // One value of the database, read directly.
    QString check(const QString &sql) const
    {
        const database::Result r = fixture.db().execute(sql);
        return r.ok() ? r.scalarText() : QStringLiteral("error: ") + r.error;
    }
    int count(const QString &sql) const { return check(sql).toInt(); }
};

// One of the six editors by a short name, created and shown.
inline std::unique_ptr<console::TFBaseBill> makeEditor(const QString &name, const console::EditorContext &c)
{
    std::unique_ptr<console::TFBaseBill> e;
    if (name == QLatin1String("region"))
        e = std::make_unique<console::TfRegion>(c);
    else if (name == QLatin1String("store"))
        e = std::make_unique<console::TfLocate>(c);
    else if (name == QLatin1String("user"))
        e = std::make_unique<console::TfPub_User>(c);
    else if (name == QLatin1String("business"))
        e = std::make_unique<console::TFServerConfig>(c);
    else if (name == QLatin1String("window"))
        e = std::make_unique<console::TFwindowConfig>(c);
    else
        e = std::make_unique<console::TFwindowDisPlay>(c);
    e->create();
    e->show();
    return e;
}

// "Field=value;Field=value" into the current record.
inline void fill(console::TFBaseBill &e, const QString &values)
{
    for (const QString &pair : values.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int eq = int(pair.indexOf(QLatin1Char('=')));
        e.setValue(pair.left(eq), pair.mid(eq + 1));
    }
}
