// The hall in a browser under load: N board screens and M ticket pages open on one store
// of a real queue-server (--web) while the hall calls tickets at a steady rate. Reports
// how late the boards learn of a call (p50/p99), the server's memory, and how long the
// calls themselves take with and without the watchers.
//   bench_board [--boards N] [--tickets M] [--seconds S] [--rate CALLS_PER_SECOND]
#include "demofolder.h"
#include "procstatus.h"
#include "serverstart.h"

#include "database/sqlquote.h"
#include "server/web/tickettoken.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Takes the samples by value so sorting leaves the caller's vector alone, then returns the element
// at index floor(p·n), clamped to the last one. With 10 samples, p=0.5 picks index 5, p=0.99 picks
// index 9 and p=1.0 gives the maximum. It returns 0 when there are no samples.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Zero-padded to six digits, so ticketId(42) is "B000042". The same ids are used to insert
// tickets, call them and build the ticket-page paths, so all three stay in step.
QString ticketId(int i) { return QStringLiteral("B%1").arg(i, 6, 10, QLatin1Char('0')); }

// The hall: the next waiting ticket goes to the next window, the window's previous one
// ends; one transaction, as the controller's call routine does. Milliseconds it took.
struct Hall {
    // Borrowed reference; the engine is owned by main.
    database::Engine &db;
    // Index of the next ticket to call, raised once per call, so tickets are called in insertion
    // order from B000000 upward.
    int next = 0;
    double call(QHash<QString, qint64> *sentAt, const QElapsedTimer &clock)
    {
        // Windows cycle 1, 2, 3: next=0 goes to window 1, next=4 to window 2.
        const QString window = QString::number(1 + next % 3);
        const QString id = ticketId(next++);
        QElapsedTimer t;
        t.start();
        // The first update moves the window's Status '01' row to '02', the second gives the new
        // ticket Status '01' at that window. Both run inside one transaction that is committed
        // together.
        db.begin(true, QStringLiteral("000001"));
        db.execute(database::sqlText(
            QStringLiteral("Update Queue Set Status='02',EndDateTime=GetDate() Where LocateID='000001' "
                           "and Status='01' and WindowID=%1"),
            window));
        db.execute(database::sqlText(
            QStringLiteral("Update Queue Set Status='01',StartDateTime=GetDate(),WindowID=%1 Where ID=%2"), window,
            id));
        db.commit();
        // Only the two statements and the commit are timed, not the bookkeeping below.
        const double ms = t.nsecsElapsed() / 1e6;
        // The send time is taken after the commit, on the shared clock, and board latency is
        // measured from it. The baseline run passes null, so its calls are never matched by a
        // board.
        if (sentAt)
            sentAt->insert(id, clock.elapsed());
        return ms;
    }
};

