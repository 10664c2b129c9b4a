// The staff editor with 10,000 users: opening it (the master query into the editor)
// and saving 100 changed rows (submission, then the reload the save ends with), on the
// direct connection and through queue-server (TCP).
#include "console/masterdata.h"
#include "serverstart.h"

#include "foundation/dialogs.h"
#include "foundation/password.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"

#include "database/sqlquote.h"
#include "demofolder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace foundation;

namespace {

struct Yes : Dialogs {
    int messageBox(const QString &, const QString &, int) override { return IdYes; }
    bool input(const QString &, const QString &, QString &, bool) override { return false; }
    bool chooseFile(const QString &, const QString &, const QString &, QString &) override { return false; }
};

// Shared setup: a demo folder with 10000 extra users and a queue-server running on that folder.
struct World {
    QTemporaryDir dir;
    // Members are initialized in declaration order, so dir already exists when its path is taken
    // here.
    QString folder = dir.filePath(QStringLiteral("data"));
    QProcess server;
    quint16 port = 0;

    World()
    {
        auto db = makeDemoFolder(folder);
        db->begin(true);
        for (int i = 0; i < 10000; ++i) {
            // User codes run from 100000 to 109999, each with a code prefixed "U", all at store
            // 000001.
            const QString n = QString::number(100000 + i);
            const database::Result r = db->execute(database::sqlText(
                QStringLiteral("Insert Into Pub_User(UserCode,Code,UserName,PASSSTR,LocateID,LEVELS,AllowUsed,Remark) "
                               "Values (%1,%2,%3,'',%4,'操作员','1','')"),
                n, QStringLiteral("U") + n, QStringLiteral("员工") + n, QStringLiteral("000001")));
            // Any failed insert aborts the run.
            if (!r.ok())
                qFatal("%s", qPrintable(r.error));
        }
        db->commit();
        // The engine is released before the server is started on the same folder.
        db.reset();
        QString log;
        // A returned port of 0 means the start failed.
        port = startQueueServer(server, folder, {}, &log);
        if (!port)
            qFatal("queue-server did not start: %s", qPrintable(log));
    }
    // Stops the server when the static World is destroyed at exit.
    ~World() { stopProcess(server); }
};

World &world()
{
    // Built by the first benchmark that asks for it and reused by every later one.
    static World w;
    return w;
}

// One console: the built-in account on the direct connection or through the server.
struct Console {
    TSysInfo info;
    std::unique_ptr<TfDM> dm;
    std::unique_ptr<Gateway> gateway;
    LoginValues login{kBuiltInAccount,      QStringLiteral("管理员"),
                      QStringLiteral("1"),  QStringLiteral("所有部门"),
                      QStringLiteral("pc"), true};
    Yes dialogs;
    std::unique_ptr<console::EditorContext> context;

    explicit Console(bool direct)
    {
        World &w = world();
        // "-1" selects the direct connection and "1" selects the server; the server address is
        // filled in either way.
        info.ConnectionType = direct ? QStringLiteral("-1") : QStringLiteral("1");
        info.ServerHost = QStringLiteral("127.0.0.1:%1").arg(w.port);
        dm = std::make_unique<TfDM>(info, standardConnectionFactory());
        if (direct) {
            // For a direct connection, the folder and "Queue" are written under the ODBC key of a
            // registry file in the temporary folder, and the connection is opened from that file.
            Registry registry(w.dir.filePath(QStringLiteral("registry.ini")));
            QStringList values{w.folder, QStringLiteral("Queue"), QString(), QString()};
            RegistryValues(registry, kOdbcRoot, kOdbcKey, odbcValueNames(), false, values);
            const QString error = dm->OpenDirectConnection(registry);
            if (!error.isEmpty())
                qFatal("%s", qPrintable(error));
        }
        gateway = std::make_unique<Gateway>(*dm);
        context.reset(new console::EditorContext{*gateway, login, dialogs, QStringLiteral("排队系统"),
                                                 w.dir.path() + QLatin1Char('/')});
    }
};

void BM_OpenStaffEditor(benchmark::State &state)
{
    // range(0) of 0 means direct, 1 means through queue-server.
    Console c(state.range(0) == 0);
    for (auto _ : state) {
        console::TfPub_User editor(*c.context);
        editor.create();
        editor.show();
        // Each iteration builds, opens and discards a whole editor. A run that loads fewer than
        // 10000 master rows is marked failed.
        if (editor.master().rowCount() < 10000)
            state.SkipWithError("the users are not all there");
    }
    state.SetLabel(state.range(0) == 0 ? "direct" : "queue-server");
}

void BM_SaveHundredRows(benchmark::State &state)
{
    Console c(state.range(0) == 0);
    console::TfPub_User editor(*c.context);
    editor.create();
    editor.show();
    int round = 0;
    for (auto _ : state) {
        // Editing and posting are left out of the timing, so only atnSave (the submission and the
        // reload) is measured.
        state.PauseTiming();
        ++round;
        for (int r = 0; r < 100; ++r) {
            // Rows 0, 97, …, 9603: 100 distinct rows spread across the 10000.
            editor.setCurrent(r * 97);
            // The text carries the round number, so each round's save has real changes to submit.
            editor.setValue(QStringLiteral("Remark"), QStringLiteral("第%1轮").arg(round));
        }
        editor.post();
        state.ResumeTiming();
        editor.atnSave();
        // Changes still pending after the save mean it did not go through.
        if (editor.pendingChanges() != 0)
            state.SkipWithError("the save failed");
    }
    state.SetLabel(state.range(0) == 0 ? "direct" : "queue-server");
}

BENCHMARK(BM_OpenStaffEditor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveHundredRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
