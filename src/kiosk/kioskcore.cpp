/*
 * Runs the ticket kiosk. It reads the store's windows, businesses, print lines and work hours, and
 * maps the businesses onto twelve button slots. On a press it draws a number, records it, builds
 * the on-screen prompt and prints the ticket. createService checks the store and then calls
 * StartService, which fills the slots, operations and windows that TakeTicketed and issueTicket
 * index. Timers drive the rest: TimerTimeTimer rolls half days and locks buttons outside work
 * hours, TimerPropmtTimer blinks and hides the prompt, and the alert timer clears a clock alert.
 * Views learn of state changes through changed().
 */
#include "kioskcore.h"

#include "foundation/changekeys.h"
#include "foundation/changewatcher.h"
#include "foundation/datamodule.h"
#include "foundation/dialogs.h"
#include "foundation/inifile.h"
#include "foundation/ticketlink.h"
#include "foundation/waitestimate.h"

#include "database/queuecodes.h"
#include "database/sqlquote.h"

namespace kiosk {

namespace {

// The noon boundary decides between AMEndNum and PMEndNum and triggers the half-day roll in
// TimerTimeTimer.
const QTime kNoon(12, 0, 0);

namespace businessstatus = database::businessstatus;
namespace ticketstatus = database::ticketstatus;
using database::sqlText;

// The ticket query's columns and joins, shared by the issued ticket and the designer's
// sample.
const QString kTicketColumns =
    QStringLiteral("b.LocateNM '营业厅', c.servicetype as '业务类型',c.servicedescription as '业务名称', "
                   "c.Identifier as '业务说明', a.QueueNum as '排队号码', a.InDateTime '取号时间', "
                   "a.Mobile as '手机号码' ,");
// The joins end with a space so a where clause can follow, as in printTicket; sampleTicket appends
// nothing and takes the first row.
const QString kTicketJoins =
    QStringLiteral(" from Queue a inner Join Locate b on A.locateID = b.LocateID "
                   "inner join VPellow c on C.ServiceTypeID = A.ServiceTypeID  and C.LocateID = A.LocateID ");

} // namespace

// An empty Clock falls back to the local wall clock.
KioskCore::KioskCore(foundation::Gateway &gateway, KioskSettings &settings, KioskLayout &layout,
                     foundation::Dialogs &dialogs, TicketPrinter &printer, QString appDir, Clock clock, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_settings(settings), m_layout(layout), m_dialogs(dialogs),
      m_printer(printer), m_appDir(std::move(appDir)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    m_alertTimer.setInterval(kAlertProbeMs);
    connect(&m_alertTimer, &QTimer::timeout, this, &KioskCore::AlertTimerTimer);
    // There are always twelve slots, named SpeedButton1 to SpeedButton12, so slot numbers 1–12
    // match the PrintSys.ini sections that hold their positions.
    m_slots.resize(12);
    for (int i = 0; i < 12; ++i)
        m_slots[i].ButtonName = QStringLiteral("SpeedButton%1").arg(i + 1);
}

KioskCore::~KioskCore() = default;

void KioskCore::message(const QString &text, const QString &caption)
{
    m_dialogs.messageBox(text, caption, foundation::MbOk);
}

void KioskCore::alert(const QString &text)
{
    m_alert = text;
    // Each alert restarts its clock, so kAlertSeconds counts from the latest alert.
    m_alertSince = m_clock();
    m_alertTimer.start();
}

bool KioskCore::serverClockAnswers()
{
    const foundation::Outcome<QString> o =
        m_gateway.SqlScalar(QStringLiteral("Select Convert(varchar(12),getDate(),108)"));
    return o.ok() && !o.value.isEmpty();
}

void KioskCore::AlertTimerTimer()
{
    if (m_alert.isEmpty()) {
        m_alertTimer.stop();
        return;
    }
    // The alert is cleared after kAlertSeconds, or as soon as the server's clock query answers
    // again, whichever comes first.
    if (m_alertSince.secsTo(m_clock()) >= kAlertSeconds || serverClockAnswers())
        dismissAlert();
}

void KioskCore::dismissAlert()
{
    m_alertTimer.stop();
    // The timer stops even when no alert is set, and changed is emitted only when an alert was
    // actually cleared.
    if (m_alert.isEmpty())
        return;
    m_alert.clear();
    emit changed();
}

bool KioskCore::createService()
{
    const foundation::Outcome<QString> store = m_gateway.SqlScalar(
        sqlText(QStringLiteral("Select LocateNM from Locate where LocateID=%1 "), m_settings.LocateID.trimmed()));
    // When the middle tier cannot be reached, every button is hidden and the service does not
    // start.
    if (!store.ok()) {
        for (TOperBtn &b : m_slots)
            b.visible = false;
        message(QStringLiteral("连接中间层出错！"), QStringLiteral("系统提示"));
        emit changed();
        return false;
    }
    // An empty name means LocateID is not found in Locate, so the settings form is requested
    // instead of starting.
    if (store.value.isEmpty()) {
        emit settingsNeeded();
        return false;
    }
    m_storeName = store.value;
    // Resets the counters of the hidden exit gesture read by endButton.
    m_gestureTop = m_gestureBottom = 0;
    StartService();
    return true;
}

void KioskCore::StartService()
{
    // The order matters: a day roll here empties Queue and resets Pellow before RefreshOper reads
    // the businesses and their numbers.
    startOfDayCheck();
    RefreshWin();
    RefreshOper();
    RefreshPrint();
    RefreshTime();
    m_running = true;
    emit changed();
}

void KioskCore::StopService()
{
    m_running = false;
    m_ops.clear();
    m_wins.clear();
    m_work = {};
    // Each slot keeps only its button name, and OperIndex -1 marks it unassigned for TakeTicketed
    // and the timers.
    for (TOperBtn &b : m_slots)
        b = TOperBtn{false, -1, b.ButtonName, {}, false, false, 0, 0};
}

bool KioskCore::startOfDayCheck()
{
    const foundation::Outcome<foundation::RecordSet> now = m_gateway.OpenSql(
        QStringLiteral("Select Convert(varchar(10),getDate(),120)NowDate, Convert(varchar(12),getDate(),108) NowTime"));
    // Without the server's date nothing is checked, and m_lastCheck keeps its old value.
    if (!now.ok() || now.value.isEmpty())
        return false;
    m_serverDate = QDate::fromString(now.value.text(0, QStringLiteral("NowDate")), QStringLiteral("yyyy-MM-dd"));
    m_lastCheck = QTime::fromString(now.value.text(0, QStringLiteral("NowTime")), QStringLiteral("HH:mm:ss"));
    const foundation::Outcome<foundation::RecordSet> last = m_gateway.OpenSql(
        sqlText(
            QStringLiteral("Select Convert(varchar(10),IndateTime,120) LastDate From Queue Where LocateID =%1 Order By "
                           "InDateTime Desc"),
            m_settings.LocateID),
        1);
    const QString lastDate = last.value.text(0, QStringLiteral("LastDate"));
    // With an empty Queue, lastDate stays empty and nothing is reset. A newest ticket from a day
    // other than the server's today triggers InitQueue.
    if (!lastDate.isEmpty() && lastDate != m_serverDate.toString(QStringLiteral("yyyy-MM-dd")))
        InitQueue();
    return true;
}

void KioskCore::InitQueue()
{
    const QString store = m_settings.LocateID;
    // The steps run in order, and a failure is shown without stopping later steps. Tickets are
    // marked finished, copied to QueueBackup and deleted. Numbering then restarts at 1, and
    // businesses closed for the half day return to Normal.
    const struct {
        QString sql;
        const char *failure;
    } steps[] = {
        {sqlText(QStringLiteral("Update Queue Set Status=%1where (LocateID=%2)"), ticketstatus::Finished, store),
         "更新Queue数据出错！(In InitQueue)"},
        {sqlText(QStringLiteral("Insert Into QueueBackup Select * from Queue Where(LocateID=%1)"), store),
         "插入QueueBackup数据出错！(In InitQueue)"},
        {sqlText(QStringLiteral("Delete From Queue Where (LocateID=%1)"), store), "删除Queue数据出错！(In InitQueue)"},
        {sqlText(QStringLiteral("Update Pellow Set QueueNum='1'where (LocateID=%1)"), store),
         "更新Pellow排队号码出错！(In InitQueue)"},
        {sqlText(QStringLiteral("Update Pellow Set Status=%1 Where (LocateID=%2)and (Status=%3)"),
                 businessstatus::Normal, store, businessstatus::HalfDayUsedUp),
         "更新Pellow业务状态出错！(In InitQueue)"},
    };
    for (const auto &s : steps)
        if (!m_gateway.ExecSql(s.sql))
            message(QString::fromUtf8(s.failure));
}

void KioskCore::RefreshWin()
{
    m_wins.clear();
    const foundation::Outcome<foundation::RecordSet> rows = m_gateway.OpenSql(
        sqlText(QStringLiteral("Select * from WindowStatus_Config where (LocateID=%1) Order by LocateID,windowID"),
                m_settings.LocateID));
    // With no windows configured, the list stays empty and only a message is shown.
    if (rows.value.isEmpty()) {
        message(QStringLiteral("系统未配置窗口！"), QString());
        return;
    }
    for (int r = 0; r < rows.value.rowCount(); ++r) {
        TQueueWin w;
        w.WindowID = rows.value.value(r, QStringLiteral("WindowID")).toInt();
        // Columns ServiceType0–9 fill ServiceTypes 0–9. When a ConfigEx row exists, its columns
        // fill 10–19.
        for (int i = 0; i < 10; ++i)
            w.ServiceTypes[i] = rows.value.text(r, QStringLiteral("ServiceType%1").arg(i));
        const foundation::Outcome<foundation::RecordSet> ex = m_gateway.OpenSql(
            sqlText(QStringLiteral("SELECT * FROM WindowStatus_ConfigEx WHERE WINDOWID=%1and LocateID=%2 "),
                    QString::number(w.WindowID), m_settings.LocateID));
        if (!ex.value.isEmpty())
            for (int i = 0; i < 10; ++i)
                w.ServiceTypes[10 + i] = ex.value.text(0, QStringLiteral("ServiceType%1").arg(i));
        m_wins << w;
    }
}

void KioskCore::RefreshOper()
{
    // Every slot is cleared first, so a business gone from Pellow loses its button.
    for (TOperBtn &b : m_slots) {
        b.visible = false;
        b.Used = false;
        b.OperIndex = -1;
    }
    m_ops.clear();
    const foundation::Outcome<foundation::RecordSet> rows = m_gateway.OpenSql(
        sqlText(QStringLiteral(
                    "Select * from Pellow Where (Status <> %1) and (LocateID=%2) Order By BIsMobile desc,ServiceType "),
                businessstatus::Hidden, m_settings.LocateID));
    const int n = rows.value.rowCount();
    if (n == 0) {
        message(QStringLiteral("未配置系统业务！"), QString());
        emit changed();
        return;
    }
    const foundation::IniFile ini(m_appDir + QStringLiteral("PrintSys.ini"));
    for (int k = 1; k <= n; ++k) {
        // The section depends on the business count. With n businesses, Number<n> lists ID1..IDn
        // as the slots to use. For example, three businesses with Number3 ID1=2, ID2=5, ID3=7 use
        // slots 2, 5 and 7. A missing key defaults to slot 1.
        const int slot = ini.readInteger(QStringLiteral("Number%1").arg(n), QStringLiteral("ID%1").arg(k), 1);
        if (slot >= 1 && slot <= 12)
            m_slots[slot - 1].Used = true;
    }
    int next = 0; // the search goes on after the slot given to the previous business
    for (int k = 0; k < n; ++k) {
        const foundation::RecordSet &r = rows.value;
        TOperation op{r.text(k, QStringLiteral("ServiceTypeID")),      r.text(k, QStringLiteral("ServiceType")),
                      r.text(k, QStringLiteral("servicedescription")), r.text(k, QStringLiteral("Identifier")),
                      r.value(k, QStringLiteral("QueueNum")).toInt(),  r.value(k, QStringLiteral("AMEndNum")).toInt(),
                      r.value(k, QStringLiteral("PMEndNum")).toInt(),  r.text(k, QStringLiteral("Status"))};
        m_ops << op;
        // Businesses take the used slots in ascending order, following the query's order of
        // BIsMobile descending then ServiceType. next only moves forward.
        while (next < 12 && !m_slots.at(next).Used)
            ++next;
        if (next >= 12)
            continue; // no slot left: this business gets no button
        TOperBtn &b = m_slots[next++];
        b.caption = op.servicedescription;
        b.visible = true;
        b.top = ini.readInteger(b.ButtonName, QStringLiteral("Top"), 1);
        b.left = ini.readInteger(b.ButtonName, QStringLiteral("left"), 1);
        // Only a business in Normal status gets an enabled button.
        b.enabled = op.Status == businessstatus::Normal;
        b.OperIndex = k;
    }
    // A slot named in the file that no business reached shows nothing.
    for (TOperBtn &b : m_slots)
        if (b.OperIndex < 0)
            b.Used = false;
    emit changed();
}

void KioskCore::RefreshPrint()
{
    // There are always five lines, blank where print_text has fewer rows; rows beyond the fifth
    // are ignored.
    m_printLines = QStringList(5);
    const foundation::Outcome<foundation::RecordSet> rows = m_gateway.OpenSql(
        sqlText(QStringLiteral("select * from print_text Where LocateID=%1order by textcode "), m_settings.LocateID));
    for (int i = 0; i < rows.value.rowCount() && i < 5; ++i)
        m_printLines[i] = rows.value.text(i, QStringLiteral("Content"));
}

void KioskCore::RefreshTime()
{
    const foundation::Outcome<foundation::RecordSet> rows = m_gateway.OpenSql(
        sqlText(QStringLiteral("Select TheName,TheNumber from QueueSys Where LocateID=%1"), m_settings.LocateID));
    // With no configuration rows, m_work keeps its previous hours.
    if (rows.value.isEmpty()) {
        message(QStringLiteral("系统配置时间为空！"));
        return;
    }
    const struct {
        const char *name;
        const char *missing;
    } names[] = {{"AMStartTime", "读取系统上午开始取票时间出错！"},
                 {"AMEndTime", "读取系统上午结束取票时间出错！"},
                 {"PMStartTime", "读取系统下午开始取票时间出错！"},
                 {"PMEndTime", "读取系统下午结束取票时间出错！"}};
    QString texts[4];
    // Each of the four names is looked up by TheName. A missing one is reported and its text stays
    // empty, so parsing below then fails.
    for (int i = 0; i < 4; ++i) {
        bool found = false;
        for (int r = 0; r < rows.value.rowCount(); ++r)
            if (rows.value.text(r, QStringLiteral("TheName")) == QLatin1String(names[i].name)) {
                texts[i] = rows.value.text(r, QStringLiteral("TheNumber")).trimmed();
                found = true;
                break;
            }
        if (!found)
            message(QString::fromUtf8(names[i].missing));
    }
    QTime times[4];
    for (int i = 0; i < 4; ++i) {
        // Both "8:30:00" and "8:30" are accepted. The first time that cannot be parsed ends the
        // refresh before m_work changes.
        times[i] = QTime::fromString(texts[i], QStringLiteral("H:mm:ss"));
        if (!times[i].isValid())
            times[i] = QTime::fromString(texts[i], QStringLiteral("H:mm"));
        if (!times[i].isValid()) {
            message(QStringLiteral("转换系统配置时间格式出错！"));
            return;
        }
    }
    m_work = {times[0], times[1], times[2], times[3]};
}

void KioskCore::showUsedButtons()
{
    for (TOperBtn &b : m_slots)
        b.visible = b.Used;
}

void KioskCore::TakeTicketed(int slotNumber)
{
    if (m_positionMode) {
        m_dialogs.messageBox(QStringLiteral("请取消按钮显示位置设置！"), QStringLiteral("排队系统"),
                             foundation::MbOk | foundation::MbIconWarning);
        return;
    }
    // Slot numbers outside 1–12, and slots with no business, are ignored.
    if (slotNumber < 1 || slotNumber > 12 || m_slots.at(slotNumber - 1).OperIndex < 0)
        return;
    // Buttons are hidden while issuing, and afterwards only slots marked Used are shown, whatever
    // their visibility was before.
    for (TOperBtn &b : m_slots)
        b.visible = false;
    issueTicket(m_slots[slotNumber - 1]);
    showUsedButtons();
    emit changed();
}

void KioskCore::issueTicket(TOperBtn &slot)
{
    ServerNow now;
    if (!readServerNow(&now))
        return;
    // The ID's stem combines the server's compact day with the kiosk's own time of day.
    const QString stem = now.day + m_clock().time().toString(QStringLiteral("HHmmss"));
    TOperation &op = m_ops[slot.OperIndex];
    QString number;
    if (!drawNumber(now.day, op, &number))
        return;
    // For example, a server time of 11:59:59 compares the number with AMEndNum, while 12:00:00 and
    // later use PMEndNum.
    const int limit = QTime::fromString(now.time, QStringLiteral("HH:mm:ss")) < kNoon ? op.AMEndNum : op.PMEndNum;
    int count = -1;
    // Under IsOtherWait, waitingText returns a list and leaves count at -1.
    const QString waitText = waitingText(op, &count);
    const QString windows = staffedWindows(op);
    // The ticket ID is the stem followed by the business letter, the number and LocateID.
    const QString id = stem + op.ServiceType + number + m_settings.LocateID;
    recordTicket(slot, op, id, number, limit);

    m_prompt.LBNum = op.ServiceType + number;
    m_prompt.LBOper = op.servicedescription;
    m_prompt.LBWin = windows;
    m_prompt.LBIden = op.Identifier;
    // On screen, the count sentence appears only when someone is waiting; under IsOtherWait, the
    // per-business list replaces it.
    m_prompt.LBWait = m_settings.info.IsOtherWait ? waitText
                      : count >= 1                ? QStringLiteral("您前面有%1位用户等候....").arg(count)
                                                  : QString();
    // The window count is the number of 、 separators, one per staffed window. The text 无 counts as
    // 0, for which estimateWait returns unknown and nothing is added.
    if (m_settings.info.WaitEstimate && count >= 0 && !m_settings.info.IsOtherWait)
        m_prompt.LBWait += waitEstimateText(op, count, int(windows.count(QStringLiteral("、"))));
    m_prompt.LBTime = now.date + QLatin1Char(' ') + now.time;
    m_prompt.visible = true;
    m_promptTicks = 0;

    // On paper the sentence is printed also for nobody waiting.
    printTicket(op, number, windows, id,
                m_settings.info.IsOtherWait ? waitText
                                            : QStringLiteral("您前面有%1位用户等候....").arg(qMax(0, count)));
}

bool KioskCore::readServerNow(ServerNow *now)
{
    const foundation::Outcome<foundation::RecordSet> clock = m_gateway.OpenSql(
        QStringLiteral("Select Convert(varchar(10),getDate(),120)NowDate,Convert(varchar(12),getDate(),108)NowTime,"
                       "Convert(varchar(10),getDate(),112)TempDate"));
    // An empty result and a failed query both raise the alert, but only a failure is logged.
    if (!clock.ok() || clock.value.isEmpty()) {
        if (!clock.ok())
            qWarning("Pellow: the server's clock: %s", qPrintable(clock.error));
        alert(QStringLiteral("读取系统时间出错！"));
        return false;
    }
    *now = {clock.value.text(0, QStringLiteral("NowDate")), clock.value.text(0, QStringLiteral("NowTime")),
            clock.value.text(0, QStringLiteral("TempDate"))};
    return true;
}

bool KioskCore::drawNumber(const QString &day, const TOperation &op, QString *number)
{
    // The stored procedure draws the next number for the day, letter and store; an empty answer
    // becomes 001.
    const foundation::Outcome<QString> num = m_gateway.SqlScalar(
        sqlText(QStringLiteral("Exec sp_getQueueNum %1,%2,%3  "), day, op.ServiceType, m_settings.LocateID));
    if (!num.ok()) {
        // Direct path: the number could not be drawn; nothing is written.
        m_dialogs.messageBox(num.error, QStringLiteral("提示"), foundation::MbOk | foundation::MbIconError);
        return false;
    }
    *number = num.value.trimmed().isEmpty() ? QStringLiteral("001") : num.value.trimmed();
    return true;
}

QString KioskCore::waitingText(const TOperation &op, int *count)
{
    const QString store = m_settings.LocateID;
    if (m_settings.info.IsOtherWait) {
        const foundation::Outcome<foundation::RecordSet> list = m_gateway.OpenSql(sqlText(
            QStringLiteral(
                " Select Count(*) WaitNum,VPellow.ServiceType,VPellow.ServiceLevel  from   Queue Inner join VPellow On "
                "Queue.ServiceTypeID=VPellow.ServiceTypeID  and VPellow.LocateID=Queue.LocateID  Where  "
                "(Queue.Status=%1) "
                "and (Queue.LocateID=%2)  Group by Queue.ServiceTypeID,VPellow.ServiceType,ServiceLevel order by "
                "ServiceLevel desc "),
            ticketstatus::Waiting, store));
        // A failed list is reported, and the loop below then reads whatever rows the Outcome
        // holds.
        if (!list.ok())
            message(QStringLiteral("读取等候人数出错！") + list.error);
        QString text;
        // For example, A with 3 waiting and B with 0 give "A：3位 "; businesses with nobody waiting
        // are left out.
        for (int r = 0; r < list.value.rowCount(); ++r)
            if (list.value.value(r, QStringLiteral("WaitNum")).toInt() > 0)
                text += list.value.text(r, QStringLiteral("ServiceType")) + QStringLiteral("：")
                        + list.value.text(r, QStringLiteral("WaitNum")) + QStringLiteral("位 ");
        return text;
    }
    // WaitType 1: the whole store's line instead of the business's.
    const QString sql =
        m_settings.info.WaitType == 1
            ? sqlText(QStringLiteral("Select Count(*) WaitNum from Queue Where (Status=%1) and (LocateID=%2)"),
                      ticketstatus::Waiting, store)
            : sqlText(
                QStringLiteral(
                    "Select Count(*) WaitNum from Queue Where (ServiceTypeID=%1) and (Status=%2) and (LocateID=%3)"),
                op.ServiceTypeID, ticketstatus::Waiting, store);
    const foundation::Outcome<QString> c = m_gateway.SqlScalar(sql);
    if (!c.ok())
        message(QStringLiteral("读取等候人数出错！"));
    // For example, "5" sets count to 5, while an empty or non-numeric answer sets -1.
    bool ok = false;
    *count = c.value.trimmed().toInt(&ok);
    if (!ok)
        *count = -1; // no count: no waiting text
    return {};
}

// True when the windows' staffing read for earlier tickets still holds: the server
// announces every change of the store's window rows to this kiosk.
bool KioskCore::staffingWatched()
{
    foundation::ChangeWatcher *watcher = m_gateway.dataModule().changeWatcher();
    if (!watcher)
        return false;
    const QString key = foundation::changekeys::storeWindows(m_settings.LocateID);
    // A new store key replaces the subscription and drops the cached staffing. The callback clears
    // the cache on every announced change.
    if (!m_windowsWatch || m_windowsWatch->key() != key) {
        m_staffed.clear();
        m_windowsWatch = watcher->subscribe(key, [this] { m_staffed.clear(); });
    }
    const bool live = watcher->live(key);
    // The cache is also dropped when the watch is not live or the reading is older than
    // kStaffedTrustMs, so it is read again at least that often.
    if (!live || (m_staffedSince.isValid() && m_staffedSince.elapsed() >= kStaffedTrustMs))
        m_staffed.clear();
    // The timer restarts only while the cache is empty, so it measures from the reading that fills
    // it.
    if (m_staffed.isEmpty())
        m_staffedSince.start();
    return live;
}

// While the store's window rows are watched, one reading of its staffed windows serves
// the tickets until the next change: a store of thirty windows would otherwise read the
// ten of a business, one by one, at every minute's first ticket. When it fails, each
// window is read on its own as without a watch.
void KioskCore::readStaffing()
{
    const foundation::Outcome<foundation::RecordSet> o = m_gateway.OpenSql(
        sqlText(QStringLiteral("Select WindowID from WINDOWSTATUS_CONFIG where LocateID=%1 and UserCode<>'' "),
                m_settings.LocateID));
    // On a raised error the cache stays empty, and staffedWindows falls back to one query per
    // window.
    if (o.raised())
        return;
    // Every window in m_wins starts as unstaffed. Returned IDs that belong to m_wins turn true,
    // and any other IDs are ignored.
    for (const TQueueWin &w : qAsConst(m_wins))
        m_staffed.insert(w.WindowID, false);
    for (int r = 0; r < o.value.rowCount(); ++r) {
        bool number = false;
        const int id = o.value.text(r, QStringLiteral("WindowID")).trimmed().toInt(&number);
        if (number && m_staffed.contains(id))
            m_staffed[id] = true;
    }
}

QString KioskCore::staffedWindows(const TOperation &op)
{
    // A store of many windows would otherwise read each of them for every ticket.
    const bool watched = staffingWatched();
    if (watched && m_staffed.isEmpty() && !m_wins.isEmpty())
        readStaffing();
    QString windows;
    for (const TQueueWin &w : qAsConst(m_wins)) {
        // A window is checked once for the business, and the break stops at its first matching
        // type.
        for (const QString &type : w.ServiceTypes) {
            if (type != op.ServiceTypeID)
                continue;
            auto known = m_staffed.constFind(w.WindowID);
            bool staffed = false;
            if (watched && known != m_staffed.constEnd()) {
                staffed = *known;
            } else {
                // Staffed windows of this store only: one database may serve several stores.
                const foundation::Outcome<bool> o = m_gateway.SqlHasRows(
                    sqlText(QStringLiteral("Select windowID from WINDOWSTATUS_CONFIG where windowID=%1 and "
                                           "LocateID=%2 and UserCode<>'' "),
                            QString::number(w.WindowID), m_settings.LocateID));
                staffed = o.value;
                // A per-window answer is cached only while watched and only when the query did not
                // raise.
                if (watched && !o.raised())
                    m_staffed.insert(w.WindowID, staffed);
            }
            if (staffed)
                windows += QString::number(w.WindowID) + QStringLiteral("、");
            break;
        }
    }
    // For example, windows 3 and 7 staffed give 3、7、号窗口, and none staffed gives 无.
    return windows.isEmpty() ? QStringLiteral("无") : windows + QStringLiteral("号窗口");
}

void KioskCore::recordTicket(TOperBtn &slot, TOperation &op, const QString &id, const QString &number, int limit)
{
    const QString store = m_settings.LocateID;
    // The in-memory next number is the drawn one plus one, so number 007 sets QueueNum to 8.
    op.QueueNum = number.toInt() + 1;
    if (!m_gateway.ExecSql(sqlText(QStringLiteral("Exec sp_InsertQueue %1,%2,%3,%4,%5 "), id, op.ServiceTypeID, number,
                                   store, QString())))
        message(QStringLiteral("插入Queue排队号码出错！"));
    // The half day's last number closes the business until the next half day.
    const QString state = number.toInt() < limit ? businessstatus::Normal : businessstatus::HalfDayUsedUp;
    slot.enabled = state == businessstatus::Normal;
    if (!m_gateway.ExecSql(
            sqlText(QStringLiteral("Update Pellow Set Status=%1,QueueNum=%2 Where (ServiceTypeID=%3)and (LocateID=%4)"),
                    state, QString::number(op.QueueNum), op.ServiceTypeID, store)))
        message(QStringLiteral("更新Pellow排队号码出错！"));
    op.Status = state;
}

void KioskCore::printTicket(const TOperation &op, const QString &number, const QString &windows, const QString &id,
                            const QString &paperWaitText)
{
    TicketData t;
    t.title = m_layout.Line1Caption;
    placeLines(t);
    t.isOtherWait = m_settings.info.IsOtherWait;
    t.letter = op.ServiceType;
    t.number = number;
    t.business = op.servicedescription;
    t.documents = op.Identifier;
    t.windows = windows;
    t.id = id;
    t.ticketUrl = ticketUrl(id);
    t.footLines = m_printLines;
    t.takenAt = m_prompt.LBTime;
    QString printError;
    // Print mode fills a fixed page with the paper sentence. Otherwise the ticket row is read back
    // so the template gets database values, with windows, title and wait text passed as literal
    // columns.
    if (m_settings.info.Print) {
        t.waitText = paperWaitText;
        printError = m_printer.printFixedPage(t);
    } else {
        t.waitText = m_prompt.LBWait;
        const foundation::Outcome<foundation::RecordSet> row =
            m_gateway.OpenSql(sqlText(QStringLiteral("select ") + kTicketColumns
                                          + QStringLiteral("%1 as '受理窗口', %2 as '标题',%3 as '等候人数'")
                                          + kTicketJoins + QStringLiteral("where a.ID = %4"),
                                      windows, t.title, t.waitText, id));
        if (!row.ok())
            printError = row.error;
        else {
            // A found row replaces the built ticket but keeps its URL. The id, foot lines and
            // wait-mode flag are set again either way.
            if (!row.value.isEmpty()) {
                TicketData fromRow = ticketFromQuery(row.value);
                placeLines(fromRow);
                fromRow.ticketUrl = t.ticketUrl;
                t = fromRow;
            }
            t.id = id;
            t.footLines = m_printLines;
            t.isOtherWait = m_settings.info.IsOtherWait;
            printError = m_printer.printTemplate(t, templateFile());
        }
    }
    // The ticket is kept as the last one even when printing failed.
    m_lastTicket = t;
    if (!printError.isEmpty())
        message(QStringLiteral("打印号票页面出错，请检查打印机！"));
}

// The greeting and where the layout puts the two print lines.
void KioskCore::placeLines(TicketData &t) const
{
    t.greeting = m_layout.Line2Caption;
    t.line1Left = m_layout.Line1Left;
    t.line1Size = m_layout.Line1Size;
    t.line2Left = m_layout.Line2Left;
    t.line2Size = m_layout.Line2Size;
}

// The address of the QR code; the database's secret is read when the first ticket needs
// it. Without an address or a secret (no web pages served yet) the ticket has no code.
QString KioskCore::ticketUrl(const QString &id)
{
    if (m_layout.TicketUrl.trimmed().isEmpty())
        return {};
    // The secret is read from QueueSys as hex. While the result stays empty, the query runs again
    // for each ticket.
    if (m_ticketSecret.isEmpty()) {
        const foundation::Outcome<QString> secret = m_gateway.SqlScalar(
            database::sqlText(QStringLiteral("Select TheNumber from QueueSys Where TheName=%1 and LocateID=%2"),
                              QString::fromLatin1(foundation::kTicketSecretName), QString()));
        if (secret.ok())
            m_ticketSecret = QByteArray::fromHex(secret.value.trimmed().toLatin1());
    }
    return foundation::ticketPageUrl(m_layout.TicketUrl, m_ticketSecret, id);
}

// " 预计等候 4–15 分钟": the store's latest services of the business today and its
// staffed windows, the same estimate as the ticket's web page. Empty when unreadable.
QString KioskCore::waitEstimateText(const TOperation &op, int before, int windows)
{
    const QString store = m_settings.LocateID;
    const foundation::Outcome<foundation::RecordSet> done = m_gateway.OpenSql(database::sqlText(
        QStringLiteral(
            "Select StartDateTime,EndDateTime from Queue Where LocateID=%1 and ServiceTypeID=%2 and Status=%3 "
            "and IsMove=0 and StartDateTime is not null and EndDateTime is not null Order by EndDateTime"),
        store, op.ServiceTypeID, database::ticketstatus::Finished));
    const foundation::Outcome<QString> standard = m_gateway.SqlScalar(database::sqlText(
        QStringLiteral("Select DOTime from VPellow Where ServiceTypeID=%1 and LocateID=%2"), op.ServiceTypeID, store));
    if (!done.ok() || !standard.ok())
        return {};
    QVector<int> seconds;
    // Each duration is the seconds from start to end of a finished, unmoved ticket; estimateWait
    // looks at only the latest ones.
    for (int r = 0; r < done.value.rowCount(); ++r)
        seconds << int(done.value.value(r, 0).toDateTime().secsTo(done.value.value(r, 1).toDateTime()));
    // A non-numeric DOTime gives 0, which estimateWait raises to a one-minute standard.
    const foundation::WaitEstimate e = foundation::estimateWait(seconds, before, windows, standard.value.toInt());
    return e.known ? QStringLiteral(" 预计等候 ") + e.text() : QString();
}

TicketData KioskCore::ticketFromQuery(const foundation::RecordSet &r)
{
    TicketData t;
    if (r.isEmpty())
        return t;
    t.storeName = r.text(0, QStringLiteral("营业厅"));
    t.letter = r.text(0, QStringLiteral("业务类型"));
    t.business = r.text(0, QStringLiteral("业务名称"));
    t.documents = r.text(0, QStringLiteral("业务说明"));
    t.number = r.text(0, QStringLiteral("排队号码"));
    // Only the first 19 characters of the taking time are kept.
    t.takenAt = r.text(0, QStringLiteral("取号时间")).left(19);
    t.mobile = r.text(0, QStringLiteral("手机号码"));
    t.windows = r.text(0, QStringLiteral("受理窗口"));
    t.title = r.text(0, QStringLiteral("标题"));
    t.waitText = r.text(0, QStringLiteral("等候人数"));
    return t;
}

QString KioskCore::templateFile() const
{
    return m_appDir
           + (m_settings.info.IsOtherWait ? QStringLiteral("TicketOtherWait.frf") : QStringLiteral("Ticket.frf"));
}

// Gives the designer the first ticket row found, with fixed window and wait values. With no rows,
// only the title, foot lines and mode are set.
TicketData KioskCore::sampleTicket()
{
    const foundation::Outcome<foundation::RecordSet> row = m_gateway.OpenSql(
        sqlText(QStringLiteral("select Top 1  ") + kTicketColumns
                    + QStringLiteral("'无' as '受理窗口', %1 as '标题','0' as '等候人数'") + kTicketJoins,
                m_layout.Line1Caption));
    TicketData t = ticketFromQuery(row.value);
    t.windows = QStringLiteral("无");
    t.waitText = QStringLiteral("0");
    if (t.title.isEmpty())
        t.title = m_layout.Line1Caption;
    t.footLines = m_printLines;
    t.isOtherWait = m_settings.info.IsOtherWait;
    return t;
}

void KioskCore::TimerTimeTimer()
{
    const QTime now = m_clock().time();
    const QTime nowSec(now.hour(), now.minute(), now.second());
    // Crossing noon since the last check reopens businesses closed for the half day. Going from
    // afternoon back to morning means a new day, so the queue is archived first. m_lastCheck then
    // moves to now, so each crossing acts only once.
    const bool noon = nowSec > kNoon && m_lastCheck < kNoon;
    const bool day = nowSec < kNoon && m_lastCheck > kNoon;
    if (noon || day) {
        if (day)
            InitQueue();
        m_gateway.ExecSql(sqlText(QStringLiteral("Update Pellow Set Status=%1 Where (Status=%2)and(LocateID=%3)"),
                                  businessstatus::Normal, businessstatus::HalfDayUsedUp, m_settings.LocateID));
        RefreshOper();
        m_lastCheck = nowSec;
    }
    QString text;
    // The work-hour text applies only after RefreshTime has succeeded, and later conditions
    // overwrite earlier ones. For example, with a morning of 08:30–11:30, 11:45 gives the "time
    // has passed" text.
    if (m_work.AMStartTime.isValid()) {
        if (nowSec < m_work.AMStartTime)
            text = QStringLiteral("业务受理时间未到，请在 ") + m_work.AMStartTime.toString(QStringLiteral("HH:mm:ss"))
                   + QStringLiteral(" 后前来受理");
        if (nowSec > m_work.AMEndTime && nowSec < kNoon)
            text = QStringLiteral("业务受理时间已过，请在下一工作时段前来受理");
        if (nowSec > kNoon && nowSec < m_work.PMStartTime)
            text = QStringLiteral("业务受理时间未到，请在 ") + m_work.PMStartTime.toString(QStringLiteral("HH:mm:ss"))
                   + QStringLiteral(" 后前来受理");
        if (nowSec > m_work.PMEndTime)
            text = QStringLiteral("业务受理时间已过，请在下一工作日前来受理");
    }
    m_endTime = text;
    for (TOperBtn &b : m_slots) {
        if (!b.Used || b.OperIndex < 0)
            continue;
        // Outside work hours every assigned button is disabled. Inside them, a button is
        // re-enabled unless its business is closed for the half day or disabled; this branch never
        // disables one.
        if (!text.isEmpty())
            b.enabled = false;
        else {
            const QString s = m_ops.at(b.OperIndex).Status;
            if (s != businessstatus::HalfDayUsedUp && s != businessstatus::Disabled)
                b.enabled = true;
        }
    }
    emit changed();
}

void KioskCore::TimerPropmtTimer()
{
    // Each tick toggles the yellow highlight, and after ShowTime×2 ticks the prompt is hidden. For
    // example, ShowTime 5 keeps it for 10 ticks, and 0 or less keeps it for one.
    if (++m_promptTicks > qMax(1, m_layout.ShowTime * 2)) {
        m_prompt.visible = false;
    } else {
        m_prompt.yellow = m_promptTicks % 2 == 0;
    }
    emit changed();
}

bool KioskCore::endButton(int n)
{
    // The hidden exit gesture: button 1 sets both counters to 3, one press each of 2 and 3 brings
    // them to 4, and only then does 4 return true. Any other count makes 4 fail without resetting.
    switch (n) {
    case 1:
        m_gestureTop = m_gestureBottom = 3;
        return false;
    case 2:
        ++m_gestureTop;
        return false;
    case 3:
        ++m_gestureBottom;
        return false;
    case 4:
        if (m_gestureTop == 4 && m_gestureBottom == 4) {
            m_gestureTop = m_gestureBottom = 0;
            return true;
        }
        return false;
    default:
        return false;
    }
}

void KioskCore::savePosition(int slot, int top, int left)
{
    if (slot < 1 || slot > 12)
        return;
    foundation::IniFile ini(m_appDir + QStringLiteral("PrintSys.ini"));
    // The position is saved in the slot's section of PrintSys.ini and applied to the slot at once.
    ini.writeInteger(m_slots.at(slot - 1).ButtonName, QStringLiteral("TOP"), top);
    ini.writeInteger(m_slots.at(slot - 1).ButtonName, QStringLiteral("Left"), left);
    m_slots[slot - 1].top = top;
    m_slots[slot - 1].left = left;
}

} // namespace kiosk
