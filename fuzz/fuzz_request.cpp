// Fuzz target: bytes as they arrive on queue-server's TCP port. Frames are cut, each
// payload is decoded as a request and dispatched; the database behind is a stand-in
// that answers every statement (so the harness never runs a fuzzer-made statement
// for real), after the statement text went through the T-SQL bridge. Packets and
// deltas are decoded too. Nothing may crash, hang or leak.
#include "server/requesthandler.h"

#include "foundation/pellowdata.h"
#include "foundation/recordset.h"
#include "foundation/wire.h"

#include "database/engine.h"

#include <cstddef>
#include <cstdint>

namespace {

class StandInEngine : public database::Engine {
public:
    database::Result execute(const QString &tsql) override { return execute(tsql, -1); }
    database::Result execute(const QString &tsql, int) override
    {
        const database::Translation t = database::translate(tsql, m_dialect);
        database::Result refusal;
        if (!admitted(t, &refusal)) // the server's gate, as a real engine applies it
            return refusal;
        if (!t.error.isEmpty())
            return database::Result::failure(t.error);
        database::Result r;
        r.hasResultSet = tsql.size() % 2 == 0;
        if (r.hasResultSet) {
            r.columns = {{QStringLiteral("Id"), QMetaType::QString}, {QStringLiteral("N"), QMetaType::LongLong}};
            r.rows = {{QStringLiteral("000041"), qlonglong(tsql.size())}};
        }
        r.rowsAffected = tsql.size() % 3;
        return r;
    }
    database::Result executeNative(const QString &, const QVector<QVariant> &) override { return {}; }
    database::Result begin(bool, const database::WriteScope &) override { return {}; }
    database::Result commit() override { return {}; }
    void rollback() override {}
    bool inTransaction() const override { return false; }
    QString kind() const override { return QStringLiteral("stand-in"); }
    QString location() const override { return QStringLiteral("memory"); }
    const database::Dialect &dialect() const override { return m_dialect; }

private:
    database::Dialect m_dialect;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static StandInEngine engine;
    static const server::RequestHandler open;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    wire::FrameReader reader;
    reader.append(bytes);
    QByteArray payload;
    int frames = 0;
    while (frames++ < 16) {
        const wire::FrameReader::Status s = reader.next(&payload);
        if (s != wire::FrameReader::Frame)
            break;
        wire::Request request;
        QString error, refusal;
        if (wire::decodeRequest(payload, &request, &error)) {
            const wire::Reply reply = open.handle(request, engine, &refusal);
            wire::Reply back;
            wire::decodeReply(wire::encodeReply(reply), &back, &error);
        }
    }
    // The same bytes as the packets and deltas that travel inside requests.
    QString error;
    foundation::RecordSet::fromCbor(bytes, &error);
    foundation::Delta::fromCbor(bytes, &error);
    foundation::PellowDelta::fromCbor(bytes, &error);
    return 0;
}