// One open event stream, either a board screen or a ticket page. buffer holds bytes that do not
// yet end in a blank line, and events counts every block that carried a data line.
struct Watcher {
    QTcpSocket *socket;
    QByteArray buffer;
    bool board;
    int events = 0;
    QSet<QString> seen; // calls this board has shown
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int boards = 1000, tickets = 10000, seconds = 20;
    double rate = 10;
    const QStringList args = app.arguments();
    // Arguments are read as flag/value pairs. An unknown flag is skipped together with its value,
    // a trailing flag with no value is ignored, and a value that fails to convert becomes 0.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--boards"))
            boards = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--tickets"))
            tickets = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rate"))
            rate = args[i + 1].toDouble();
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    auto db = makeDemoFolder(folder);
    db->execute(QStringLiteral("Update WindowStatus_Config Set UserCode='000001' Where LocateID='000001'"));
    // With the defaults this is 10000 + 10·20·3 + 100 = 10700 tickets. Calls take them from the
    // front, and ticket pages watch the back.
    const int waiting = tickets + int(rate * seconds * 3) + 100; // never runs dry
    // All inserts share one transaction.
    db->begin(true);
    for (int i = 0; i < waiting; ++i)
        db->execute(database::sqlText(
            QStringLiteral(
                "Insert Into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID,IsMove,Mobile,Levels) "
                "Values (%1,'000002',%2,'00',GetDate(),'000001',0,'','')"),
            ticketId(i), QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'))));
    db->commit();
    QElapsedTimer clock;
    clock.start();
    Hall hall{*db};

    // The calls alone, nobody watching.
    std::vector<double> alone;
    // Baseline of five seconds' worth of calls before the server exists: with the defaults, 50
    // calls spaced 100 ms apart. These calls use up tickets from the front of the line.
    for (int i = 0; i < int(rate * 5); ++i) {
        alone.push_back(hall.call(nullptr, clock));
        QThread::msleep(ulong(1000 / rate));
    }

    QProcess server;
    ServerPorts ports;
    QString log;
    // Port 0 lets the system pick free ports for the listener and the web endpoint; the chosen
    // ones come back in ports.
    if (!startQueueServer(server,
                          {QStringLiteral("--database"), folder, QStringLiteral("--listen"),
                           QStringLiteral("127.0.0.1:0"), QStringLiteral("--http"), QStringLiteral("off"),
                           QStringLiteral("--web"), QStringLiteral("127.0.0.1:0")},
                          ports, log)) {
        // Kills the half-started process before qFatal aborts.
        server.kill();
        server.waitForFinished(5000);
        qFatal("queue-server --web did not start: %s", qPrintable(log));
    }
    const quint16 port = ports.web;
    // Server memory before any stream is open.
    const long rssIdle = rssKb(server.processId());
    QString error;
    // Tokens for the ticket pages are derived from the secret loaded from the same database the
    // server uses.
    const web::TicketToken tokens(web::loadSecret(*db, false, &error));

    std::vector<std::unique_ptr<Watcher>> watchers;
    QHash<QString, qint64> sentAt;
    std::vector<double> latency;
    // The first `boards` watchers are board screens, the rest are ticket pages.
    for (int i = 0; i < boards + tickets; ++i) {
        auto w = std::make_unique<Watcher>();
        w->board = i < boards;
        // The socket is parented to app, so the application deletes it, not the Watcher.
        w->socket = new QTcpSocket(&app);
        // The Watcher lives on the heap behind a unique_ptr, so this address stays valid while the
        // vector grows.
        Watcher *raw = w.get();
        QObject::connect(w->socket, &QTcpSocket::readyRead, [raw, &sentAt, &latency, &clock] {
            // Events end with a blank line "\n\n". An incomplete tail stays in buffer until the
            // next readyRead. The response header ends in "\r\n\r\n", which contains no "\n\n", so
            // it stays stuck to the first event; that is why the data line is searched for rather
            // than expected at the start.
            raw->buffer += raw->socket->readAll();
            int end;
            while ((end = raw->buffer.indexOf("\n\n")) >= 0) {
                const QByteArray event = raw->buffer.left(end);
                raw->buffer.remove(0, end + 2);
                // Blocks with no data line are not counted.
                const int data = event.indexOf("data: ");
                if (data < 0)
                    continue;
                // Every data event counts toward events, for boards and ticket pages alike; only
                // boards go on to parse calls.
                ++raw->events;
                if (!raw->board)
                    continue;
                // The rest of the block after "data: " is parsed as JSON. If parsing fails, the
                // array is empty and the event adds no latency.
                const QJsonArray calls =
                    QJsonDocument::fromJson(event.mid(data + 6)).object().value(QStringLiteral("calls")).toArray();
                // Every call the board shows for the first time, however many one round brought.
                for (const QJsonValue &c : calls) {
                    const QString id = c.toObject().value(QStringLiteral("id")).toString();
                    const auto it = sentAt.constFind(id);
                    // Only ids the hall sent while the streams were open are in sentAt. The seen
                    // set keeps one board from counting a call again when later rounds still list
                    // it.
                    if (it != sentAt.cend() && !raw->seen.contains(id)) {
                        raw->seen.insert(id);
                        // Latency in milliseconds: a call sent at 12000 and shown at 12035 counts
                        // as 35.
                        latency.push_back(double(clock.elapsed() - it.value()));
                    }
                }
            }
        });
        // Ticket pages take ids from the end, so the first page watches waiting-1, the next
        // waiting-2, and so on. With the defaults this runs down from B010699, far from the front
        // where calls take tickets.
        const QString path = w->board ? QStringLiteral("/board/000001/events")
                                      : QStringLiteral("/ticket/%1/events?t=%2")
                                            .arg(ticketId(waiting - 1 - (i - boards)),
                                                 tokens.tokenFor(ticketId(waiting - 1 - (i - boards))));
        w->socket->connectToHost(QStringLiteral("127.0.0.1"), port);
        w->socket->write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: bench\r\n\r\n");
        watchers.push_back(std::move(w));
        // Every 200 sockets, the event loop gets up to 50 ms to connect sockets and drain early
        // streams, so the 11000 default connections do not pile up all at once.
        if (i % 200 == 199)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QElapsedTimer settle;
    settle.start();
    const auto allHaveOne = [&] {
        return std::all_of(watchers.begin(), watchers.end(), [](const auto &w) { return w->events > 0; });
    };
    // Waits until every stream has delivered at least one event, giving up after 60 s.
    while (!allHaveOne() && settle.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const long openedMs = settle.elapsed();
    // Counted separately because the wait can time out while some streams are still silent.
    const int connected =
        int(std::count_if(watchers.begin(), watchers.end(), [](const auto &w) { return w->events > 0; }));
    const long rssOpen = rssKb(server.processId());

    std::vector<double> watched;
    long rssPeak = rssOpen;
    QTimer caller;
    // The interval is truncated to whole milliseconds: rate 10 gives 100, rate 3 gives 333.
    caller.setInterval(int(1000 / rate));
    QObject::connect(&caller, &QTimer::timeout, [&] {
        watched.push_back(hall.call(&sentAt, clock));
        // Memory is sampled once per call, so the peak is only the largest of those samples.
        rssPeak = std::max(rssPeak, rssKb(server.processId()));
    });
    caller.start();
    // Calls stop after S seconds. The two extra seconds before quitting let the boards receive the
    // last calls.
    QTimer::singleShot(seconds * 1000, &app, [&] { caller.stop(); });
    QTimer::singleShot(seconds * 1000 + 2000, &app, &QCoreApplication::quit);
    app.exec();
    long ticketEvents = 0;
    for (const auto &w : watchers)
        ticketEvents += w->board ? 0 : w->events;
    stopProcess(server);

    printf("board streams %d, ticket streams %d (%d of %d had their first event after %ld ms)\n", boards, tickets,
           connected, boards + tickets, openedMs);
    // latency.size() counts each board's first sighting of each call, so it can reach calls ×
    // boards, for example 200 × 1000 = 200000.
    printf("calls %zu at %.0f/s; board updates seen %zu: latency p50 %.0f ms, p99 %.0f ms, max %.0f ms\n",
           watched.size(), rate, latency.size(), percentile(latency, 0.5), percentile(latency, 0.99),
           percentile(latency, 1.0));
    printf("ticket page events %ld\n", ticketEvents);
    printf("queue-server RSS: idle %ld kB, all streams open %ld kB, peak while calling %ld kB\n", rssIdle, rssOpen,
           rssPeak);
    printf("a call's statements: alone p50 %.2f ms p99 %.2f ms; watched p50 %.2f ms p99 %.2f ms\n",
           percentile(alone, 0.5), percentile(alone, 0.99), percentile(watched, 0.5), percentile(watched, 0.99));
    return 0;
}
