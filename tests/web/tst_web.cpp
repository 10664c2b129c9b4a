// The hall in a browser, served in process: the wait estimate, the ticket token, the
// event stream and the limits of the read-only listener.
#include "database/dbfixture.h"

#include "server/web/storestate.h"
#include "server/web/tickettoken.h"
#include "foundation/waitestimate.h"
#include "server/web/webserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QTcpSocket>

using namespace web;

namespace {

const QString kStore = QString::fromLatin1(database::kDemoStore);

// One HTTP exchange; the whole answer (head and body) once the server closes.
QByteArray get(quint16 port, const QByteArray &request)
{
    // Sends the raw request and reads until the server closes the connection or 5 s pass. Bytes
    // arriving after the last wait are added at the end.
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    s.write(request);
    QByteArray answer;
    QDeadlineTimer deadline(5000);
    while (s.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        QTest::qWait(10);
        answer += s.readAll();
    }
    return answer + s.readAll();
}

QByteArray getPath(quint16 port, const QString &path)
{
    // A bare HTTP/1.1 GET with a Host header. The path is sent as given, so callers percent-encode
    // it.
    return get(port, "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n");
}

int status(const QByteArray &answer)
{
    // Reads the three digits after "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404. An empty
    // answer gives 0.
    return answer.mid(9, 3).toInt();
}

// An A ticket (business 000001) of the demo store.
QString ticketRow(const QString &id, const QString &number, const QString &status, const QString &window,
                  const QString &in, const QString &start, const QString &end)
{
    // An empty time becomes NULL; any other becomes a quoted timestamp on the fixed day.
    const auto dt = [](const QString &t) { return t.isEmpty() ? QStringLiteral("NULL") : database::sqlQuote(QStringLiteral("2026-03-10 ") + t); };
    // Values go through sqlText. The times are joined by hand because they may be NULL.
    return database::sqlText(QStringLiteral("Insert Into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,StartDateTime,"
                                            "EndDateTime,LocateID,WindowID,UserCode,IsMove,Mobile,Levels) Values "
                                            "(%1,'000001',%2,%3,"),
                             id, number, status)
        + dt(in) + QLatin1Char(',') + dt(start) + QLatin1Char(',') + dt(end)
        + database::sqlText(QStringLiteral(",%1,%2,'000001',0,'','')"), kStore, window);
}

// A fresh demo database served on a free port.
struct Served {
    DbFixture f;
    WebServer server;
    QString error;
    // Serves the fixture's database with the given config and ignores every message passed to the
    // callback.
    explicit Served(const WebConfig &config = {}) : server(config, f.location, [](const QString &) {}) {}
    ~Served() { server.close(); }
    // On failure, error holds the reason.
    bool listen() { return server.listen(&error); }
    void openBoardStream(QTcpSocket &s)
    {
        s.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        // Opens the demo store's board event stream; the caller reads the answer.
        s.write("GET /board/" + kStore.toLatin1() + "/events HTTP/1.1\r\nHost: x\r\n\r\n");
    }
};

} // namespace

class TestWeb : public QObject {
    Q_OBJECT

private slots:
    // Known answers of the estimate: Q1 and Q3 of the latest services, the standard time
    // with too few of them, nothing without a window.
    void estimate_data()
    {
        QTest::addColumn<QVector<int>>("seconds");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("standard");
        QTest::addColumn<QString>("text");
        // The rows fit before × Q1 / windows up to (before + 1) × Q3 / windows in minutes. For
        // example, four ahead at two windows gives 4×2/2 = 4 and 5×6/2 = 15.
        const QVector<int> eight{480, 60, 420, 120, 360, 180, 300, 240};  // Q1 120 s, Q3 360 s
        QTest::newRow("four ahead, two windows") << eight << 4 << 2 << 10 << QStringLiteral("4–15 分钟");
        QTest::newRow("first in line") << eight << 0 << 1 << 10 << QStringLiteral("0–6 分钟");
        QTest::newRow("one window") << eight << 4 << 1 << 10 << QStringLiteral("8–30 分钟");
        // Two services are too few, so the standard 8 minutes is used instead of their times.
        QTest::newRow("too few: standard time") << QVector<int>{30, 40} << 2 << 1 << 8 << QStringLiteral("12–30 分钟");
        QTest::newRow("no window serves it") << eight << 3 << 0 << 10 << QStringLiteral("暂无窗口受理");
        QVector<int> old(30, 6000);
        // The last twenty are twelve of 6000 s and the eight. The result 10–250 fits Q1 of 300 s
        // and Q3 of 6000 s: 4×5/2 = 10 and 5×100/2 = 250.
        old += eight;  // only the latest twenty count
        QTest::newRow("old services fall out") << old << 4 << 2 << 10 << QStringLiteral("10–250 分钟");
    }
    void estimate()
    {
        QFETCH(QVector<int>, seconds);
        QFETCH(int, before);
        QFETCH(int, windows);
        QFETCH(int, standard);
        QFETCH(QString, text);
        QCOMPARE(foundation::estimateWait(seconds, before, windows, standard).text(), text);
    }

