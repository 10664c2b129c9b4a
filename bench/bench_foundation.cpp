// What a console grid costs: OpenSql of 10,000 Queue rows into a RecordSet on the
// direct path, and the CBOR data packet the remote path sends for it (time and size).
#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/registry.h"

#include "database/sqlquote.h"
#include "demofolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace foundation;

namespace {

// Every benchmark runs this one statement, so each works on the full 10,000-row Queue table in ID
// order.
const QString kQuery = QStringLiteral("Select * from Queue order by ID");

// Builds the test setup once: a demo folder filled with 10,000 queue rows, a registry file naming
// that folder, a data module opened on the direct path, and a Gateway over it. gateway is declared
// after dm, so it is destroyed first.
struct World {
    QTemporaryDir dir;
    TSysInfo info;
    std::unique_ptr<TfDM> dm;
    std::unique_ptr<Gateway> gateway;

    World()
    {
        const QString data = dir.filePath(QStringLiteral("data"));
        QString error;
        {
            // The inner block ends db's lifetime before the registry and the data module open the
            // same folder.
            auto db = makeDemoFolder(data);
            db->begin(true);
            for (int i = 0; i < 10000; ++i) {
                // i + 1 is padded to at least three digits, never cut: i = 0 gives "001", i = 9999
                // gives "10000".
                const QString num = QString::number(i + 1).rightJustified(3, QLatin1Char('0'));
                // For i = 0 this gives "2026031090000A001000001". The 90000 + i part makes each id
                // distinct.
                const QString id = QStringLiteral("20260310") + QString::number(90000 + i) + QStringLiteral("A") + num
                                   + QStringLiteral("000001");
                const database::Result r = db->execute(QStringLiteral("Exec sp_InsertQueue ") + database::sqlQuote(id)
                                                       + QStringLiteral(",'000001',") + database::sqlQuote(num)
                                                       + QStringLiteral(",'000001','' "));
                // A failed insert stops the run, because a short table would make every timing
                // wrong.
                if (!r.ok())
                    qFatal("%s", qPrintable(r.error));
            }
            db->commit();
        }
        Registry registry(dir.filePath(QStringLiteral("registry.ini")));
        QStringList values{data, QStringLiteral("Queue"), QString(), QString()};
        RegistryValues(registry, kOdbcRoot, kOdbcKey, odbcValueNames(), false, values);
        info.ConnectionType = QStringLiteral("-1");
        dm = std::make_unique<TfDM>(info, nullptr);
        // An empty string means the connection opened; anything else is the error text.
        error = dm->OpenDirectConnection(registry);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
        gateway = std::make_unique<Gateway>(*dm);
    }
};

World &world()
{
    // The function-local static builds World on the first call. That call comes before the first
    // timed loop, so setup is never measured.
    static World w;
    return w;
}

void BM_OpenSql10k(benchmark::State &state)
{
    Gateway &g = *world().gateway;
    for (auto _ : state) {
        const Outcome<RecordSet> o = g.OpenSql(kQuery);
        // The row count is checked on each pass, so a short result aborts the run instead of
        // giving a fast time.
        if (!o.ok() || o.value.rowCount() != 10000)
            qFatal("OpenSql: %s", qPrintable(o.error));
        benchmark::DoNotOptimize(o.value.rowCount());
    }
    // Reports rows per second rather than calls per second.
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_PacketToCbor10k(benchmark::State &state)
{
    // The query runs once outside the loop, so only the encoding is timed.
    const RecordSet rs = world().gateway->OpenSql(kQuery).value;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray packet = rs.toCbor();
        // Every pass encodes the same RecordSet, so the last size is the packet size.
        bytes = packet.size();
        benchmark::DoNotOptimize(packet.constData());
    }
    state.counters["packet_bytes"] = double(bytes);
    // For example, a 1,000,000-byte packet gives 100 bytes per row.
    state.counters["bytes_per_row"] = double(bytes) / 10000.0;
}

void BM_PacketFromCbor10k(benchmark::State &state)
{
    const QByteArray packet = world().gateway->OpenSql(kQuery).value.toCbor();
    for (auto _ : state) {
        QString error;
        const RecordSet rs = RecordSet::fromCbor(packet, &error);
        benchmark::DoNotOptimize(rs.rowCount());
    }
}

// The editors' pending-change count runs on every change of a grid.
void BM_ChangeCount10k(benchmark::State &state)
{
    RecordSet rs = world().gateway->OpenSql(kQuery).value;
    // One edited value in the middle row gives changeCount a pending change to find.
    rs.setValue(5000, QStringLiteral("Status"), QStringLiteral("02"));
    for (auto _ : state)
        benchmark::DoNotOptimize(rs.changeCount());
}

} // namespace

BENCHMARK(BM_OpenSql10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacketToCbor10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacketFromCbor10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeCount10k)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv)
{
    database::prepareLocalTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
