/*
 * Builds a StoreState for one store from five statements: the store's name, its windows, their
 * call flags, its businesses and its Queue rows. It then turns that state into the JSON the board
 * and ticket pages show. readStore fills a local StoreState and moves it into *state only after
 * every statement succeeds, so a failure leaves the caller's state untouched. index() must run
 * after tickets is filled, because ticket() reads byId and waitingBefore. board() works out the
 * window states anew on each call.
 */
#include "storestate.h"

#include "database/engine.h"
#include "database/queuecodes.h"
#include "database/sqlquote.h"

#include <QJsonArray>
#include <algorithm>

namespace web {

namespace cf = database::callflag;
namespace ts = database::ticketstatus;

namespace {

// Window numbers are digits in one table and text in another: compare them as numbers.
QString windowKey(const QString &text)
{
    // Example: " 07" and "7" both give "7"; a non-numeric " A1 " becomes "A1".
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? QString::number(n) : text.trimmed();
}

// True on failure, after copying the statement's error, so each step reads if (failed(...)) return
// false.
bool failed(const database::Result &r, QString *error)
{
    if (r.ok())
        return false;
    *error = r.error;
    return true;
}

// Open only when AllowUsed is not "0", the status is not the closed code and a user code is set,
// each compared after trimming.
bool windowOpen(const WindowRow &w)
{
    return w.allowUsed.trimmed() != QLatin1String("0") && w.status.trimmed() != database::windowstatus::Closed
           && !w.clerk.trimmed().isEmpty();
}

} // namespace

bool readStore(database::Engine &db, const QString &store, StoreState *state, QString *error)
{
    StoreState s;
    s.store = store;
    database::Result r =
        db.execute(database::sqlText(QStringLiteral("Select LocateNM from Locate Where LocateID=%1"), store));
    if (failed(r, error))
        return false;
    // An empty result means the store ID is unknown; this is the only failure here that has no
    // database error.
    if (r.rows.isEmpty()) {
        *error = QStringLiteral("no store %1").arg(store);
        return false;
    }
    s.name = r.scalarText();

    r = db.execute(database::sqlText(
        QStringLiteral("Select * from WindowStatus_Config Where LocateID=%1 Order by WindowID"), store));
    if (failed(r, error))
        return false;
    for (int i = 0; i < r.rows.size(); ++i) {
        WindowRow w;
        w.id = windowKey(r.text(i, QStringLiteral("WindowID")));
        w.clerk = r.text(i, QStringLiteral("UserCode"));
        w.status = r.text(i, QStringLiteral("Status"));
        w.allowUsed = r.text(i, QStringLiteral("AllowUsed"));
        // The ten columns ServiceType0 to ServiceType9 list the business IDs the window serves;
        // blank ones are skipped.
        for (int k = 0; k < 10; ++k) {
            const QString b = r.text(i, QStringLiteral("ServiceType%1").arg(k)).trimmed();
            if (!b.isEmpty())
                w.businesses << b;
        }
        s.windows << w;
    }
    r = db.execute(
        database::sqlText(QStringLiteral("Select WindowID,CallFlag from WindowFlag Where LocateID=%1"), store));
    if (failed(r, error))
        return false;
    // A flag row is matched to windows by normalized ID. A flag with no window is ignored, and
    // when IDs repeat, the last row wins.
    for (int i = 0; i < r.rows.size(); ++i) {
        const QString id = windowKey(r.text(i, QStringLiteral("WindowID")));
        for (WindowRow &w : s.windows) {
            if (w.id == id)
                w.callFlag = r.text(i, QStringLiteral("CallFlag")).trimmed();
        }
    }

    r = db.execute(database::sqlText(
        QStringLiteral("Select ServiceTypeID,ServiceType,servicedescription,DOTime from VPellow Where LocateID=%1"),
        store));
    if (failed(r, error))
        return false;
    for (int i = 0; i < r.rows.size(); ++i) {
        Business b;
        b.letter = r.text(i, QStringLiteral("ServiceType"));
        b.name = r.text(i, QStringLiteral("servicedescription"));
        b.standardMinutes = r.value(i, QStringLiteral("DOTime")).toInt();
        const QString id = r.text(i, QStringLiteral("ServiceTypeID")).trimmed();
        // Counts the open windows that list this business: three windows list it and one is closed
        // gives 2.
        for (const WindowRow &w : std::as_const(s.windows))
            b.windowsServing += windowOpen(w) && w.businesses.contains(id) ? 1 : 0;
        // Keyed by the trimmed ServiceTypeID; a repeated ID replaces the earlier business.
        s.businesses.insert(id, b);
    }

    r = db.execute(database::sqlText(
        QStringLiteral("Select ID,ServiceTypeID,QueueNum,Status,WindowID,InDateTime,StartDateTime,EndDateTime,IsMove "
                       "from Queue Where LocateID=%1 Order by InDateTime,ID"),
        store));
    if (failed(r, error))
        return false;
    s.tickets.reserve(r.rows.size());
    QVector<const TicketRow *> finished;
    // Rows come ordered by InDateTime, then ID; waitingBefore counts along this order.
    for (int i = 0; i < r.rows.size(); ++i) {
        TicketRow t;
        t.id = r.text(i, QStringLiteral("ID")).trimmed();
        t.businessId = r.text(i, QStringLiteral("ServiceTypeID")).trimmed();
        t.number = r.text(i, QStringLiteral("QueueNum")).trimmed();
        t.status = r.text(i, QStringLiteral("Status")).trimmed();
        t.window = windowKey(r.text(i, QStringLiteral("WindowID")));
        t.in = r.value(i, QStringLiteral("InDateTime")).toDateTime();
        t.start = r.value(i, QStringLiteral("StartDateTime")).toDateTime();
        t.end = r.value(i, QStringLiteral("EndDateTime")).toDateTime();
        t.moved = r.value(i, QStringLiteral("IsMove")).toInt() != 0;
        s.tickets << t;
    }
    // Pointers are taken after the last append, so growth of tickets cannot move them. Only
    // finished, unmoved tickets with both times supply durations, sorted by end so recentSeconds
    // runs oldest first.
    for (const TicketRow &t : std::as_const(s.tickets)) {
        if (t.status == ts::Finished && !t.moved && t.start.isValid() && t.end.isValid())
            finished << &t;
    }
    std::sort(finished.begin(), finished.end(), [](const TicketRow *a, const TicketRow *b) { return a->end < b->end; });
    for (const TicketRow *t : std::as_const(finished)) {
        auto it = s.businesses.find(t->businessId);
        if (it != s.businesses.end())
            it->recentSeconds << int(t->start.secsTo(t->end));
    }
    // Indexed before the move, so the published state is ready for ticket().
    s.index();
    *state = std::move(s);
    return true;
}

QString storeOfTicket(database::Engine &db, const QString &ticketId, QString *error)
{
    const database::Result r =
        db.execute(database::sqlText(QStringLiteral("Select LocateID from Queue Where ID=%1"), ticketId));
    // A failed statement gives an empty store with *error set.
    if (failed(r, error))
        return {};
    return r.scalarText().trimmed();
}

QJsonObject StoreState::board(int lastCalls) const
{
    // Called tickets have a start time and a window. They are sorted newest start first, and ties
    // put the larger ID first.
    QVector<const TicketRow *> called;
    for (const TicketRow &t : tickets) {
        if (t.start.isValid() && !t.window.isEmpty())
            called << &t;
    }
    std::sort(called.begin(), called.end(), [](const TicketRow *a, const TicketRow *b) {
        return a->start != b->start ? a->start > b->start : a->id > b->id;
    });
    // Business letter followed by the number: letter A and number 012 give A012. An unknown
    // business adds no letter.
    const auto label = [this](const TicketRow &t) { return businesses.value(t.businessId).letter + t.number; };
    QJsonArray calls;
    for (int i = 0; i < std::min(lastCalls, int(called.size())); ++i) {
        const TicketRow &t = *called.at(i);
        calls.append(QJsonObject{{QStringLiteral("id"), t.id},
                                 {QStringLiteral("ticket"), label(t)},
                                 {QStringLiteral("window"), t.window},
                                 {QStringLiteral("at"), t.start.toString(QStringLiteral("HH:mm:ss"))}});
    }
    QJsonArray windowList;
    for (const WindowRow &w : windows) {
        QString state = QStringLiteral("closed"), ticket;
        if (windowOpen(w)) {
            // Walks the calls newest first: last is the window's latest call, and serving is the
            // newest ticket still in service. The scan stops at that ticket.
            const TicketRow *serving = nullptr, *last = nullptr;
            for (const TicketRow *t : std::as_const(called)) {
                if (t->window != w.id)
                    continue;
                if (!last)
                    last = t;
                if (t->status == ts::Serving) {
                    serving = t;
                    break;
                }
            }
            if (serving) {
                state = QStringLiteral("serving");
                ticket = label(*serving);
            } else if (w.callFlag == cf::Pause || (last && last->status == ts::Finished && !last->moved)) {
                // The controller answers a pause at once and finishes the ticket; a
                // window without a ticket after having served is paused.
                state = QStringLiteral("paused");
            } else {
                // Open, not serving and not paused, which includes a window that has called no
                // one.
                state = QStringLiteral("idle");
            }
        }
        windowList.append(QJsonObject{
            {QStringLiteral("id"), w.id}, {QStringLiteral("state"), state}, {QStringLiteral("ticket"), ticket}});
    }
    return QJsonObject{
        {QStringLiteral("store"), name}, {QStringLiteral("calls"), calls}, {QStringLiteral("windows"), windowList}};
}

// For each ticket in order, counts the earlier tickets of its business still waiting. For business
// A's tickets waiting, finished, waiting, this gives 0, 1, 1. A repeated ID keeps its last index
// in byId.
void StoreState::index()
{
    byId.clear();
    byId.reserve(tickets.size());
    waitingBefore.resize(tickets.size());
    QHash<QString, int> waiting;
    for (int i = 0; i < tickets.size(); ++i) {
        const TicketRow &t = tickets.at(i);
        byId.insert(t.id, i);
        int &n = waiting[t.businessId];
        waitingBefore[i] = n;
        if (t.status == ts::Waiting)
            ++n;
    }
}

QJsonObject StoreState::ticket(const QString &id) const
{
    const auto found = byId.constFind(id);
    if (found == byId.cend())
        return {};
    const TicketRow *it = &tickets.at(found.value());
    // An unknown business gives a default Business: empty letter and name, ten standard minutes,
    // no history and no windows.
    const Business b = businesses.value(it->businessId);
    QJsonObject o{{QStringLiteral("store"), name},
                  {QStringLiteral("ticket"), b.letter + it->number},
                  {QStringLiteral("business"), b.name}};
    // Only a waiting ticket gets a count ahead and an estimate. Any other status shows as called
    // while serving and as done otherwise, with its window.
    if (it->status == ts::Waiting) {
        const int before = waitingBefore.at(found.value());
        const foundation::WaitEstimate e =
            foundation::estimateWait(b.recentSeconds, before, b.windowsServing, b.standardMinutes);
        o.insert(QStringLiteral("state"), QStringLiteral("waiting"));
        o.insert(QStringLiteral("before"), before);
        o.insert(QStringLiteral("estimate"), e.text());
    } else {
        o.insert(QStringLiteral("state"),
                 it->status == ts::Serving ? QStringLiteral("called") : QStringLiteral("done"));
        o.insert(QStringLiteral("window"), it->window);
    }
    return o;
}

} // namespace web
