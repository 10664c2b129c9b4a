/*
 * Runs a store's call queue. Windows write request codes into WindowFlag, and each reading of
 * those rows in TimerMainTimer passes them to welcome, callNext, recall, pause or clear. These
 * handlers update the Queue and WindowFlag tables, the screens through Screens and the voice
 * through Announcer. start loads the sound settings, business types and window displays, sets up
 * the screens and builds m_windows, then subscribes to change notifications so a request brings an
 * early reading instead of waiting for the timer. open and scalar throw database errors as
 * Failure, each caller catches them, and the monitor lines or the status report them.
 */
#include "queuecontroller.h"

#include "led.h"

#include "foundation/changekeys.h"
#include "foundation/changewatcher.h"
#include "foundation/dialogs.h"
#include "foundation/gateway.h"
#include "foundation/password.h"

#include "database/queuecodes.h"
#include "database/sqlquote.h"

#include <QLocale>
#include <utility>

namespace controller {

namespace callflag = database::callflag;
namespace ticketstatus = database::ticketstatus;
using database::sqlText;
using foundation::RecordSet;

// Without a clock, the wall time is used.
QueueController::QueueController(foundation::Gateway &gateway, ControllerSettings &settings, Screens &screens,
                                 Announcer &voice, Clock clock, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_settings(settings), m_screens(screens), m_voice(voice),
      m_clock(clock ? std::move(clock) : Clock([] { return QTime::currentTime(); }))
{
    // Fires once per change burst. It reads only if the owner's timer ticked within the last
    // second: each tick starts m_lastTick and exitFlags invalidates it, so once ticks stop, pushed
    // changes read nothing.
    m_changeTick.setSingleShot(true);
    m_changeTick.setInterval(kCoalesceMs);
    connect(&m_changeTick, &QTimer::timeout, this, [this] {
        if (m_flagsChanged && m_lastTick.isValid() && m_lastTick.elapsed() < 1000)
            TimerMainTimer();
    });
}

QueueController::~QueueController() = default;

// Subscribes only once per key; calling again keeps the existing subscriptions. Without a change
// watcher nothing is subscribed, and readsFlags then reads on every tick.
void QueueController::watchRequests()
{
    foundation::ChangeWatcher *watcher = m_gateway.dataModule().changeWatcher();
    if (watcher && !m_flagsWatch)
        m_flagsWatch =
            watcher->subscribe(foundation::changekeys::storeRequests(m_settings.LocateID), [this] { flagsChanged(); });
    if (watcher && !m_ticketsWatch)
        m_ticketsWatch = watcher->subscribe(foundation::changekeys::storeTickets(m_settings.LocateID), [this] {
            // A call that found nothing stands unanswered until its window's own reading
            // answers "No Queue" (which it does not while a ticket it may take waits): it
            // can be served now. Otherwise no reading is due: one now would only hold back
            // the reading of the calls this ticket brings by a round.
            m_lineSeenEmpty = false;
            // std::exchange clears the flag and returns its old value, so only the first ticket
            // after an unanswered call schedules a reading.
            if (std::exchange(m_callStanding, false))
                flagsChanged();
        });
}

// The store's line was read empty in this round, and no ticket has been announced
// since: the round's other call requests find nothing without reading it again (the
// windows that heard of one ticket and asked together). Not beyond the round: a request
// read in a later round may have been written after a ticket whose announcement is
// still on its way here, and answering it "No Queue" would leave its window waiting
// while the ticket waits. A ticket that comes after the round's reading is announced to
// the window after its request, and the window looks again.
bool QueueController::lineKnownEmpty() const
{
    // Holds only while tickets are being watched and a reading this round found the line empty.
    if (!m_ticketsWatch || !m_lineSeenEmpty)
        return false;
    auto *watcher = m_gateway.dataModule().changeWatcher();
    // If the subscription is not live, a new ticket might go unannounced, so the line is read
    // again.
    return watcher && watcher->live(m_ticketsWatch->key());
}

// A window's request arrived. The timer's owner runs ticks; the change does while the
// timer does (its ticks come, at most a second apart), so a stopped controller stays
// stopped.
void QueueController::flagsChanged()
{
    m_flagsChanged = true;
    // A tick that is already pending absorbs further changes, so a burst of requests shares one
    // reading.
    if (!m_changeTick.isActive()) {
        // The tick waits until kMinReadGapMs has passed since the last reading, but never less
        // than kCoalesceMs. With no reading yet, or one kMinReadGapMs or more ago, the wait is
        // just kCoalesceMs.
        const qint64 sinceRead = m_lastRead.isValid() ? m_lastRead.elapsed() : kMinReadGapMs;
        m_changeTick.start(int(qMax<qint64>(kCoalesceMs, kMinReadGapMs - sinceRead)));
    }
}

bool QueueController::readsFlags() const
{
    // Before the first reading, or without a subscription, every tick reads.
    if (!m_flagsWatch || !m_lastRead.isValid())
        return true;
    auto *watcher = m_gateway.dataModule().changeWatcher();
    // If the subscription is not live, changes may be missed, so polling on every tick takes over.
    if (!watcher || !watcher->live(m_flagsWatch->key()))
        return true;
    // The timer's tick and the change's tick both come: one reading per round. A tick a
    // little early (timers drift) still reads rather than leave the change a round.
    const qint64 since = m_lastRead.elapsed();
    // Otherwise a tick reads when kPushedReadMs has passed (a fallback poll), or when a change is
    // pending and the gap, allowing kCoalesceMs of drift, has reached kMinReadGapMs.
    return since >= kPushedReadMs || (m_flagsChanged && since + kCoalesceMs >= kMinReadGapMs);
}

// A raised outcome becomes a Failure, so a run of queries can share one catch.
RecordSet QueueController::open(const QString &sql)
{
    foundation::Outcome<RecordSet> o = m_gateway.OpenSql(sql);
    if (o.raised())
        throw Failure{o.error};
    return o.value;
}

QString QueueController::scalar(const QString &sql)
{
    const foundation::Outcome<QString> o = m_gateway.SqlScalar(sql);
    if (o.raised())
        throw Failure{o.error};
    return o.value;
}

// Unlike open and scalar, exec ignores the gateway's result and never throws.
void QueueController::exec(const QString &sql) { m_gateway.ExecSql(sql); }

// Signals only on a real change, so the same status set on every tick emits nothing.
void QueueController::setStatus(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}

// Appends to the monitor list; the next refreshMonitor replaces the list with the per-window
// lines.
void QueueController::monitorMessage(const QString &line)
{
    m_monitor << line;
    emit monitorChanged();
}

bool QueueController::loadConfiguration()
{
    const QString store = m_settings.LocateID;
    try {
        const RecordSet lang = open(sqlText(
            QStringLiteral("select * from lang_mode where (lang_count>0)and(LocateID=%1) order by lang_code "), store));
        const QString mode = scalar(sqlText(
            QStringLiteral("select langout_code from langout_mode where (langout_flag=1)and(LocateID=%1)"), store));
        bool numeric = false;
        // The sound mode must be numeric after trimming; an empty or non-numeric code fails the
        // whole load.
        m_settings.info.SoundMode = mode.trimmed().toInt(&numeric);
        if (!numeric)
            throw Failure{QStringLiteral("the store has no sound mode")};
        m_voice.configure(lang, m_settings.info.SoundMode);
        // Sets every window of the store to Listening at start, which discards any request left in
        // WindowFlag.
        exec(
            sqlText(QStringLiteral("Update WindowFlag Set CallFlag=%1 Where LocateID=%2"), callflag::Listening, store));
        m_cdsType = open(sqlText(QStringLiteral("select * from VPellow where  (LocateID=%1)"), store));
        m_cdsWindowDisplay = open(sqlText(
            QStringLiteral("SELECT DisplayText,remark,WindowID FROM WindowDisplay WHERE (LocateID=%1)"), store));
    } catch (const Failure &) {
        monitorMessage(QStringLiteral("连接中间层或数据库出错"));
        return false;
    }
    // Reset only once every query has succeeded.
    m_emptyCalls = 0;
    m_voice.resetIdle();
    return true;
}

// The first row with that WindowID wins. A missing row or an empty cell gives the fallback.
QString QueueController::windowDisplay(const QString &windowId, const QString &column, const QString &fallback) const
{
    for (int i = 0; i < m_cdsWindowDisplay.rowCount(); ++i)
        if (m_cdsWindowDisplay.text(i, QStringLiteral("WindowID")) == windowId) {
            const QString t = m_cdsWindowDisplay.text(i, column);
            return t.isEmpty() ? fallback : t;
        }
    return fallback;
}

QString QueueController::displayText(const QString &windowId, const QString &fallback) const
{
    return windowDisplay(windowId, QStringLiteral("DisplayText"), fallback);
}

QString QueueController::remarkText(const QString &windowId, const QString &fallback) const
{
    return windowDisplay(windowId, QStringLiteral("remark"), fallback);
}

bool QueueController::loadWindowTable()
{
    const QString store = m_settings.LocateID;
    try {
        const RecordSet rows = open(
            sqlText(QStringLiteral("Select * from WindowStatus_Config Where LocateID=%1 order by windowID "), store));
        // An empty table returns false before m_windows is cleared, so windows loaded earlier
        // stay.
        if (rows.isEmpty())
            return false;
        // Messages shown so far are dropped too; refreshMonitor at the end rebuilds the monitor
        // from the windows.
        m_windows.clear();
        m_monitor.clear();
        for (int r = 0; r < rows.rowCount(); ++r) {
            TWinInfo w;
            w.WindowID = rows.text(r, QStringLiteral("WindowID"));
            // Columns ServiceType0 to ServiceType9 fill the ten business slots.
            for (int i = 0; i < 10; ++i)
                w.ServiceTypes[i] = rows.text(r, QStringLiteral("ServiceType%1").arg(i));
            w.LedAddr = rows.value(r, QStringLiteral("LedAddr")).toInt();
            w.UserCode = rows.text(r, QStringLiteral("UserCode"));
            // First is set by "1" or by "true" in any case.
            w.First = rows.text(r, QStringLiteral("First")) == QLatin1String("1")
                      || rows.text(r, QStringLiteral("First")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            w.IsAcceptNum = rows.text(r, QStringLiteral("IsAcceptNum"));
            // Each window costs two more queries, its extension row and its flag row, so N windows
            // cost 2N+1 queries.
            const RecordSet ex =
                open(sqlText(QStringLiteral("SELECT * FROM WindowStatus_ConfigEx WHERE WINDOWID=%1and LocateID=%2 "),
                             w.WindowID, store));
            // Only the first extension row is used; without one, the extra slots stay empty.
            if (!ex.isEmpty())
                for (int i = 0; i < 10; ++i)
                    w.ExtraServiceTypes[i] = ex.text(0, QStringLiteral("ServiceType%1").arg(i));
            w.RemarkText = remarkText(w.WindowID, m_settings.info.PauseText);
            w.DisplayText = displayText(w.WindowID, w.WindowID + QStringLiteral("号窗口"));
            const RecordSet flag = open(sqlText(
                QStringLiteral("Select * from Windowflag Where (WindowID = %1) and(LocateID=%2)"), w.WindowID, store));
            // Read after loadConfiguration has set every flag to Listening, while the last call's
            // letter, number and ticket come from the row.
            w.State = flag.text(0, QStringLiteral("CallFlag"));
            w.CallType = flag.text(0, QStringLiteral("CallType"));
            w.CallNumber = flag.text(0, QStringLiteral("CallNumber"));
            w.QueueID = flag.text(0, QStringLiteral("QueueID"));
            // A window without its WindowFlag row cannot send a request; the store's
            // other windows are served all the same, and the monitor names that window.
            w.HasFlagRow = !flag.isEmpty();
            if (!w.HasFlagRow)
                qWarning("Ondrell: window %s of store %s has no WindowFlag row", qPrintable(w.WindowID),
                         qPrintable(store));
            m_windows << w;
        }
    } catch (const Failure &) {
        monitorMessage(QStringLiteral("连接中间层或数据库出错"));
        return false;
    }
    refreshMonitor();
    return true;
}

// The order is configuration (which also resets the flags), then screens, then windows. Requests
// are watched only once the window table has loaded.
bool QueueController::start(TSelfLed *big, TSelfLed *small)
{
    if (!loadConfiguration())
        return false;
    try {
        // A null driver, or one turned off in its settings, is skipped.
        if (big && big->UsedBigLed)
            big->InitBigScreen();
        if (small && small->UsedLed) {
            const RecordSet rows =
                open(sqlText(QStringLiteral("SELECT w.WindowID, w.LEDAddr, d.DisplayText,D.remark  FROM "
                                            "WindowStatus_Config w, WindowDisplay d  "
                                            "WHERE (w.WindowID=d.WindowID) and W.LocateID=%1  ORDER BY w.WindowID"),
                             m_settings.LocateID));
            QVector<QStringList> screens;
            for (int r = 0; r < rows.rowCount(); ++r)
                screens << QStringList{
                    rows.text(r, QStringLiteral("WindowID")), rows.text(r, QStringLiteral("LEDAddr")),
                    rows.text(r, QStringLiteral("DisplayText")), rows.text(r, QStringLiteral("remark"))};
            m_screenMode = ScreenWelcome;
            small->InitWindowScreens(screens);
        }
    } catch (const Failure &) {
        monitorMessage(QStringLiteral("连接中间层或数据库出错"));
        return false;
    }
    if (loadWindowTable()) {
        watchRequests();
        return true;
    }
    // The hint about unconfigured windows is shown only when the table is empty and the database
    // error message is not already on the monitor.
    if (m_windows.isEmpty() && !m_monitor.contains(QStringLiteral("连接中间层或数据库出错")))
        monitorMessage(QStringLiteral("未配置受理窗口,请进行\"业务配置\"进行业务及窗口配置"));
    return false;
}

void QueueController::exitFlags()
{
    // Dropping both subscriptions and invalidating m_lastTick stops pushed changes from starting
    // readings. Every flag row of the store is then marked ControllerDown.
    m_flagsWatch.reset();
    m_ticketsWatch.reset();
    m_lastTick.invalidate();
    exec(sqlText(QStringLiteral("Update WindowFlag Set CallFlag=%1where LocateID=%2"), callflag::ControllerDown,
                 m_settings.LocateID));
}

// Returns a pointer into m_windows that is good until the table is reloaded. An unknown id posts
// the configuration hint and gives null, and the handlers then do nothing.
TWinInfo *QueueController::window(const QString &id)
{
    for (TWinInfo &w : m_windows)
        if (w.WindowID == id)
            return &w;
    monitorMessage(QStringLiteral("未配置受理窗口,请进行\"业务配置\"窗口配置"));
    return nullptr;
}

void QueueController::TimerMainTimer()
{
    // Lets the change tick see that the owner's timer still runs.
    m_lastTick.start();
    setStatus(QStringLiteral("正在监视..."));
    m_calledThisTick = false;
    // On a tick that does not read, the idle media still advances.
    if (!readsFlags()) {
        if (m_settings.info.PlayMediaTime != 0 && !m_voice.playListEmpty())
            m_voice.idleStep();
        return;
    }
    m_flagsChanged = false;
    m_lastRead.start();
    m_lineSeenEmpty = false;
    m_callStanding = false; // this reading looks at every request that stands
    try {
        // One row per window with its request. The handlers run in row order, and each may query
        // and write further.
        const RecordSet flags = open(sqlText(QStringLiteral("Exec GetWindowFlag %1,'' "), m_settings.LocateID));
        for (int r = 0; r < flags.rowCount(); ++r) {
            const QString id = flags.text(r, QStringLiteral("WindowID"));
            // The answer is written only over this request as it stands in the row.
            const QString read = flags.text(r, QStringLiteral("CallFlag"));
            // Read as a number, so that " 5" or "05" is the call request too.
            const QString flag = QString::number(read.trimmed().toInt());
            // callNext gets the row's Remark, the business the terminal asked for, and no read
            // flag.
            if (flag == callflag::Welcome)
                welcome(id, read);
            else if (flag == callflag::CallNext)
                callNext(id, flags.text(r, QStringLiteral("Remark")).trimmed());
            else if (flag == callflag::Recall)
                recall(id, read);
            else if (flag == callflag::Pause)
                pause(id, read);
            else if (flag == callflag::Clear)
                clear(flags.text(r, QStringLiteral("QueueID")), read);
        }
        // Idle media plays only on a tick that read and called no one.
        if (m_settings.info.PlayMediaTime != 0 && !m_calledThisTick && !m_voice.playListEmpty())
            m_voice.idleStep();
    } catch (const Failure &) {
        // A Failure stops the remaining rows; they wait for the next reading.
        m_flagsChanged = true; // the next tick tries again
        setStatus(QStringLiteral("控制后台出错，请检查！"));
    }
}

QString QueueController::requestedBusiness(const QString &remark) const
{
    // The terminal writes the business letter; an identifier is taken as it is.
    if (remark.isEmpty())
        return {};
    // The letter matches in any case and the identifier matches exactly, so remark "a" matches
    // letter "A" and gives its ServiceTypeID. An unknown remark gives empty, and findTicket then
    // skips the requested query.
    for (int i = 0; i < m_cdsType.rowCount(); ++i) {
        if (m_cdsType.text(i, QStringLiteral("ServiceType")).compare(remark, Qt::CaseInsensitive) == 0
            || m_cdsType.text(i, QStringLiteral("ServiceTypeID")) == remark)
            return m_cdsType.text(i, QStringLiteral("ServiceTypeID"));
    }
    return {};
}

// Empty when the id is not among the VPellow rows loaded at start.
QString QueueController::letterOf(const QString &serviceTypeId) const
{
    for (int i = 0; i < m_cdsType.rowCount(); ++i)
        if (m_cdsType.text(i, QStringLiteral("ServiceTypeID")) == serviceTypeId)
            return m_cdsType.text(i, QStringLiteral("ServiceType"));
    return {};
}

bool QueueController::firstRow(const QString &sql, RecordSet *found)
{
    // Only the oldest row is used: it is all that is read.
    const foundation::Outcome<RecordSet> o = m_gateway.OpenSql(sql, 1);
    // found is set even when the result is empty; the return is true only when there is a row.
    if (o.raised())
        throw Failure{o.error};
    *found = o.value;
    return !found->isEmpty();
}

bool QueueController::findTicket(const TWinInfo &w, const QString &requested, RecordSet *found)
{
    // If this round already read the line empty, every query is skipped.
    if (lineKnownEmpty())
        return false;
    const QString store = m_settings.LocateID;
    // Order of search: the requested business, then, for a window whose IsAcceptNum is "1", any
    // ticket waiting past its business's non-zero Overwaittime, then the window's own businesses.
    if (!requested.isEmpty()
        && firstRow(
            sqlText(
                QStringLiteral("SELECT SERVICETYPEID,QueueNum,ID from Queue where ServiceTypeID=%1 and LocateID=%2 and "
                               "Status=%3  ORDER BY InDateTime "),
                requested, store, ticketstatus::Waiting),
            found))
        return true;
    if (w.IsAcceptNum == QLatin1String("1")
        && firstRow(
            sqlText(QStringLiteral(
                        "SELECT\r\nQueue.SERVICETYPEID,Queue.QueueNum,Queue.ID\r\nFROM QUEUE, VPellow P\r\nWHERE \r\n"
                        "(Queue.STATUS=%1)\r\nAND (DATEDIFF(minute,Queue.IndateTime,getDate())>P.Overwaittime)\r\n"
                        "AND (Queue.LocateID=P.LocateID) AND (QUEUE.LocateID=%2 )\r\n"
                        "AND (QUEUE.ServiceTypeID=P.ServiceTypeID) \r\n"
                        "AND (IsNull(P.Overwaittime,0)<>0) ORDER BY InDateTime"),
                    ticketstatus::Waiting, store),
            found))
        return true;
    // A priority window searches its slots in order; any other window takes the oldest ticket of
    // any of its ten businesses.
    return w.First ? firstBySlots(w, found) : oldestOfWindow(w, found);
}

bool QueueController::oldestOfWindow(const TWinInfo &w, RecordSet *found)
{
    // The oldest waiting ticket of any of the ten main businesses. The front of the
    // line is read first; the whole line only when none of it is this window's.
    const QString sql =
        sqlText(QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status=%1)and(LocateID=%2) Order by "
                               "IndateTime"),
                ticketstatus::Waiting, m_settings.LocateID);
    // Reads growing prefixes of the line: 8 rows, then 512, then all of it. Each pass reads again
    // from the front, so a window whose business is near the front costs one small read.
    for (const int limit : {8, 512, -1}) {
        const foundation::Outcome<RecordSet> o = limit < 0 ? m_gateway.OpenSql(sql) : m_gateway.OpenSql(sql, limit);
        if (o.raised())
            throw Failure{o.error};
        // An empty result at any size means the whole line is empty; lineKnownEmpty relies on this
        // for the rest of the round.
        if (o.value.isEmpty())
            m_lineSeenEmpty = true;
        for (int r = 0; r < o.value.rowCount(); ++r) {
            const QString type = o.value.text(r, QStringLiteral("SERVICETYPEID"));
            for (const QString &mine : w.ServiceTypes) {
                if (!mine.isEmpty() && mine == type) {
                    // A one-row set with the same fields, so the caller reads row 0 just as with
                    // firstRow's result.
                    RecordSet one(o.value.fields());
                    one.appendRow(o.value.row(r));
                    one.mergeChangeLog();
                    *found = one;
                    return true;
                }
            }
        }
        // A pass that got fewer rows than it asked for saw the whole line. For a line of 20
        // tickets, the 8-row pass is full, the 512-row pass returns 20, and the loop stops there.
        if (o.value.rowCount() < limit)
            break; // that was the whole line
    }
    return false;
}

bool QueueController::firstBySlots(const TWinInfo &w, RecordSet *found)
{
    // A priority window takes its business slots in order, each with the same slot of
    // its extension row; SelectionMode groups the slots. Each mode's statements are
    // written as they always were, spacing and all.
    const QString store = m_settings.LocateID, waiting = ticketstatus::Waiting;
    // Slot i of the main businesses is always paired with slot i of the extension row.
    const QString *m = w.ServiceTypes, *x = w.ExtraServiceTypes;
    const int mode = m_settings.info.SelectionMode;
    // Mode 2 uses three groups, slots 0-3, 4-6 and 7-9. The first group with a waiting ticket
    // wins, oldest first within the group.
    if (mode == 2)
        return firstRow(
                   sqlText(
                       QStringLiteral(
                           " Select SERVICETYPEID,QueueNum,ID from Queue Where (Status=%1) and (LocateID=%2)  and "
                           "((ServiceTypeID = %3) OR (ServiceTypeID = %4) OR (ServiceTypeID = %5) OR (ServiceTypeID "
                           "= %6)  Or  (ServiceTypeID = %7) OR (ServiceTypeID = %8) OR (ServiceTypeID = %9) OR "
                           "(ServiceTypeID = %10) )  Order by IndateTime "),
                       waiting, store, m[0], m[1], m[2], m[3], x[0], x[1], x[2], x[3]),
                   found)
               || firstRow(
                   sqlText(QStringLiteral(
                               " Select SERVICETYPEID,QueueNum,ID from Queue Where (Status=%1)and(LocateID=%2)   and "
                               "((ServiceTypeID = %3) OR (ServiceTypeID = %4) OR (ServiceTypeID = %5)  Or "
                               "(ServiceTypeID = %6) OR (ServiceTypeID = %7) OR (ServiceTypeID = %8))  order by "
                               "IndateTime"),
                           waiting, store, m[4], m[5], m[6], x[4], x[5], x[6]),
                   found)
               || firstRow(
                   sqlText(QStringLiteral(
                               "Select SERVICETYPEID,QueueNum,ID from Queue Where (Status=%1) and(LocateID=%2)  and "
                               "((ServiceTypeID = %3)or(ServiceTypeID = %4) OR (ServiceTypeID = %5) Or "
                               "(ServiceTypeID = %6)or(ServiceTypeID = %7) OR (ServiceTypeID = %8))  order by "
                               "IndateTime"),
                           waiting, store, m[7], m[8], m[9], x[7], x[8], x[9]),
                   found);
    // Mode 3: the first six slots one by one, then the last four together; otherwise
    // the ten slots one by one.
    const int single = mode == 3 ? 6 : 10;
    const QString slot =
        mode == 3
            ? QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status=%1) and ((ServiceTypeID = "
                             "%2)Or(ServiceTypeID = %3) )and(locateID=%4) order by IndateTime")
            : QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status=%1) and ((ServiceTypeID = "
                             "%2) Or (ServiceTypeID = %3) )and(locateID=%4) order by IndateTime");
    // Mode 3 tries slots 0 to 5 one at a time; other modes try all ten. The first slot with a
    // waiting ticket wins.
    for (int i = 0; i < single; ++i)
        if (firstRow(sqlText(slot, waiting, m[i], x[i], store), found))
            return true;
    // Mode 3 then takes the oldest ticket of slots 6 to 9 together.
    return mode == 3
           && firstRow(
               sqlText(QStringLiteral(
                           "Select SERVICETYPEID,QueueNum,ID from Queue Where (Status=%1)and(LocateID=%2) and "
                           "((ServiceTypeID = %3) OR (ServiceTypeID = %4) OR (ServiceTypeID = %5) OR (ServiceTypeID = "
                           "%6) Or (ServiceTypeID = %7) OR (ServiceTypeID = %8) OR (ServiceTypeID = %9) OR "
                           "(ServiceTypeID = %10))  Order by IndateTime "),
                       waiting, store, m[6], m[7], m[8], m[9], x[6], x[7], x[8], x[9]),
               found);
}

TCorvin QueueController::callNext(const QString &windowId, const QString &remark)
{
    TCorvin result;
    TWinInfo *w = window(windowId);
    if (!w)
        return result;
    const QString store = m_settings.LocateID;
    RecordSet found;
    // Nothing found: the request stays standing, so a ticket announced by the watcher brings a new
    // reading.
    if (!findTicket(*w, requestedBusiness(remark), &found)) {
        m_callStanding = true;
        ++m_emptyCalls;
        // The count runs for the whole store. With LedTime 100, the 41st empty call in a row (41 ×
        // 2.5 = 102.5) puts the window's screen back to welcome text and restarts the count.
        if (m_emptyCalls * 2.5 > m_settings.info.LedTime) {
            m_emptyCalls = 0;
            m_screenMode = ScreenWelcome;
            TCorvin idle;
            idle.WindowID = w->WindowID;
            idle.LedAddr = w->LedAddr;
            m_screens.UpdateScreens(ScreenWelcome, displayText(w->WindowID, QStringLiteral("欢迎光临")),
                                    remarkText(w->WindowID, QStringLiteral("欢迎光临")), idle);
        }
        // The window's previous ticket is closed even when nothing new was found.
        finishServing(*w);
        return result;
    }
    result.ServiceTypeID = found.text(0, QStringLiteral("SERVICETYPEID"));
    result.QueueNum = found.text(0, QStringLiteral("QueueNum"));
    result.QueueID = found.text(0, QStringLiteral("ID"));
    result.ServiceType = letterOf(result.ServiceTypeID);
    result.WindowID = w->WindowID;
    result.LedAddr = w->LedAddr;
    m_emptyCalls = 0;
    m_voice.resetIdle();
    // UserCode is read again, so the procedure gets the clerk configured for the window now.
    w->UserCode =
        scalar(sqlText(QStringLiteral("Select UserCode From WindowStatus_config where (WindowID=%1)and(LocateID=%2)"),
                       w->WindowID, store));
    // The procedure's success decides whether anything is shown, said or stored locally.
    const bool moved = m_gateway.ExecSql(sqlText(QStringLiteral("Exec sp_UpdateCallService %1,%2,%3,%4,%5,%6,%7 ,%8 "),
                                                 store, result.ServiceType, result.QueueNum, w->WindowID, w->UserCode,
                                                 result.QueueID, w->QueueID, QString()));
    if (!moved) {
        // The ticket went elsewhere or the clerk withdrew meanwhile: nothing was
        // called, so nothing is shown or said; the next tick decides again (with
        // requests pushed, a tick that reads: no change may come to bring one).
        monitorMessage(QStringLiteral("窗口%1呼叫失败：%2").arg(w->WindowID, m_gateway.lastError()));
        flagsChanged();
        return TCorvin();
    }
    // Local state changes only after the database has taken the call.
    result.HasNumber = true;
    w->CallType = result.ServiceType;
    w->CallNumber = result.QueueNum;
    w->QueueID = result.QueueID;
    // Lets finishServing close this ticket on the window's next pause or empty call.
    w->QueueFinished = false;
    w->State = callflag::CallNext;
    m_calledThisTick = true;
    m_screenMode = ScreenCall;
    m_screens.UpdateScreens(ScreenCall, w->DisplayText, w->RemarkText, result);
    m_voice.announce(result.ServiceType, result.QueueNum, w->WindowID);
    refreshMonitor(w);
    return result;
}

TCorvin QueueController::recall(const QString &windowId, const QString &read)
{
    TCorvin result;
    TWinInfo *w = window(windowId);
    if (!w)
        return result;
    // Without a remembered call, the request is still answered and the window marked Recall, but
    // nothing is shown or said.
    if (!w->CallType.isEmpty() && !w->CallNumber.isEmpty()) {
        result.ServiceType = w->CallType;
        result.QueueNum = w->CallNumber;
        result.QueueID = w->QueueID;
        result.WindowID = w->WindowID;
        result.LedAddr = w->LedAddr;
        result.HasNumber = true;
        m_voice.resetIdle();
    }
    // Answered only if the flag still holds the value this reading saw, as in answer.
    exec(sqlText(
        QStringLiteral(" Update WindowFlag set CallFlag=%1  Where (WindowID=%2)and(LocateID=%3) and CallFlag=%4"),
        callflag::Answered, w->WindowID, m_settings.LocateID, read));
    w->State = callflag::Recall;
    w->StateTime = m_clock();
    refreshMonitor(w);
    if (result.HasNumber) {
        m_calledThisTick = true;
        m_screenMode = ScreenRecall;
        m_screens.UpdateScreens(ScreenRecall, w->DisplayText, w->RemarkText, result);
        m_voice.announce(result.ServiceType, result.QueueNum, w->WindowID);
    }
    return result;
}

void QueueController::pause(const QString &windowId, const QString &read)
{
    TWinInfo *w = window(windowId);
    if (!w)
        return;
    w->State = callflag::Pause;
    w->StateTime = m_clock();
    // The screen shows the pause before the request is answered and the ticket closed.
    m_screenMode = ScreenPause;
    TCorvin call;
    call.WindowID = w->WindowID;
    call.LedAddr = w->LedAddr;
    m_screens.UpdateScreens(ScreenPause, w->DisplayText, w->RemarkText, call);
    answer(*w, read);
    finishServing(*w);
    refreshMonitor(w);
}

void QueueController::welcome(const QString &windowId, const QString &read)
{
    TWinInfo *w = window(windowId);
    if (!w)
        return;
    bool numeric = false;
    const int n = w->WindowID.toInt(&numeric);
    // A non-numeric WindowID throws, which ends the whole reading in TimerMainTimer's catch; later
    // rows wait for the next tick.
    if (!numeric)
        throw Failure{QStringLiteral("'%1' is not a valid integer value").arg(w->WindowID)};
    // Window numbers up to 9 get a space before the suffix and larger ones do not. The DisplayText
    // row, when present, wins.
    const QString display =
        displayText(w->WindowID, w->WindowID + (n > 9 ? QStringLiteral("号窗口") : QStringLiteral(" 号窗口")));
    const QString remark = remarkText(w->WindowID, QStringLiteral("欢迎光临"));
    m_screenMode = ScreenWelcome;
    TCorvin call;
    call.WindowID = w->WindowID;
    call.LedAddr = w->LedAddr;
    m_screens.UpdateScreens(ScreenWelcome, display, remark, call);
    answer(*w, read);
    w->State = callflag::Listening;
    refreshMonitor(w);
}

void QueueController::clear(const QString &queueId, const QString &read)
{
    // Keyed by ticket, not window: every flag row of the store that holds this QueueID and the
    // read value is answered.
    exec(sqlText(QStringLiteral("Update WindowFlag Set CallFlag=%1where (QueueID=%2)and(LocateID=%3) and CallFlag=%4"),
                 callflag::Answered, queueId, m_settings.LocateID, read));
}

// A request the terminal wrote after the tick read the row (a call right after the
// greeting) stays in the row: the next reading answers it, where an unconditional
// answer would have wiped it out.
void QueueController::answer(const TWinInfo &w, const QString &read)
{
    // The CallFlag condition is what makes the update skip a row the terminal has rewritten since.
    exec(
        sqlText(QStringLiteral("Update WindowFlag set CallFlag=%1 Where (WindowID=%2)and(LocateID=%3) and CallFlag=%4"),
                callflag::Answered, w.WindowID, m_settings.LocateID, read));
}

void QueueController::finishServing(TWinInfo &w)
{
    // QueueFinished stops repeat updates until the next call clears it.
    if (w.QueueFinished)
        return;
    // Only a ticket still Serving is finished. If the update fails, the flag stays false and the
    // next pause or empty call tries again.
    if (m_gateway.ExecSql(sqlText(QStringLiteral("Update Queue Set Status=%1,EndDateTime=GetDate() Where (ID=%2) and "
                                                 "(Status=%3)and(LocateID=%4)"),
                                  ticketstatus::Finished, w.QueueID, ticketstatus::Serving, m_settings.LocateID)))
        w.QueueFinished = true;
}

QString QueueController::monitorLine(const TWinInfo &w) const
{
    QString line = w.WindowID + QStringLiteral("号窗口    ");
    // A window without a flag row shows only the warning, with no time or clerk.
    if (!w.HasFlagRow)
        return line + QStringLiteral(" 缺少WindowFlag记录，不能叫号");
    if (w.State == callflag::Listening)
        line += QStringLiteral(" 监听......");
    else if (w.State == callflag::CallNext)
        line += QStringLiteral(" 呼叫..") + w.CallType + w.CallNumber;
    else if (w.State == callflag::Recall)
        line += QStringLiteral(" 复呼..") + w.CallType + w.CallNumber;
    else if (w.State == callflag::Pause)
        line += QStringLiteral(" 暂停......");
    // A state outside the four known ones shows no state text, only the time and the clerk.
    return line + QStringLiteral("   ") + QLocale().toString(w.StateTime, QLocale::LongFormat)
           + QStringLiteral("   员工：") + w.UserCode;
}

void QueueController::refreshMonitor(const TWinInfo *changed)
{
    // One line per window. After a handler only its window's line can differ, so only
    // that one is written again (formatting a hundred lines per call would cost more
    // than the call).
    if (changed && m_lines.size() == m_windows.size()) {
        // The pointer's offset into m_windows gives the index; this holds because window() returns
        // pointers into that vector. When the line and window counts differ (first call, or after
        // a reload), every line is rebuilt instead.
        const qsizetype i = changed - m_windows.constData();
        if (i >= 0 && i < m_lines.size())
            m_lines[i] = monitorLine(*changed);
    } else {
        m_lines.clear();
        for (const TWinInfo &w : qAsConst(m_windows))
            m_lines << monitorLine(w);
    }
    m_monitor = m_lines;
    emit monitorChanged();
}

bool QueueController::resetWindowFlags(foundation::Dialogs &dialogs)
{
    // The input starts as a single space; the trimmed comparisons below drop it.
    QString password = QStringLiteral(" ");
    if (!dialogs.input(QStringLiteral("Input Box"), QStringLiteral("PWD"), password))
        return false;
    // The built-in account's password; the menu's old "WREN" only while that is unchanged.
    const foundation::BuiltInPassword builtIn = foundation::readBuiltInPassword(m_gateway);
    // An error reading the built-in password rejects any input.
    const bool accepted = builtIn.error.isEmpty()
                          && (builtIn.isDefault() ? password == QLatin1String("WREN")
                                                        || password.trimmed() == foundation::kBuiltInDefaultPassword
                                                  : foundation::verifyPassword(builtIn.hash, password.trimmed()));
    if (!accepted) {
        dialogs.messageBox(QStringLiteral("密码错误"), QString(), foundation::MbOk);
        return false;
    }
    const QString store = m_settings.LocateID;
    // Deletes every flag row of the store, then creates rows for windows 1 to 30 with the Recall
    // flag, whatever windows are configured.
    exec(sqlText(QStringLiteral("delete from  windowflag where LocateID=%1"), store));
    for (int n = 1; n <= 30; ++n)
        exec(sqlText(QStringLiteral("insert into windowflag(windowid,callflag,LocateID)values(%1,%2,%3 )"),
                     QString::number(n), callflag::Recall, store));
    dialogs.messageBox(QStringLiteral("成功！"), QString(), foundation::MbOk);
    return true;
}

} // namespace controller
