/*
 * Tests server::RequestParser and wire::decodeRequest directly, with no server. Bytes go in
 * through append(), and next() is called until it gives NeedMore. Each call yields either a
 * Request outcome, carrying its payload and close flag, or one Refuse outcome with a reason and a
 * ready answer, after which the connection stops feeding. The rows cover splits at every size,
 * refusals in frame and HTTP form, a large request judged early by its key, the inProgress and
 * headerPending states, and the decoding of a request map. A KeyCheck callable judges keys; an
 * empty one is passed where no key is involved.
 */
#include "server/requestparser.h"

#include "foundation/wire.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QtTest>

using server::RequestParser;

namespace {

using Outcome = RequestParser::Outcome;

// Carries the sql and an empty text as its two arguments, which is why decodeRequest expects two
// args for getSqlValueField.
QByteArray request(const QString &key, const QString &sql)
{
    return wire::encodeRequest(
        {QStringLiteral("Brennic.Queue"), QStringLiteral("getSqlValueField"), {sql, QString()}, key});
}

// Extra headers go before Content-Length, so a row can add "Connection: close\r\n" to one request.
QByteArray post(const QByteArray &body, const QByteArray &extra = QByteArray())
{
    return "POST / HTTP/1.1\r\nHost: h\r\nContent-Type: application/cbor\r\n" + extra
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Feeds stream in pieces of chunk bytes and collects every outcome but NeedMore; stops
// at a refusal, as the connection does.
QList<Outcome> feed(RequestParser &p, const QByteArray &stream, int chunk)
{
    // Each piece is drained with next() before the next one is appended, since one piece can
    // finish several requests. With a 10-byte stream and a chunk of 4, the pieces are 4, 4 and 2
    // bytes.
    QList<Outcome> out;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        const QByteArray piece = stream.mid(at, chunk);
        p.append(piece.constData(), piece.size());
        for (Outcome o = p.next(); o.kind != Outcome::NeedMore; o = p.next()) {
            out << o;
            if (o.kind == Outcome::Refuse)
                return out;
        }
    }
    return out;
}

// Accepts exactly the text given, nothing else.
RequestParser::KeyCheck keyIs(const QString &right)
{
    return [right](const QString &key) { return key == right; };
}

} // namespace