    // The same estimate from the store's rows: finished A tickets give the service
    // times, the open windows that list A (1 and 3) divide the line.
    void estimateFromStoreRows()
    {
        DbFixture f;
        QVERIFY(f.exec(database::sqlText(QStringLiteral("Update WindowStatus_Config Set UserCode='000001' Where LocateID=%1 and WindowID in (1,3)"), kStore)).ok());
        const int durations[] = {480, 60, 420, 120, 360, 180, 300, 240};
        for (int i = 0; i < 8; ++i) {
            // Starts ten minutes apart from 08:00, each ending after its duration.
            const QTime start = QTime(8, 0).addSecs(i * 600);
            QVERIFY(f.exec(ticketRow(QStringLiteral("F%1").arg(i), QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0')),
                                     QStringLiteral("02"), QStringLiteral("1"), QStringLiteral("07:00:00"), start.toString(),
                                     start.addSecs(durations[i]).toString()))
                        .ok());
        }
        // A moved ticket's time is no service time.
        QVERIFY(f.exec(ticketRow(QStringLiteral("M"), QStringLiteral("020"), QStringLiteral("02"), QStringLiteral("1"),
                                 QStringLiteral("07:00:00"), QStringLiteral("09:00:00"), QStringLiteral("11:00:00"))).ok());
        // Inserted as an ordinary finished ticket, then marked moved; its two hours must stay out
        // of the estimate.
        QVERIFY(f.exec(QStringLiteral("Update Queue Set IsMove=1 Where ID='M'")).ok());
        // Five waiting tickets numbered 100 to 104, arriving one minute apart from 09:30.
        for (int i = 0; i < 5; ++i)
            QVERIFY(f.exec(ticketRow(QStringLiteral("W%1").arg(i), QStringLiteral("1%1").arg(i, 2, 10, QLatin1Char('0')),
                                     QStringLiteral("00"), QString(), QStringLiteral("09:3%1:00").arg(i), QString(), QString()))
                        .ok());
        StoreState s;
        QString error;
        QVERIFY2(readStore(*f.db, kStore, &s, &error), qPrintable(error));
        // W4 arrived last, so four wait before it. It shows as A104, the letter followed by its
        // QueueNum.
        const QJsonObject t = s.ticket(QStringLiteral("W4"));
        QCOMPARE(t.value(QStringLiteral("ticket")).toString(), QStringLiteral("A104"));
        QCOMPARE(t.value(QStringLiteral("before")).toInt(), 4);
        QCOMPARE(t.value(QStringLiteral("estimate")).toString(), QStringLiteral("4–15 分钟"));
        // An unknown id gives an empty object.
        QVERIFY(s.ticket(QStringLiteral("nope")).isEmpty());
    }

