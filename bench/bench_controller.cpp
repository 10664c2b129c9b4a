// One tick of the controller with every window calling: 30 and 100 windows, 1,000 and
// 100,000 waiting tickets, on the embedded database directly and through queue-server.
// Screens and voice are silent stand-ins: drawing and speaking are not part of the figure.
#include "controller/controllerhall.h"
#include "serverstart.h"

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"

#include "database/sqlquote.h"
#include "demofolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace controller;

namespace {

// One do-nothing object serves as both screens and announcer. Its play list always reports empty.
struct Silent : Screens, Announcer {
    void UpdateScreens(int, const QString &, const QString &, const TCorvin &) override {}
    void configure(const foundation::RecordSet &, int) override {}
    void announce(const QString &, const QString &, const QString &) override {}
    void resetIdle() override {}
    bool playListEmpty() const override { return true; }
    void idleStep() override {}
};

// A store with `windows` windows (businesses A, B, C in turn) and `waiting` tickets.
struct Hall {
    QTemporaryDir dir;
    QString folder;
    int windows;
    int waiting;
    // Tickets inserted so far across every top-up. It drives the id, business and arrival time, so
    // no two tickets share them.
    int issued = 0;
    std::unique_ptr<database::Engine> db;

    // folder comes from dir, which is declared first and so already exists.
    Hall(int w, int n) : folder(dir.filePath(QStringLiteral("data"))), windows(w), waiting(n)
    {
        db = makeDemoFolder(folder);
        // Clears the demo's windows and flags so that only the benchmark's windows exist.
        run(QStringLiteral("delete from WindowStatus_Config"));
        run(QStringLiteral("delete from WindowFlag"));
        db->begin(true);
        for (int i = 1; i <= windows; ++i) {
            // Window i serves types[i%3] and types[(i+1)%3]: window 1 serves 000002 and 000003,
            // window 3 serves 000001 and 000002.
            const QString types[] = {QStringLiteral("000001"), QStringLiteral("000002"), QStringLiteral("000003")};
            run(QStringLiteral(
                    "insert into WindowStatus_Config (WindowID, LocateID, LEDAddr, First, ServiceType0, ServiceType1) "
                    "values (%1, '000001', %1, '0', '%2', '%3')")
                    .arg(i)
                    .arg(types[i % 3], types[(i + 1) % 3]));
            run(QStringLiteral("insert into WindowFlag (WindowID, CallFlag, LocateID) values ('%1', '1', '000001')")
                    .arg(i));
        }
        db->commit();
        topUp();
    }
    void run(const QString &sql)
    {
        const database::Result r = db->execute(sql);
        if (!r.ok())
            qFatal("%s\n  in %s", qPrintable(r.error), qPrintable(sql));
    }
    // Keeps the line at `waiting` tickets.
    void topUp()
    {
        // Counts rows with Status '00' and inserts only the shortfall. After ticks use up tickets,
        // the line returns to `waiting`; a full line gets no inserts.
        const int now =
            db->execute(QStringLiteral("select count(*) from Queue where Status='00'")).scalarText().toInt();
        db->begin(true);
        for (int i = now; i < waiting; ++i, ++issued) {
            const QString type = QStringLiteral("00000%1").arg(issued % 3 + 1);
            // Issued 1234 becomes ID T0001234 with QueueNum 235, arriving 1234 seconds after the
            // fixed base time, so arrival order matches issue order.
            run(QStringLiteral("insert into Queue (ID, ServiceTypeID, QueueNum, Status, InDateTime, LocateID) values "
                               "('T%1', '%2', '%3', '00', DATEADD(second, %4, '2026-12-12 08:00:00'), '000001')")
                    .arg(issued, 7, 10, QLatin1Char('0'))
                    .arg(type)
                    .arg(issued % 1000 + 1, 3, 10, QLatin1Char('0'))
                    .arg(issued));
        }
        db->commit();
    }
    // Sets CallFlag '5' and clears Remark on every window of the store; calling ticks run this
    // before each timed tick.
    void allCalling() { run(QStringLiteral("update WindowFlag set CallFlag='5', Remark='' where LocateID='000001'")); }
};

// calling: every window asks for a number each tick; otherwise nothing is pending and
// the tick is the read of the store's rows alone (the controller's steady state).
void tick(benchmark::State &state, bool remote, bool calling = true)
{
    // range(0) is the number of windows, range(1) the number of waiting tickets.
    Hall hall(int(state.range(0)), int(state.range(1)));
    QProcess server;
    foundation::TSysInfo info;
    if (remote) {
        // If the server fails to start, the port is 0 and BrokerHost stays empty, while the
        // connection type is still set to remote.
        if (const quint16 port = startQueueServer(server, hall.folder))
            info.BrokerHost = QStringLiteral("127.0.0.1:%1").arg(port);
        info.ConnectionType = QStringLiteral("1");
    } else {
        info.ConnectionType = QStringLiteral("-1");
    }
    foundation::TfDM dm(info, foundation::standardConnectionFactory(), foundation::TfDM::Program::Ondrell);
    foundation::Registry registry(hall.dir.filePath(QStringLiteral("registry.ini")));
    QStringList values{hall.folder, QStringLiteral("Queue"), QString(), QString()};
    foundation::RegistryValues(registry, foundation::kOdbcRoot, foundation::kOdbcKey, foundation::odbcValueNames(),
                               false, values);
    // The registry file is written in both modes but opened only for the direct connection. A
    // non-empty error aborts.
    if (!remote && !dm.OpenDirectConnection(registry).isEmpty())
        qFatal("cannot connect");
    foundation::Gateway gateway(dm);
    ControllerSettings settings;
    settings.LocateID = QStringLiteral("000001");
    Silent silent;
    ControllerHall parts(gateway, settings, silent, silent);
    QueueController &c = parts.controller();
    // The controller must start before any tick.
    if (!parts.start())
        qFatal("controller did not start");
    qint64 calls = 0;
    for (auto _ : state) {
        if (calling) {
            // Refilling the line and raising the flags happen outside the timing, so only
            // TimerMainTimer is measured.
            state.PauseTiming();
            hall.topUp();
            hall.allCalling();
            state.ResumeTiming();
        }
        c.TimerMainTimer();
        // Counts windows per calling tick, not calls the controller confirmed: 30 windows × 20
        // iterations gives 600.
        calls += calling ? hall.windows : 0;
    }
    state.counters["calls"] = double(calls);
    // In direct mode no server was started.
    stopProcess(server);
}

void BM_TickDirect(benchmark::State &state) { tick(state, false); }
void BM_TickServer(benchmark::State &state) { tick(state, true); }
void BM_IdleTickDirect(benchmark::State &state) { tick(state, false, false); }
void BM_IdleTickServer(benchmark::State &state) { tick(state, true, false); }

} // namespace

// Fixed iteration counts: 20 direct here, and 10 through the server below.
BENCHMARK(BM_TickDirect)
    ->Args({30, 1000})
    ->Args({30, 100000})
    ->Args({100, 1000})
    ->Args({100, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_TickServer)
    ->Args({30, 1000})
    ->Args({30, 100000})
    ->Args({100, 1000})
    ->Args({100, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
// BENCHMARK registers during static initialization, so these idle runs exist before main starts,
// even though they are written after it. They use only the 1000-ticket line and microsecond units.
BENCHMARK(BM_IdleTickDirect)->Args({30, 1000})->Args({100, 1000})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleTickServer)->Args({30, 1000})->Args({100, 1000})->Unit(benchmark::kMicrosecond);
