/*
 * Drives one or more queueing halls through the real kiosk, call-terminal and controller classes
 * against a single gateway, with random timers playing the customers and the clerks. prepare()
 * must run before start(). It may insert stores into the database, writes the kiosks' button file,
 * then builds a Store per hall with its kiosk, an optional controller and one logged-in Desk per
 * staffed window. start() launches arrival timers that tap the kiosk, and each terminal's changed
 * signal feeds deskChanged, which schedules clicks, times services and records latencies. A 5 s
 * progress timer closes every terminal once the queue is drained and emits finished; summary()
 * then reports and checks the database.
 */
#include "sim.h"

#include "controller/controllerhall.h"
#include "controller/voice.h"
#include "terminal/terminallogin.h"

#include "foundation/changewatcher.h"
#include "foundation/inifile.h"

#include "database/queuecodes.h"
#include "database/sqlquote.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace sim {

using database::SqlFragment;
using database::sqlText;

// Every text shown is kept in messages, so arrive() can detect a failed tap by the list growing. A
// prefix match picks the answer; any other text gets No for a yes/no box and Ok otherwise.
int AutoDialogs::messageBox(const QString &text, const QString &, int flags)
{
    messages << text;
    // Yes here only when autoCall is set; without it this prompt falls through to the final rule.
    if (autoCall && text.startsWith(QStringLiteral("现在没有等候的排队号码")))
        return foundation::IdYes;
    if (text.startsWith(QStringLiteral("系统服务器关闭")) || text.startsWith(QStringLiteral("你真的退出系统")))
        return foundation::IdYes; // wait for the controller; leave at the end of the day
    // The low four bits of flags select the button set; only when they equal MbYesNo does the
    // answer become IdNo.
    return (flags & 0xF) == foundation::MbYesNo ? foundation::IdNo : foundation::IdOk;
}

namespace {

// Ticket printer used when the caller passes none: both print calls do nothing and return an empty
// string.
struct NoPaper : kiosk::TicketPrinter {
    QString printFixedPage(const kiosk::TicketData &) override { return {}; }
    QString printTemplate(const kiosk::TicketData &, const QString &) override { return {}; }
};

// Takes v by value because it sorts its own copy, so the caller's samples keep the order that
// summary() relies on when pairing m_callLatency with m_callAt. Nearest rank without
// interpolation: the index is floor(p·n), clamped to n−1.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Example: p = 0.5 over 4 values picks index 2, the third smallest; p = 0.99 over 10 values
    // gives floor(9.9) = 9, the largest, and the clamp keeps p = 1.0 from reading past the end.
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

// What the controller shows and says, written into the road.
struct RoadScreens : controller::Screens, controller::Announcer {
    // Set by openStore to Simulation::road, so every line honours the quiet option.
    std::function<void(const QString &)> road;
    QString store;
    // Kept from configure() and passed on to announcementClips for each call.
    int soundMode = 0;
    // Only its count is printed, as the ×N on each voice line; configure appends, so a second call
    // adds to the list.
    QStringList languages;
    // Only modes 1 and 3 produce a line; every other mode is ignored.
    void UpdateScreens(int mode, const QString &, const QString &, const controller::TCorvin &call) override
    {
        if (mode == 1 || mode == 3)
            road(QStringLiteral("%1 LED window %2: 办理%3%4号")
                     .arg(store, call.WindowID, call.ServiceType, call.QueueNum));
    }
    void configure(const foundation::RecordSet &lang, int mode) override
    {
        soundMode = mode;
        for (int i = 0; i < lang.rowCount(); ++i)
            languages << lang.text(i, QStringLiteral("lang_code"));
    }
    void announce(const QString &letter, const QString &number, const QString &window) override
    {
        QStringList clips;
        for (const QString &c :
             controller::announcementClips(QString(), letter, number, window, QStringLiteral("1000"), soundMode))
            clips << c.chopped(4);
        road(QStringLiteral("%1 voice ×%2: prompt %3")
                 .arg(store)
                 .arg(languages.size())
                 .arg(clips.join(QLatin1Char(' '))));
    }
    // resetIdle, playListEmpty and idleStep do no work: nothing is played, and the play list
    // always reads as empty.
    void resetIdle() override {}
    bool playListEmpty() const override { return true; }
    void idleStep() override {}
};

// One staffed window: the clerk's logged-in terminal plus the timing state deskChanged needs to
// drive it.
struct Simulation::Desk {
    // Back pointer to the owning Store; it stays valid because Stores and Desks live on the heap
    // for the Simulation's lifetime.
    Store *store = nullptr;
    terminal::TCallnfo info;
    foundation::LoginValues login;
    // Heap-allocated so the address captured by signal connections stays stable.
    std::unique_ptr<terminal::CallTerminal> t;
    // Single-shot timer shared by two jobs, the delayed next click and the end of a service; each
    // use disconnects the previous handler first.
    QTimer later;
    // -1 means no click pending and -2 that the terminal is calling automatically; otherwise it
    // holds the elapsed ms of the click whose call latency is being measured.
    qint64 clickAt = -1;
    qint64 autoSince = -1; // when the clerk began waiting for a ticket to come
    // QueueID of the ticket being served, so a repeated changed signal for the same ticket does
    // not start a second service.
    QString serving;
    qint64 servingSince = 0;
    // Sum of service durations, divided by the run's total time for the utilisation lines.
    double busyMs = 0;
    // True from the moment a service starts until its timer fires; it blocks new calls meanwhile.
    bool serviceRunning = false;
};

struct Simulation::Store {
    QString id;
    kiosk::KioskSettings settings;
    kiosk::KioskLayout layout;
    // Used by the kiosk when no printer was passed to the constructor.
    NoPaper printer;
    std::unique_ptr<kiosk::KioskCore> kiosk;
    controller::ControllerSettings controllerSettings;
    RoadScreens screens;
    std::unique_ptr<controller::ControllerHall> controller;
    // Drives the controller's main timer every 400 ms once start() runs.
    QTimer tick;
    std::vector<std::unique_ptr<Desk>> desks;
    std::vector<QTimer *> arrivals;
    // Keyed by the number the kiosk prompt showed (LBNum); deskChanged looks it up as
    // CallType+CallNumber, so the two must spell the same string.
    QHash<QString, qint64> issuedAt; // ticket number → ms
};

Simulation::Simulation(foundation::Gateway &gateway, Options options, QTextStream &out, kiosk::TicketPrinter *printer)
    : m_gateway(gateway), m_options(options), m_printer(printer), m_out(out), m_random(options.seed)
{
    // One dialogs object answers for every kiosk and terminal, so the autoCall choice is applied
    // once here.
    m_dialogs.autoCall = options.autoCall;
}

Simulation::~Simulation() = default;

// Each line is prefixed with the wall-clock time as HH:mm:ss.zzz and flushed at once, so it shows
// while the event loop runs.
void Simulation::road(const QString &line)
{
    if (m_options.quiet)
        return;
    m_out << QStringLiteral("%1  %2\n").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), line);
    m_out.flush();
}

