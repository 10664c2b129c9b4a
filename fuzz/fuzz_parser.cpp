// Fuzz target: the bytes of one connection as RequestParser sees them, in the pieces a
// socket may hand over. The first byte picks the transport (frames or HTTP) and how the
// rest is cut; the same bytes are then parsed again in one piece. Beyond crashes, hangs
// and leaks it checks what the server relies on:
// - a sender without the key never makes the parser hold much more than a small request
//   (large requests wait for their key),
// - a large request is handed on only after a known key,
// - how the bytes were cut changes nothing: the same requests in the same order, until
//   the first refusal of either run.
#include "server/requestparser.h"

#include "foundation/wire.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QString kKey = QStringLiteral("fuzz-key");

struct Run {
    QList<QByteArray> requests;
    bool refused = false;
};

// Parses bytes fed in pieces of at most piece bytes (0: all at once).
Run parse(bool http, const QByteArray &bytes, qsizetype piece)
{
    server::RequestParser parser(http, [](const QString &key) { return key == kKey; });
    Run run;
    qsizetype at = 0;
    while (at < bytes.size() && !run.refused) {
        const qsizetype n = piece > 0 ? qMin(piece, bytes.size() - at) : bytes.size() - at;
        parser.append(bytes.constData() + at, n);
        at += n;
        for (;;) { // every outcome but NeedMore consumes bytes
            server::RequestParser::Outcome o = parser.next();
            if (o.kind == server::RequestParser::Outcome::NeedMore)
                break;
            if (o.kind == server::RequestParser::Outcome::Refuse) {
                if (o.answer.isEmpty())
                    abort(); // a refusal always tells the sender why
                run.refused = true;
                break;
            }
            if (o.payload.size() > wire::kMaxFrame)
                abort();
            if (o.payload.size() > server::RequestParser::kSmallRequest && !parser.hasKeyPassed())
                abort(); // a large request got through without its key
            run.requests << o.payload;
        }
        // What an unknown sender can make the server hold: a small request, a header, and
        // the pieces that completed them.
        if (!parser.hasKeyPassed()
            && parser.buffered() > server::RequestParser::kSmallRequest + server::RequestParser::kMaxHeader + 8 + 2 * n)
            abort();
    }
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool http = data[0] & 1;
    const qsizetype piece = 1 + (data[0] >> 1) * 97; // 1 … 12320 bytes
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const Run cut = parse(http, bytes, piece);
    const Run whole = parse(http, bytes, 0);
    // An HTTP header over the size limit is refused only while it is still incomplete, so a
    // cut stream may be refused where the whole one is not; up to a refusal both agree.
    const qsizetype common = qMin(cut.requests.size(), whole.requests.size());
    for (qsizetype i = 0; i < common; ++i)
        if (cut.requests.at(i) != whole.requests.at(i))
            abort();
    if (!cut.refused && !whole.refused && cut.requests.size() != whole.requests.size())
        abort();
    return 0;
}