    // Only the token of the ticket opens its page; everything else is the same 404.
    void ticketToken_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("token");  // "*": the ticket's own
        QTest::addColumn<int>("expected");
        QTest::newRow("own token") << QStringLiteral("T1") << QStringLiteral("*") << 200;
        QTest::newRow("no token") << QStringLiteral("T1") << QString() << 404;
        QTest::newRow("another ticket's token") << QStringLiteral("T1") << QStringLiteral("T2") << 404;
        QTest::newRow("tampered") << QStringLiteral("T1") << QStringLiteral("~") << 404;
        QTest::newRow("unknown ticket, its own token") << QStringLiteral("T9") << QStringLiteral("*") << 404;
        // The ID is percent-encoded in the URL. The quote must match no ticket and so gets the
        // same 404.
        QTest::newRow("quote in the ID") << QStringLiteral("T1'--") << QStringLiteral("*") << 404;
    }
    void ticketToken()
    {
        QFETCH(QString, id);
        QFETCH(QString, token);
        QFETCH(int, expected);
        Served w;
        DbFixture &f = w.f;
        WebServer &server = w.server;
        QVERIFY(f.exec(ticketRow(QStringLiteral("T1"), QStringLiteral("001"), QStringLiteral("00"), QString(),
                                 QStringLiteral("09:00:00"), QString(), QString())).ok());
        QVERIFY2(w.listen(), qPrintable(w.error));
        QString e2;
        // Loaded after listen(). The server must accept tokens made from this same stored secret.
        const TicketToken tokens(loadSecret(*f.db, false, &e2));
        QVERIFY(tokens.usable());
        QString t = token;
        if (token == QLatin1String("*"))
            t = tokens.tokenFor(id);
        else if (token == QLatin1String("T2"))
            t = tokens.tokenFor(token);
        else if (token == QLatin1String("~")) {
            t = tokens.tokenFor(id);
            // Swapping A and B at index 3 of a valid token makes it invalid.
            t[3] = t[3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        }
        const QString path = QStringLiteral("/ticket/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral("?t=") + t;
        const QByteArray page = getPath(server.port(), path);
        QCOMPARE(status(page), expected);
        // The ticket's event stream applies the same token check as its page.
        const QByteArray events = getPath(server.port(), QStringLiteral("/ticket/%1/events?t=%2").arg(QString::fromLatin1(QUrl::toPercentEncoding(id)), t));
        if (expected == 404) {
            QCOMPARE(status(events), 404);
            // Every refusal has the same body, so a wrong token and an unknown ticket cannot be
            // told apart.
            QVERIFY(page.endsWith("\r\n\r\nnot found\n"));
        }
    }

    // A board stream gets the state at once and, without asking again, the next call.
    void streamDeliversCall()
    {
        WebConfig config;
        // A short interval lets the next event arrive well within the 5 s waits.
        config.intervalMs = 50;
        Served w(config);
        DbFixture &f = w.f;
        QVERIFY2(w.listen(), qPrintable(w.error));
        QTcpSocket s;
        w.openBoardStream(s);
        QByteArray stream;
        QTRY_VERIFY_WITH_TIMEOUT((stream += s.readAll()).contains("示范营业厅"), 5000);
        QVERIFY(stream.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream"));
        // The demo store has no A007 yet; it is inserted below while the stream stays open.
        QVERIFY(!stream.contains("A007"));
        // Status '01' at window 2, with a start time and no end.
        QVERIFY(f.exec(ticketRow(QStringLiteral("C1"), QStringLiteral("007"), QStringLiteral("01"), QStringLiteral("2"),
                                 QStringLiteral("09:00:00"), QStringLiteral("09:30:00"), QString())).ok());
        QTRY_VERIFY_WITH_TIMEOUT((stream += s.readAll()).contains("A007"), 5000);
        // Parses the last data: line as the board JSON; its first call must be at window 2.
        const QByteArray last = stream.mid(stream.lastIndexOf("data: ") + 6).trimmed();
        const QJsonObject board = QJsonDocument::fromJson(last).object();
        QCOMPARE(board.value(QStringLiteral("calls")).toArray().first().toObject().value(QStringLiteral("window")).toString(), QStringLiteral("2"));

        // Once nobody watches, nothing is read; the next screen's first event is not old.
        s.abort();
        // Gives the server 300 ms to see the client gone before C2 is inserted with nobody
        // watching.
        QTest::qWait(300);
        QVERIFY(f.exec(ticketRow(QStringLiteral("C2"), QStringLiteral("008"), QStringLiteral("01"), QStringLiteral("1"),
                                 QStringLiteral("09:01:00"), QStringLiteral("09:31:00"), QString())).ok());
        QTcpSocket again;
        w.openBoardStream(again);
        QByteArray second;
        // Waits for one complete event: a data line followed by a blank line.
        QTRY_VERIFY_WITH_TIMEOUT((second += again.readAll()).contains("\n\ndata: ") && second.endsWith("\n\n"), 5000);
        // The first data line already holds A008, so the new screen is not sent a state from
        // before C2.
        QVERIFY(second.mid(second.indexOf("data: ")).split('\n').first().contains("A008"));
    }

    // Read-only, unknown things not found, page loads limited per client address (the
    // proxy's forwarded address counts, not the proxy's).
    void refusals()
    {
        WebConfig config;
        // Two page loads per minute for each client address.
        config.pagesPerMinute = 2;
        Served w(config);
        QVERIFY2(w.listen(), qPrintable(w.error));
        const quint16 port = w.server.port();
        // A POST is refused with 405.
        QCOMPARE(status(get(port, "POST /board/000001 HTTP/1.1\r\nContent-Length: 0\r\n\r\n")), 405);
        QCOMPARE(status(getPath(port, QStringLiteral("/board/999999"))), 404);
        // A quote in the store ID gives the same 404 as an unknown store.
        QCOMPARE(status(getPath(port, QStringLiteral("/board/000001'%20or%20'1'='1"))), 404);
        QCOMPARE(status(getPath(port, QStringLiteral("/secret"))), 404);
        QCOMPARE(status(getPath(port, QStringLiteral("/board/000001"))), 429);  // the two 404s used up 127.0.0.1's loads
        const QByteArray fromA = "GET /board/000001 HTTP/1.1\r\nX-Forwarded-For: 10.0.0.1\r\n\r\n";
        // A forwarded address has its own allowance: two loads, then 429.
        QCOMPARE(status(get(port, fromA)), 200);
        QCOMPARE(status(get(port, fromA)), 200);
        QCOMPARE(status(get(port, fromA)), 429);
        // A client cannot name another address in front of its own.
        QCOMPARE(status(get(port, "GET /board/000001 HTTP/1.1\r\nX-Forwarded-For: 9.9.9.9, 10.0.0.1\r\n\r\n")), 429);
        QCOMPARE(status(get(port, "GET /board/000001 HTTP/1.1\r\nX-Forwarded-For: 10.0.0.2\r\n\r\n")), 200);
        // None of the requests wrote to the database: Queue stays empty.
        QCOMPARE(w.f.scalar(QStringLiteral("Select count(*) from Queue")), QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TestWeb)
#include "tst_web.moc"