class TestRequestParser : public QObject {
    Q_OBJECT

private slots:
    // Requests come out whole and in order however the bytes are split: at every byte,
    // two in one read, or all at once; nothing of them stays buffered afterwards.
    void requestsAtEverySplit_data()
    {
        QTest::addColumn<bool>("http");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("payloads");
        QTest::addColumn<QList<bool>>("closes");
        const QByteArray a = request(QStringLiteral("k"), QStringLiteral("select 1"));
        const QByteArray b = request(QStringLiteral("k"), QStringLiteral("select 'two'"));
        QTest::newRow("two frames") << false << wire::frame(a) + wire::frame(b) << QList<QByteArray>{a, b}
                                    << QList<bool>{false, false};
        // An empty frame still yields a request, with an empty payload; it is not skipped.
        QTest::newRow("an empty frame") << false << wire::frame(QByteArray()) + wire::frame(a)
                                        << QList<QByteArray>{QByteArray(), a} << QList<bool>{false, false};
        QTest::newRow("http keep-alive, then close") << true << post(a) + post(b, "Connection: close\r\n")
                                                     << QList<QByteArray>{a, b} << QList<bool>{false, true};
        // Lower-case content-length and upper-case CONNECTION: Close are both honoured, and a path
        // other than / is accepted.
        QTest::newRow("http, header names in any case")
            << true << QByteArray("POST /x HTTP/1.1\r\ncontent-length: 1\r\nCONNECTION: Close\r\n\r\nZ")
            << QList<QByteArray>{"Z"} << QList<bool>{true};
        QTest::newRow("http, empty body")
            << true << post(QByteArray()) << QList<QByteArray>{QByteArray()} << QList<bool>{false};
    }
    void requestsAtEverySplit()
    {
        QFETCH(bool, http);
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, payloads);
        QFETCH(QList<bool>, closes);
        // A chunk of 1 splits the stream at every byte, and the last chunk, equal to the stream's
        // size, sends it all at once. Every chunk size gets a fresh parser.
        for (int chunk = 1; chunk <= stream.size(); ++chunk) {
            RequestParser p(http, keyIs(QStringLiteral("k")));
            const QList<Outcome> got = feed(p, stream, chunk);
            QCOMPARE(got.size(), payloads.size());
            for (int i = 0; i < got.size(); ++i) {
                QCOMPARE(got.at(i).kind, Outcome::Request);
                QCOMPARE(got.at(i).payload, payloads.at(i));
                QCOMPARE(got.at(i).close, closes.at(i));
            }
            QVERIFY(!p.inProgress());
            QCOMPARE(p.capacity(), 0); // an idle connection holds no buffer
        }
    }

    // What cannot be a request is answered in the connection's own framing and ends it.
    void refusals_data()
    {
        QTest::addColumn<bool>("http");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("status"); // HTTP status line's start; frames: empty
        QTest::addColumn<QString>("answer");
        // Only four bytes and no body: the refusal must come from the frame's header alone.
        QTest::newRow("frame over the limit")
            << false << QByteArray::fromHex("7fffffff") << QByteArray() << "larger than the server accepts";
        QTest::newRow("chunked body") << true
                                      << QByteArray(
                                             "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n")
                                      << QByteArray("HTTP/1.1 400") << "without Transfer-Encoding";
        QTest::newRow("two lengths") << true
                                     << QByteArray(
                                            "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy")
                                     << QByteArray("HTTP/1.1 400") << "one Content-Length";
        QTest::newRow("no length") << true << QByteArray("POST / HTTP/1.1\r\nHost: h\r\n\r\n")
                                   << QByteArray("HTTP/1.1 400") << "needs a Content-Length";
        QTest::newRow("bad length") << true << QByteArray("POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n")
                                    << QByteArray("HTTP/1.1 400") << "needs a Content-Length";
        // A length too large to accept gets 413 rather than 400, with the same answer text as a
        // missing length.
        QTest::newRow("length over the limit")
            << true << QByteArray("POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n")
            << QByteArray("HTTP/1.1 413") << "needs a Content-Length";
        QTest::newRow("GET") << true << QByteArray("GET / HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 405")
                             << "Only POST";
        // The header is longer than 4096 bytes and has no blank line, so it is refused while still
        // arriving.
        QTest::newRow("header without end") << true << "POST / HTTP/1.1\r\nX: " + QByteArray(20000, 'a')
                                            << QByteArray("HTTP/1.1 400") << "header is too large";
    }
    void refusals()
    {
        QFETCH(bool, http);
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, status);
        QFETCH(QString, answer);
        // No KeyCheck: none of these streams gets as far as a key.
        RequestParser p(http, {});
        const QList<Outcome> got = feed(p, stream, 4096);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().kind, Outcome::Refuse);
        QVERIFY(!got.first().reason.isEmpty());
        QByteArray body = got.first().answer;
        // An HTTP refusal must close the connection and carries its reply after the blank line; a
        // frame refusal carries it after the 4 prefix bytes.
        if (http) {
            QVERIFY2(body.startsWith(status), body.constData());
            QVERIFY(body.contains("Connection: close"));
            body = body.mid(body.indexOf("\r\n\r\n") + 4);
        } else {
            body = body.mid(4);
        }
        wire::Reply reply;
        QString error;
        QVERIFY2(wire::decodeReply(body, &reply, &error), qPrintable(error));
        QVERIFY2(reply.error.contains(answer), qPrintable(reply.error));
        // A refused connection holds no buffer either.
        QCOMPARE(p.capacity(), 0);
    }

    // A large request is judged on its first bytes: the parser holds no more than a
    // read's worth of it before it knows the key, and lets it through once the key is
    // known (also when the key passed on an earlier call).
    void largeRequestJudgedByItsKey_data()
    {
        QTest::addColumn<bool>("http");
        QTest::addColumn<QString>("first"); // the request's first entry
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("passedBefore");
        QTest::addColumn<int>("expected"); // Outcome::Kind after the first 4 KB
        QTest::addColumn<bool>("wrongKey");
        for (const bool http : {false, true}) {
            const char *t = http ? "http, " : "frame, ";
            // Right key: the rest is awaited and the key counts as passed. Wrong key: refused with
            // wrongKey set. No key first: refused, but not as a wrong key. Passed before: awaited
            // without looking for a key.
            QTest::addRow("%sright key", t) << http << "key"
                                            << "k" << false << int(Outcome::NeedMore) << false;
            QTest::addRow("%swrong key", t) << http << "key"
                                            << "guess" << false << int(Outcome::Refuse) << true;
            QTest::addRow("%skey not first", t) << http << "server"
                                                << "" << false << int(Outcome::Refuse) << false;
            QTest::addRow("%skey passed before", t) << http << "server"
                                                    << "" << true << int(Outcome::NeedMore) << false;
        }
    }
    void largeRequestJudgedByItsKey()
    {
        QFETCH(bool, http);
        QFETCH(QString, first);
        QFETCH(QString, key);
        QFETCH(bool, passedBefore);
        QFETCH(int, expected);
        QFETCH(bool, wrongKey);
        QCborMap m;
        // Rows whose first entry is not "key" give the map no key entry at all.
        m.insert(first, first == QLatin1String("key") ? key : QStringLiteral("Brennic.Queue"));
        m.insert(QStringLiteral("method"), QStringLiteral("GetExecuteSql"));
        // A 1 MB argument keeps the body far beyond the first 4096 bytes, so the verdict must come
        // from the map's first entries.
        m.insert(QStringLiteral("args"), QCborArray{QString(1024 * 1024, QLatin1Char('x'))});
        const QByteArray body = QCborValue(m).toCbor();
        const QByteArray stream = http ? post(body) : wire::frame(body);
        RequestParser p(http, keyIs(QStringLiteral("k")));
        if (passedBefore)
            p.keyPassed();
        // Only the first 4096 bytes, in one piece, so a pass leaves the request unfinished.
        const QList<Outcome> got = feed(p, stream.left(4096), 4096);
        if (expected == Outcome::NeedMore) {
            QVERIFY(got.isEmpty());
            QVERIFY(p.hasKeyPassed());
            // The rest, in 64 KB pieces, must give exactly one request whose payload is the whole
            // body.
            const QList<Outcome> rest = feed(p, stream.mid(4096), 64 * 1024);
            QCOMPARE(rest.size(), 1);
            QCOMPARE(rest.first().payload, body);
            return;
        }
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().kind, Outcome::Refuse);
        QCOMPARE(got.first().wrongKey, wrongKey);
        QVERIFY(!p.hasKeyPassed());
    }

    // The deadlines follow the parse: none while idle, the header's while an HTTP header
    // is coming in, the request's once the body is awaited.
    void progress()
    {
        RequestParser p(true, {});
        QVERIFY(!p.inProgress());
        // post("abc") has a 3-byte body. The first 10 bytes lie within the request line, and the
        // second append leaves the body one byte short.
        const QByteArray stream = post("abc");
        p.append(stream.constData(), 10);
        QCOMPARE(p.next().kind, Outcome::NeedMore);
        QVERIFY(p.inProgress());
        QVERIFY(p.headerPending());
        p.append(stream.constData() + 10, stream.size() - 11);
        QCOMPARE(p.next().kind, Outcome::NeedMore);
        QVERIFY(p.inProgress());
        QVERIFY(!p.headerPending());
        p.append(stream.constData() + stream.size() - 1, 1);
        QCOMPARE(p.next().kind, Outcome::Request);
        // Once the request is out, the parser is idle again and has no deadline.
        QCOMPARE(p.next().kind, Outcome::NeedMore);
        QVERIFY(!p.inProgress());
    }

    // A request's map, read as a stream: the entries in any order, the first of a name
    // counts, a value of the wrong kind is an empty text or a refusal, broken bytes refused.
    void decodeRequest_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("key");
        const auto map = [](const QCborMap &m) { return QCborValue(m).toCbor(); };
        const QCborArray args{QStringLiteral("select 1")};
        QTest::newRow("whole") << request(QStringLiteral("k"), QStringLiteral("select 1")) << QString()
                               << QStringLiteral("getSqlValueField") << QStringLiteral("k");
        QTest::newRow("other order, unknown entries, no key")
            << map({{QStringLiteral("x"), QCborMap{{1, 2}}}, {QStringLiteral("args"), args},
                    {7, QStringLiteral("y")}, {QStringLiteral("method"), QStringLiteral("m")}})
            << QString() << QStringLiteral("m") << QString();
        // A key of the wrong kind reads as an empty key, with no refusal.
        QTest::newRow("a key that is no text") << map({{QStringLiteral("key"), 5}, {QStringLiteral("method"), QStringLiteral("m")},
                                                       {QStringLiteral("args"), args}})
                                               << QString() << QStringLiteral("m") << QString();
        QByteArray twice = map({{QStringLiteral("method"), QStringLiteral("first")}, {QStringLiteral("args"), args}});
        twice[0] = char(0xa3); // a map of three: a second method follows
        twice += QCborValue(QStringLiteral("method")).toCbor() + QCborValue(QStringLiteral("second")).toCbor();
        QTest::newRow("the first of a name counts") << twice << QString() << QStringLiteral("first") << QString();
        QTest::newRow("no method") << map({{QStringLiteral("args"), args}})
                                   << QStringLiteral("Malformed request: a method name and an argument list are required")
                                   << QString() << QString();
        QTest::newRow("method no text") << map({{QStringLiteral("method"), 1}, {QStringLiteral("args"), args}})
                                        << QStringLiteral("Malformed request: a method name and an argument list are required")
                                        << QString() << QString();
        QTest::newRow("args no list") << map({{QStringLiteral("method"), QStringLiteral("m")}, {QStringLiteral("args"), 1}})
                                      << QStringLiteral("Malformed request: a method name and an argument list are required")
                                      << QString() << QString();
        QTest::newRow("not a map") << QCborValue(QCborArray{1}).toCbor() << QStringLiteral("Malformed request: not a map")
                                   << QString() << QString();
        // Dropping the last three bytes breaks the encoding; only the error's common start is
        // compared.
        QTest::newRow("cut short") << request(QStringLiteral("k"), QStringLiteral("select 1")).chopped(3)
                                   << QStringLiteral("Malformed request: ") << QString() << QString();
        QTest::newRow("empty") << QByteArray() << QStringLiteral("Malformed request: ") << QString() << QString();
    }

    void decodeRequest()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(QString, method);
        QFETCH(QString, key);
        wire::Request r;
        QString got;
        const bool ok = wire::decodeRequest(bytes, &r, &got);
        QCOMPARE(ok, error.isEmpty());
        if (!ok) {
            QVERIFY2(got.startsWith(error), qPrintable(got));
            return;
        }
        QCOMPARE(r.method, method);
        QCOMPARE(r.key, key);
        // request() sends two arguments; the hand-built maps carry one.
        QCOMPARE(r.args.size(), method == QLatin1String("getSqlValueField") ? 2 : 1);
    }
};

QTEST_GUILESS_MAIN(TestRequestParser)
#include "tst_requestparser.moc"