// Inverse-transform sampling: generateDouble is in [0, 1), so 1 − u is in (0, 1] and the log stays
// finite. Example: mean 20000 ms and u = 0.5 give 20000·ln 2 ≈ 13863 ms.
double Simulation::exponential(double mean) { return -mean * std::log(1.0 - m_random.generateDouble()); }

// Adds the change watcher's calls to the gateway's remote calls; with no watcher only the gateway
// counts.
quint64 Simulation::serverCalls()
{
    const foundation::ChangeWatcher *w = m_gateway.dataModule().changeWatcher();
    return m_gateway.remoteCalls() + quint64(w ? w->calls() : 0);
}

// Returns an empty string on success, otherwise the first error, after which nothing further is
// created or opened.
QString Simulation::prepare()
{
    QStringList storeIds;
    // With stores = 0 nothing is created and only the demo store 000001 is opened.
    if (m_options.stores == 0) {
        storeIds << QStringLiteral("000001");
    } else {
        m_out << QStringLiteral("creating %1 stores of %2 windows …\n").arg(m_options.stores).arg(m_options.windows);
        m_out.flush();
        for (int s = m_options.firstStore; s < m_options.firstStore + m_options.stores; ++s) {
            // Zero-padded to four digits: firstStore 3 and stores 2 give S0003 and S0004, so
            // simulations with different firstStore values touch different stores.
            const QString id = QStringLiteral("S%1").arg(s, 4, 10, QLatin1Char('0'));
            storeIds << id;
            const QString error = createStore(id);
            if (!error.isEmpty())
                return error;
        }
    }
    {
        // Written before any store opens, since each kiosk is built with this directory's path.
        // For each button count n from 1 to 12, section Number<n> gets keys ID1…IDn set to 1…n.
        foundation::IniFile ini(m_kioskDir.filePath(QStringLiteral("PrintSys.ini")));
        for (int n = 1; n <= 12; ++n)
            for (int k = 1; k <= n; ++k)
                ini.writeInteger(QStringLiteral("Number%1").arg(n), QStringLiteral("ID%1").arg(k), k);
    }
    for (const QString &id : storeIds) {
        const QString error = openStore(id);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

// A store of three businesses (A, B, C, open all day) and its windows, each with a clerk
// and two of the businesses; a store already there (another simulation's) stays as it is.
QString Simulation::createStore(const QString &id)
{
    // Only the Locate row is checked; the other tables of an existing store are not examined.
    if (m_gateway.SqlHasRows(sqlText(QStringLiteral("select LocateID from Locate where LocateID=%1"), id)).value)
        return {};
    QStringList st{
        sqlText(QStringLiteral("Insert Into Locate(LocateID,LocateNM,Code) Values (%1,%2,%1)"), id,
                QStringLiteral("模拟营业厅") + id),
        sqlText(QStringLiteral(
                    "INSERT INTO lang_mode(lang_name,lang_code,lang_count,LocateID) values('女声普通话',0,1,%1)"),
                id),
        sqlText(QStringLiteral("INSERT INTO langout_mode(langout_name,langout_code,langout_flag,locateID) "
                               "values('逐位叫号',1,1,%1)"),
                id),
    };
    const char *times[][2] = {
        {"AMStartTime", "00:00:00"}, {"AMEndTime", "12:00:00"}, {"PMStartTime", "12:00:00"}, {"PMEndTime", "23:59:59"}};
    for (const auto &t : times)
        st << sqlText(QStringLiteral("INSERT INTO QueueSys(TheName,TheNumber,LocateID) values(%1,%2,%3)"),
                      QString::fromLatin1(t[0]), QString::fromLatin1(t[1]), id);
    // Business b gets the id 00000b: 000001 to 000003 for the letters A to C.
    const auto business = [](int b) { return QStringLiteral("00000%1").arg(b); };
    const QString letters = QStringLiteral("ABC");
    // Each business gets its letter as ServiceType and 99999 as both end numbers.
    for (int b = 0; b < 3; ++b)
        st << sqlText(QStringLiteral("Insert Into "
                                     "Pellow(ServiceTypeID,ServiceType,servicedescription,Identifier,LocateID,"
                                     "AMEndNum,PMEndNum) "
                                     "Values (%1,%2,%3,'',%4,99999,99999)"),
                      business(b + 1), QString(letters.at(b)), QStringLiteral("业务") + letters.at(b), id);
    // Window w serves businesses w%3+1 and (w+1)%3+1. Window 1 gets 000002 and 000003, window 2
    // gets 000003 and 000001, and window 3 gets 000001 and 000002, so with three or more windows
    // every business is served at two of them.
    for (int w = 1; w <= m_options.windows; ++w) {
        const QString window = QString::number(w);
        // The clerk code is the store id plus W and the two-digit window number, e.g. S0001W03;
        // seatClerks matches this suffix.
        const QString user = id + QStringLiteral("W%1").arg(w, 2, 10, QLatin1Char('0'));
        // WindowID is passed as a SqlFragment rather than as plain text, and the same value fills
        // LEDAddr.
        st << sqlText(QStringLiteral("Insert Into "
                                     "WindowStatus_Config(WindowID,LocateID,LEDAddr,First,ServiceType0,ServiceType1) "
                                     "Values (%1,%2,%1,'0',%3,%4)"),
                      SqlFragment{window}, id, business(w % 3 + 1), business((w + 1) % 3 + 1))
           << sqlText(QStringLiteral("insert into windowflag(windowid,callflag,LocateID)values(%1,%2,%3)"), window,
                      database::callflag::ControllerDown, id)
           << sqlText(QStringLiteral(
                          "Insert Into Pub_User(UserCode,Code,UserName,PASSSTR,LocateID) Values (%1,%1,%2,'1',%3)"),
                      user, QStringLiteral("柜员") + user, id);
    }
    // Statements run one by one in list order; the first failure stops the rest and reports the
    // gateway's last error.
    for (const QString &sql : st)
        if (!m_gateway.ExecSql(sql))
            return QStringLiteral("cannot create store %1: %2").arg(id, m_gateway.lastError());
    return {};
}

// The store's kiosk, controller (when the simulation runs them) and clerks.
QString Simulation::openStore(const QString &id)
{
    // Built on the heap and moved into m_stores only at the end, so the raw pointers taken below
    // stay valid. On an early return the Store, its timers and their connections are destroyed.
    auto s = std::make_unique<Store>();
    s->id = id;
    s->settings.LocateID = id;
    // The kiosk's first caption line is the store's name from Locate.
    s->layout.Line1Caption =
        m_gateway.SqlScalar(sqlText(QStringLiteral("select LocateNM from Locate where LocateID=%1"), id)).value;
    s->kiosk = std::make_unique<kiosk::KioskCore>(
        m_gateway, s->settings, s->layout, m_dialogs,
        m_printer ? *m_printer : static_cast<kiosk::TicketPrinter &>(s->printer), m_kioskDir.path() + QLatin1Char('/'));
    s->screens.store = id;
    // Captures this, so the Simulation must outlive the store's controller.
    s->screens.road = [this](const QString &l) { road(l); };
    if (m_options.controllers) {
        s->controllerSettings.LocateID = id;
        s->controller =
            std::make_unique<controller::ControllerHall>(m_gateway, s->controllerSettings, s->screens, s->screens);
        // On failure the controller's monitor lines are joined into the error.
        if (!s->controller->start())
            return QStringLiteral("the controller of %1 did not start: %2")
                .arg(id, s->controller->controller().monitor().join(QLatin1Char(' ')));
        // The timer is only configured here; start() starts it.
        s->tick.setInterval(400);
        Store *raw = s.get();
        // Stopping before the work and restarting after it makes the 400 ms count from the end of
        // each tick, so a slow tick is never followed at once by another.
        connect(&s->tick, &QTimer::timeout, this, [raw] {
            raw->tick.stop();
            raw->controller->controller().TimerMainTimer();
            raw->tick.start();
        });
    }
    // The kiosk: every business on its own slot.
    if (!s->kiosk->createService())
        return QStringLiteral("the kiosk of %1 did not start").arg(id);
    // Clerks are seated only after the kiosk's service exists; a failure returns before the store
    // joins m_stores.
    const QString error = seatClerks(*s);
    if (!error.isEmpty())
        return error;
    m_stores.push_back(std::move(s));
    return {};
}

// One clerk per staffed window, logged in at the terminal; in a created store the clerk
// of window w is the store's Ww. The store's windows and clerks are read apart: joined,
// every window's row went through the clerks of every store.
QString Simulation::seatClerks(Store &s)
{
    // Both lists are ordered, so clerks are paired with windows in the same way on every run.
    const foundation::Outcome<foundation::RecordSet> windows = m_gateway.OpenSql(
        sqlText(QStringLiteral("select WindowID from WindowStatus_Config where LocateID=%1 order by WindowID"), s.id));
    const foundation::Outcome<foundation::RecordSet> clerks = m_gateway.OpenSql(sqlText(
        QStringLiteral("select Code from Pub_User where LocateID=%1 and UserCode<>'Admin' order by Code"), s.id));
    // Either query failing aborts the whole preparation.
    if (!windows.ok() || !clerks.ok())
        return QStringLiteral("cannot read the windows and clerks of %1: %2").arg(s.id, m_gateway.lastError());
    QSet<QString> usedClerks;
    for (int w = 0; w < windows.value.rowCount(); ++w) {
        const QString window = windows.value.text(w, QStringLiteral("WindowID"));
        QString code;
        for (int c = 0; c < clerks.value.rowCount() && code.isEmpty(); ++c) {
            const QString candidate = clerks.value.text(c, QStringLiteral("Code"));
            // A clerk serves at most one window. In created stores only a clerk whose code ends in
            // W and this window's two-digit number qualifies: window "3" needs the suffix W03.
            if (usedClerks.contains(candidate)
                || (m_options.stores > 0
                    && !candidate.endsWith(QStringLiteral("W%1").arg(window.toInt(), 2, 10, QLatin1Char('0')))))
                continue;
            code = candidate;
        }
        // A window with no matching clerk gets no Desk and never calls.
        if (code.isEmpty())
            continue;
        usedClerks.insert(code);
        auto d = std::make_unique<Desk>();
        d->store = &s;
        d->info.Address = window;
        d->info.UsesComPort = false;
        terminal::TerminalLogin login(m_gateway, d->info, d->login, m_dialogs);
        // The password "1" matches the PASSSTR that createStore inserts; a refused login aborts
        // preparation.
        if (!login.confirm(code, QStringLiteral("1"), login.storeNameFor(code), QStringLiteral("queue-sim")))
            return QStringLiteral("clerk %1 cannot log in at %2").arg(code, s.id);
        d->t = std::make_unique<terminal::CallTerminal>(m_gateway, d->info, d->login, m_dialogs);
        d->later.setSingleShot(true);
        Desk *raw = d.get();
        // Every state change of the terminal is routed to deskChanged with this Desk.
        connect(d->t.get(), &terminal::CallTerminal::changed, this, [this, raw] { deskChanged(*raw); });
        s.desks.push_back(std::move(d));
    }
    return {};
}

void Simulation::start()
{
    // Every elapsed time in the run, the ramp and the door included, is measured on this clock.
    m_clock.start();
    // Added to clock times to print epoch times in the summary.
    m_startEpochMs = QDateTime::currentMSecsSinceEpoch();
    // The progress lines count from here, not from the stores' set-up.
    m_lastProgressCalls = m_gateway.remoteCalls();
    m_lastProgressWaitNs = m_gateway.remoteWaitNs();
    // Arrivals begin at once, even during the ramp, so tickets may wait for desks that have not
    // opened yet.
    m_arriving = true;
    // A whole city's clerks do not sit down in the same second: over a ramp each desk
    // opens at a moment of its own, and what is measured starts after it.
    m_rampEndMs = qint64(m_options.rampSeconds * 1000);
    for (auto &s : m_stores) {
        if (s->controller)
            s->tick.start();
        for (auto &d : s->desks) {
            terminal::CallTerminal *t = d->t.get();
            // Each terminal starts after a uniform random delay in [0, ramp); with no ramp all of
            // them start immediately.
            if (m_rampEndMs > 0)
                QTimer::singleShot(int(m_random.bounded(quint32(m_rampEndMs))), this, [t] { t->start(nullptr); });
            else
                t->start(nullptr);
        }
        // One independent arrival chain per business index 0 to 2.
        for (int b = 0; b < 3; ++b)
            scheduleArrival(*s, b);
    }
    // Snapshot of the server calls at the ramp's end: the lower bound of the door-open count in
    // summary().
    QTimer::singleShot(int(m_rampEndMs), this, [this] { m_callsAtRampEnd = serverCalls(); });
    m_end.setSingleShot(true);
    // Closing the door ends the arrival chains and records the call count and the time that bound
    // the door-open rate.
    connect(&m_end, &QTimer::timeout, this, [this] {
        m_arriving = false;
        m_callsAtDoorClose = serverCalls();
        m_doorCloseMs = m_clock.elapsed();
        road(QStringLiteral("-- the door closes; the windows serve who is left"));
    });
    // The door closes after the ramp plus the configured minutes: a 30 s ramp and 2 minutes give
    // 150000 ms.
    m_end.start(int(m_rampEndMs + m_options.minutes * 60000));
    m_progress.setInterval(5000);
    connect(&m_progress, &QTimer::timeout, this, [this] {
        // The process's calls are made one after another: the share of the time it spent
        // waiting for answers tells whether the server's round trips pace the halls.
        const quint64 calls = m_gateway.remoteCalls();
        const qint64 waitedNs = m_gateway.remoteWaitNs();
        // m_lastProgressMs starts at 0, so the first span runs from the clock's start.
        const qint64 spanMs = m_clock.elapsed() - m_lastProgressMs;
        const quint64 newCalls = calls - m_lastProgressCalls;
        // Waiting share: ns/1e6 gives ms, and ×100 ÷ span makes the /1e4; 2.5e9 ns waited in a
        // 5000 ms span gives 50 %. Per call: 1e9 ns over 400 new calls gives 2.50 ms.
        m_out << QStringLiteral("[%1 s] issued %2, called %3, served %4; %5 calls, %6 % of the time waiting for "
                                "answers, %7 ms each\n")
                     .arg(m_clock.elapsed() / 1000)
                     .arg(m_issued)
                     .arg(m_called)
                     .arg(m_finishedServices)
                     .arg(newCalls)
                     .arg(spanMs > 0 ? double(waitedNs - m_lastProgressWaitNs) / 1e4 / double(spanMs) : 0.0, 0, 'f', 0)
                     .arg(newCalls ? double(waitedNs - m_lastProgressWaitNs) / 1e6 / double(newCalls) : 0.0, 0, 'f', 2);
        m_lastProgressMs = m_clock.elapsed();
        m_lastProgressCalls = calls;
        m_lastProgressWaitNs = waitedNs;
        m_out.flush();
        // Done when the door is closed and every ticket was served (or a drain limit).
        const bool drained = !m_arriving && m_finishedServices >= m_issued;
        // The hard limit is 90 s past the door closing; m_closing makes this branch run once.
        if ((drained || m_clock.elapsed() > m_rampEndMs + qint64(m_options.minutes * 60000) + 90000) && !m_closing) {
            // End of the day: each clerk calls once more (nobody is left, so the last
            // customer's service ends) and then closes the terminal.
            m_closing = true;
            for (auto &s : m_stores)
                for (auto &d : s->desks) {
                    // Pending clicks and service ends are dropped, so no desk acts after its final
                    // call.
                    d->later.stop();
                    d->t->DoCallAction(terminal::CallTerminal::ActionCall);
                }
            // Three seconds let the final calls complete before the terminals exit and finished is
            // emitted.
            QTimer::singleShot(3000, this, [this] {
                for (auto &s : m_stores)
                    for (auto &d : s->desks)
                        d->t->exitTerminal();
                emit finished();
            });
        }
    });
    m_progress.start();
}

void Simulation::scheduleArrival(Store &s, int business)
{
    // The mean gap is 60000 ms divided by arrivalsPerMinute: 6 per minute gives a 10000 ms mean.
    // The 0.01 floor caps the mean at 6,000,000 ms.
    const int ms = int(exponential(60000.0 / std::max(0.01, m_options.arrivalsPerMinute)));
    // Each gap gets a fresh single-shot timer parented to the Simulation, which deletes itself
    // once fired.
    auto *t = new QTimer(this);
    t->setSingleShot(true);
    Store *raw = &s;
    connect(t, &QTimer::timeout, this, [this, raw, business, t] {
        t->deleteLater();
        // After the door closes, the chain ends here without rescheduling.
        if (!m_arriving)
            return;
        arrive(*raw, business);
        scheduleArrival(*raw, business);
    });
    t->start(ms);
}

void Simulation::arrive(Store &s, int business)
{
    // The business's button: the slot holding it.
    int slot = 0;
    // Scans all 12 button slots; if several match, the last one wins.
    for (int i = 0; i < 12; ++i) {
        const kiosk::TOperBtn &b = s.kiosk->buttonSlots().at(i);
        if (b.OperIndex == business && b.enabled && b.visible)
            slot = i + 1;
    }
    // Slots are 1-based, so 0 means the business has no enabled, visible button.
    if (!slot)
        return;
    // Both snapshots are taken before the tap, so the two failure cases below can be told apart
    // from a new ticket.
    const qsizetype messagesBefore = m_dialogs.messages.size();
    const QString ticketBefore = s.kiosk->lastTicket().id;
    s.kiosk->TakeTicketed(slot);
    const kiosk::Prompt &p = s.kiosk->prompt();
    if (m_dialogs.messages.size() != messagesBefore) {
        // The hall's database could not be reached: the kiosk said so; no ticket.
        road(QStringLiteral("%1 could not issue: %2").arg(s.id, m_dialogs.messages.last()));
        ++m_notIssued;
        return;
    }
    // The kiosk may say so on its own screen instead (the server's clock could not be
    // read): no new ticket then either, and the last one must not be counted twice.
    if (s.kiosk->lastTicket().id == ticketBefore) {
        road(QStringLiteral("%1 could not issue: the kiosk made no ticket").arg(s.id));
        ++m_notIssued;
        return;
    }
    // Keeps the ticket's database id, which summary() looks up in Queue.
    m_committed << s.kiosk->lastTicket().id;
    ++m_issued;
    s.issuedAt.insert(p.LBNum, m_clock.elapsed());
    road(QStringLiteral("%1 issued %2 (%3) windows %4 %5").arg(s.id, p.LBNum, p.LBOper, p.LBWin, p.LBWait));
}

void Simulation::nextCall(Desk &d, int delayMs)
{
    // Drops whatever handler the timer had, possibly a service end, so only this click fires.
    d.later.disconnect();
    // Captures the Desk by reference; Desks live as long as the Simulation.
    connect(&d.later, &QTimer::timeout, this, [&d, this] {
        // The click time is taken when the click happens, not when it was scheduled, so the random
        // delay is not part of the latency.
        d.clickAt = m_clock.elapsed();
        d.t->DoCallAction(terminal::CallTerminal::ActionCall);
    });
    d.later.start(delayMs);
}

void Simulation::deskChanged(Desk &d)
{
    using State = terminal::CallTerminal::State;
    // Once closing, state changes are ignored, so the final calls start nothing new.
    if (m_closing)
        return;
    const State s = d.t->state();
    // -2 is set only when it is not already set, so autoSince keeps the start of the clerk's wait.
    if (s == State::AutoCalling && d.clickAt != -2) {
        d.clickAt = -2; // the number comes when a ticket does
        d.autoSince = m_clock.elapsed();
    }
    // Ready with nothing pending and no service running: the clerk clicks after 0 to 1499 ms.
    if ((s == State::Ready) && !d.later.isActive() && !d.serviceRunning) {
        nextCall(d, int(m_random.bounded(1500)));
        return;
    }
    if (s == State::Calling && !d.t->polling() && !d.later.isActive()) {
        // The poll ended on a failure (the server was away): the clerk calls again. Looked
        // at once the terminal's handler is done, as inside it the poll is briefly off.
        QTimer::singleShot(0, this, [this, &d] {
            // The same three conditions are checked again when the zero-delay call runs; the retry
            // follows one second later.
            if (d.t->state() == State::Calling && !d.t->polling() && !d.later.isActive())
                nextCall(d, 1000);
        });
        return;
    }
    // Idle: any click measurement is cleared and the clerk clicks again after 1500 ms.
    if (s == State::Idle && !d.later.isActive()) {
        d.clickAt = -1;
        nextCall(d, 1500);
        return;
    }
    // Only a new ticket in Serving starts a service; repeated signals for the current ticket, or
    // any signal while a service runs, return here.
    if (s != State::Serving || d.t->current().QueueID == d.serving || d.serviceRunning)
        return;
    const terminal::TQueue &c = d.t->current();
    d.serving = c.QueueID;
    d.servingSince = m_clock.elapsed();
    d.serviceRunning = true;
    ++m_called;
    const QString where = d.store->id + QLatin1Char(' ') + d.info.Address;
    // Each ticket's first store and window are remembered. A different store and window later
    // counts as a double call, while the same window calling again does not.
    const QString first = m_calledAt.value(c.QueueID);
    if (first.isEmpty()) {
        m_calledAt.insert(c.QueueID, where);
    } else if (first != where) {
        ++m_calledTwice;
        m_out << QStringLiteral("ticket %1 called at %2 and again at %3\n").arg(c.QueueID, first, where);
    }
    // Rebuilt from the call type and number to match the key arrive() stored in issuedAt.
    const QString number = c.CallType + c.CallNumber;
    const double latency = d.clickAt >= 0 ? double(m_clock.elapsed() - d.clickAt) : 0;
    const qint64 issued = d.store->issuedAt.value(number, -1);
    // A clicked call counts only if the click came at or after the ramp's end; clickAt -1 means no
    // click and -2 is below any ramp end, so neither enters here.
    if (d.clickAt >= m_rampEndMs) {
        m_callLatency.push_back(latency);
        m_callAt.push_back(m_clock.elapsed() - m_rampEndMs);
    } else if (d.clickAt == -2 && issued >= 0) {
        // Both had to be there: a ticket that waited for a free window, or a clerk who
        // waited for a customer, is queueing, not the system's delay.
        const qint64 from = std::max(issued, d.autoSince);
        // Example: a ticket issued at 12000 ms, a clerk waiting since 9000 ms and the number shown
        // at 12150 ms give 150 ms; the sample is kept only when the later start is after the ramp.
        if (from >= m_rampEndMs) {
            m_autoLatency.push_back(double(m_clock.elapsed() - from));
            m_autoAt.push_back(m_clock.elapsed() - m_rampEndMs);
        }
    }
    // Waiting time in seconds from issue to call; tickets with no issuedAt entry are left out.
    if (issued >= 0)
        m_waiting.push_back(double(m_clock.elapsed() - issued) / 1000.0);
    road(QStringLiteral("%1 window %2 calls %3 (waited %4 s, call latency %5 ms)")
             .arg(d.store->id, d.info.Address, number)
             .arg(issued >= 0 ? double(m_clock.elapsed() - issued) / 1000.0 : 0.0, 0, 'f', 1)
             .arg(latency, 0, 'f', 0));
    // Reset so that a later signal cannot reuse this click's time.
    d.clickAt = -1;
    // Service length has the mean serviceSeconds; the service-end handler replaces the click
    // handler on the same timer.
    const int serviceMs = int(exponential(m_options.serviceSeconds * 1000.0));
    d.later.disconnect();
    connect(&d.later, &QTimer::timeout, this, [this, &d, number] {
        // Busy time runs from the number being shown to the end of the service.
        d.busyMs += double(m_clock.elapsed() - d.servingSince);
        const int r = int(m_random.bounded(100));
        // Draws 0–69 give 0x09, 70–91 give 0x0A and 92–99 give 0x0B: 70 %, 22 % and 8 %.
        const char rating = r < 70 ? 0x09 : r < 92 ? 0x0A : 0x0B;
        d.t->ratingReceived(rating);
        road(QStringLiteral("%1 window %2 served %3 in %4 s, rated %5")
                 .arg(d.store->id, d.info.Address, number)
                 .arg(double(m_clock.elapsed() - d.servingSince) / 1000.0, 0, 'f', 1)
                 .arg(terminal::CallTerminal::ratingText(rating)));
        ++m_finishedServices;
        d.serviceRunning = false;
        // About 4 % of services end with the current ticket transferred after its rating.
        if (m_random.bounded(100) < 4) {
            d.t->TransferCurrent();
            road(QStringLiteral("%1 window %2 transfers %3").arg(d.store->id, d.info.Address, number));
        }
        // About 3 % pause instead and schedule no next call here; the one-shot resume two seconds
        // later leads to it.
        if (m_random.bounded(100) < 3) {
            d.t->DoCallAction(terminal::CallTerminal::ActionPause);
            road(QStringLiteral("%1 window %2 pauses").arg(d.store->id, d.info.Address));
            QTimer::singleShot(2000, this, [this, &d] {
                d.t->DoCallAction(terminal::CallTerminal::ActionPause); // resume: Ready → the next call follows
                road(QStringLiteral("%1 window %2 is back").arg(d.store->id, d.info.Address));
            });
            return;
        }
        // Otherwise the clerk clicks again within 0 to 799 ms.
        nextCall(d, int(m_random.bounded(800)));
    });
    d.later.start(serviceMs);
}

bool Simulation::summary()
{
    // Prints the counts, latency percentiles, server call rates, the optional latency file and
    // desk utilisation, then runs the database checks that decide the return value.
    m_out << QStringLiteral("\n== summary after %1 s\n").arg(m_clock.elapsed() / 1000);
    m_out << QStringLiteral("tickets issued %1, called %2, served %3\n")
                 .arg(m_issued)
                 .arg(m_called)
                 .arg(m_finishedServices);
    if (m_notIssued)
        m_out << QStringLiteral("taps without a ticket (the server was away) %1\n").arg(m_notIssued);
    // Percentiles of nothing would read as "0 ms": say that nobody was called instead.
    if (m_callLatency.empty()) {
        m_out << QStringLiteral("nothing was called: no waiting time and no call latency to report\n");
    } else {
        // Waiting times are printed under the same condition as the call latencies.
        m_out << QStringLiteral("waiting time p50 %1 s, p90 %2 s\n")
                     .arg(percentile(m_waiting, 0.5), 0, 'f', 1)
                     .arg(percentile(m_waiting, 0.9), 0, 'f', 1);
        m_out << QStringLiteral("call latency (click → number shown) p50 %1 ms, p99 %2 ms\n")
                     .arg(percentile(m_callLatency, 0.5), 0, 'f', 0)
                     .arg(percentile(m_callLatency, 0.99), 0, 'f', 0);
    }
    // Automatic-call latencies are printed only when some were recorded after the ramp.
    if (!m_autoLatency.empty())
        m_out << QStringLiteral("automatic calls %1, ticket issued to a waiting clerk → number shown p50 %2 ms, p99 %3 ms\n")
                     .arg(m_autoLatency.size())
                     .arg(percentile(m_autoLatency, 0.5), 0, 'f', 0)
                     .arg(percentile(m_autoLatency, 0.99), 0, 'f', 0);
    // The floor of 1 ms keeps the rates and utilisation below from dividing by zero.
    const double total = std::max<double>(1, double(m_clock.elapsed()));
    // Runs only when the door closed after the ramp and stores exist, so the span and the divisor
    // are positive. Example: 12000 calls in 60 s over 10 stores give 20.00 per store per second.
    if (m_doorCloseMs > m_rampEndMs && !m_stores.empty())
        // The wall-clock span lets a load run take the server's CPU over the same span.
        m_out << QStringLiteral("calls to the server while the door was open%1: %2 in %3 s, %4 per store per second "
                                "(ms since the epoch %5-%6)\n")
                     .arg(m_rampEndMs > 0 ? QStringLiteral(" after the ramp") : QString())
                     .arg(m_callsAtDoorClose - m_callsAtRampEnd)
                     .arg(double(m_doorCloseMs - m_rampEndMs) / 1000.0, 0, 'f', 0)
                     .arg(1000.0 * double(m_callsAtDoorClose - m_callsAtRampEnd) / double(m_doorCloseMs - m_rampEndMs)
                              / double(m_stores.size()),
                          0, 'f', 2)
                     .arg(m_startEpochMs + m_rampEndMs)
                     .arg(m_startEpochMs + m_doorCloseMs);
    // Counts only clicked calls after the ramp, but divides by the whole elapsed time, ramp and
    // drain included.
    m_out << QStringLiteral("calls %1, %2 per second\n")
                 .arg(m_callLatency.size())
                 .arg(1000.0 * double(m_callLatency.size()) / total, 0, 'f', 1);
    if (!m_options.latencyFile.isEmpty()) {
        QFile f(m_options.latencyFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_out << QStringLiteral("cannot write %1: %2\n").arg(f.fileName(), f.errorString());
        } else {
            QTextStream ts(&f);
            // "<ms>" a clicked call, "a<ms>" an automatic one; then when it came, after the ramp.
            for (std::size_t i = 0; i < m_callLatency.size(); ++i)
                ts << qRound64(m_callLatency[i]) << ' ' << m_callAt[i] << '\n';
            for (std::size_t i = 0; i < m_autoLatency.size(); ++i)
                ts << 'a' << qRound64(m_autoLatency[i]) << ' ' << m_autoAt[i] << '\n';
        }
    }
    // Utilisation is printed for the first 12 desks only, in store and window order.
    int shown = 0;
    for (const auto &s : m_stores)
        for (const auto &d : s->desks)
            if (shown++ < 12)
                m_out << QStringLiteral("utilisation %1 window %2: %3 %\n")
                             .arg(s->id, d->info.Address)
                             .arg(100.0 * d->busyMs / total, 0, 'f', 0);
    // Soundness, from the database itself.
    bool sound = true;
    for (const auto &s : m_stores) {
        // Counts Finished, unmoved tickets whose start or end time is missing or out of order.
        const QString twice =
            m_gateway
                .SqlScalar(sqlText(QStringLiteral("select count(*) from Queue where LocateID=%1 and Status=%2 and "
                                                  "(StartDateTime is null or EndDateTime is null or StartDateTime < "
                                                  "InDateTime or EndDateTime < StartDateTime) and IsMove=0"),
                                   s->id, database::ticketstatus::Finished))
                .value;
        // The scalar comes back as text, so anything other than "0", an empty value included,
        // marks the store unsound.
        if (twice != QLatin1String("0")) {
            m_out << QStringLiteral("%1: %2 served tickets with times out of order\n").arg(s->id, twice);
            sound = false;
        }
    }
    // Printed only when every store has passed; the checks below can still turn the result false.
    m_out << (sound ? QStringLiteral("every served ticket has its times in order\n") : QString());
    m_out << QStringLiteral("tickets called at two windows %1\n").arg(m_calledTwice);
    if (m_calledTwice)
        sound = false;
    int found = 0;
    // One query per committed ticket; any ticket missing from Queue makes the run unsound.
    for (const QString &id : qAsConst(m_committed))
        found += m_gateway.SqlHasRows(sqlText(QStringLiteral("select ID from Queue where ID=%1"), id)).value ? 1 : 0;
    m_out << QStringLiteral("tickets committed %1, found in the database %2\n").arg(m_committed.size()).arg(found);
    if (found != m_committed.size())
        sound = false;
    m_out.flush();
    return sound;
}

} // namespace sim
