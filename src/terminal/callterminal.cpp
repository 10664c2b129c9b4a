#include "callterminal.h"

#include "foundation/changekeys.h"
#include "foundation/changewatcher.h"
#include "foundation/dialogs.h"

#include "database/queuecodes.h"
#include "database/sqlquote.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace terminal {

namespace {

namespace callflag = database::callflag;
using database::sqlText;
const QString kPrompt = QStringLiteral("排队系统提示");
const QString kRequestFailed = QStringLiteral("连接数据库出错，叫号失败，请检查 !");
const QString kServerAway = QStringLiteral("服务器连接中断，恢复后自动接收号码");
const QString kControllerSilent = QStringLiteral("排队控制器无应答，请检查后重新呼叫");

} // namespace

CallTerminal::CallTerminal(foundation::Gateway &gateway, TCallnfo &info, const foundation::LoginValues &login,
                           foundation::Dialogs &dialogs, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_info(info), m_login(login), m_dialogs(dialogs),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_timerInit.setInterval(1000);
    m_timerShow.setInterval(100);
    m_timerWait.setInterval(30000);
    m_doTime.setInterval(1000);
    connect(&m_timerInit, &QTimer::timeout, this, &CallTerminal::TimerInitTimer);
    connect(&m_timerShow, &QTimer::timeout, this, &CallTerminal::TimerShowTimer);
    connect(&m_timerWait, &QTimer::timeout, this, &CallTerminal::TimerWaitTimer);
    connect(&m_doTime, &QTimer::timeout, this, &CallTerminal::TDoTimeTimer);
    m_ticketWait.setSingleShot(true);
    connect(&m_ticketWait, &QTimer::timeout, this, &CallTerminal::checkTickets);
}

CallTerminal::~CallTerminal() = default;

// With a remote connection that has answers pushed: the window's row, and the store's
// waiting tickets for automatic calling.
void CallTerminal::watchChanges()
{
    m_watcher = m_gateway.dataModule().changeWatcher();
    if (!m_watcher)
        return;
    namespace keys = foundation::changekeys;
    m_rowWatch = m_watcher->subscribe(keys::windowFlag(m_login.LocateID, m_info.Address), [this] { rowChanged(); });
    // The tickets of the window's own businesses; those of the whole store while the clerk
    // asks for a business (it may be none of them), or when the businesses are unknown.
    const QStringList businesses = windowBusinesses();
    for (const QString &b : businesses)
        m_businessWatches.push_back(
            m_watcher->subscribe(keys::businessTickets(m_login.LocateID, b), [this] { ticketAnnounced(); }));
    m_ticketWatch = m_watcher->subscribe(keys::storeTickets(m_login.LocateID), [this, known = !businesses.isEmpty()] {
        if (!known || !m_lastRemark.isEmpty())
            ticketAnnounced();
    });
    connect(m_watcher, &foundation::ChangeWatcher::liveChanged, this, [this](bool live) {
        if (!live)
            pushLost();
    });
}

// Every waiting window that may take the ticket hears of it: each looks at its own
// waiting count after a moment of its own, so that once one has been given the ticket
// the others find nothing and do not all ask the controller. A window already about to
// look is not put off by the next ticket.
void CallTerminal::ticketAnnounced()
{
    if (!m_awaitingTicket) {
        // Heard while a request is out: the controller may have looked at the line before
        // the ticket came, and its "No Queue" would leave the window waiting for an
        // announcement already past while the ticket waits.
        m_ticketsHeard = true;
        return;
    }
    if (!m_ticketWait.isActive())
        m_ticketWait.start(int(QRandomGenerator::global()->bounded(kTicketSpreadMs)));
}

// The businesses the window takes from the line, read once when it starts waiting for
// pushed changes (a window configured anew meanwhile still hears of its tickets at the
// waiting count's 30 s pace). Empty when they cannot be read.
QStringList CallTerminal::windowBusinesses()
{
    const foundation::Outcome<foundation::RecordSet> o =
        m_gateway.OpenSql(database::windowSlotsQuery(m_login.LocateID, m_info.Address));
    QStringList out;
    if (o.value.rowCount() == 0)
        return out;
    for (int c = 0; c < o.value.fieldCount(); ++c) {
        const QString b = o.value.value(0, c).toString().trimmed();
        if (!b.isEmpty() && !out.contains(b, Qt::CaseInsensitive))
            out << b;
    }
    return out;
}

// The row changed: read it now rather than at the next poll. A change heard right after
// the window's own request is most often that request, heard back: the controller
// takes longer to answer, so the row is read when it could have.
void CallTerminal::rowChanged()
{
    if (!m_timerShow.isActive() || m_state == State::Unanswered)
        return;
    const qint64 since = m_requestTime.msecsTo(m_clock());
    if (since >= 0 && since < kOwnRequestMs)
        m_timerShow.start(int(kOwnRequestMs - since));
    else
        TimerShowTimer();
}

// The server no longer pushes: poll at the usual pace.
void CallTerminal::pushLost()
{
    if (m_awaitingTicket)
        askAgain();
    else if (m_timerShow.isActive() && m_state != State::Unanswered)
        m_timerShow.start(pollInterval());
}

int CallTerminal::pollInterval() const
{
    if (!m_rowWatch || !m_watcher->live(m_rowWatch->key()))
        return 100;
    // Still soon enough to tell the clerk when the controller is silent.
    const qint64 overdue = m_clock().msecsTo(m_requestTime.addSecs(kAnswerWaitSeconds)) + 50;
    return int(qBound<qint64>(100, overdue, qint64(kPushedPollMs)));
}

// Automatic calling got "No Queue": with answers pushed, the next request is written
// when a ticket starts waiting, not at once.
void CallTerminal::awaitTicket()
{
    m_timerShow.stop();
    m_awaitingTicket = true;
    m_quietWaitTicks = 0;
    if (std::exchange(m_ticketsHeard, false))
        ticketAnnounced();
}

// The waiting count, read after a ticket was announced, and at the count's own 30 s
// pace in case one arrived unannounced (written beside the server): that read is made
// for the clerk's screen anyway, so waiting costs no call of its own.
void CallTerminal::checkTickets()
{
    RefreshWaitCount();
    // "等候人数：N"
    static const QRegularExpression count(QStringLiteral("(\\d+)\\s*$"));
    if (count.match(m_label1).captured(1).toInt() > 0)
        askAgain();
}

// The waiting count's 30 s refresh. A window waiting for an announced ticket knows its
// count is nought until one is announced; it reads at every kQuietWaitTicks-th tick
// only, for a ticket written beside the server or a window given other businesses
// meanwhile (neither is announced to it).
void CallTerminal::TimerWaitTimer()
{
    m_timerWait.stop();
    if (!m_awaitingTicket) {
        RefreshWaitCount();
    } else if (++m_quietWaitTicks >= kQuietWaitTicks || !ticketsAnnounced()) {
        m_quietWaitTicks = 0;
        checkTickets();
    }
    m_timerWait.start();
}

// The server tells this window of the store's new tickets.
bool CallTerminal::ticketsAnnounced() const { return m_ticketWatch && m_watcher->live(m_ticketWatch->key()); }

void CallTerminal::askAgain()
{
    m_awaitingTicket = false;
    m_ticketWait.stop();
    SetCallFlag(callflag::CallNext, m_lastRemark);
    startPolling();
    emit changed();
}

void CallTerminal::set(State s, const QString &status)
{
    m_state = s;
    if (!status.isNull())
        m_lbWindow = status;
    emit changed();
}

void CallTerminal::start(RatingPort *port)
{
    m_port = port;
    m_callEnabled = m_pauseEnabled = false;
    m_autoCall = false;
    m_caption = QStringLiteral("窗口: ") + m_info.Address + QStringLiteral("  姓名：") + m_login.UserName
                + QStringLiteral("  门店:") + m_login.LocateNM;
    m_lbWindow = QStringLiteral("用户：") + m_login.UserName + QStringLiteral(" 登录系统");
    if (m_info.UsesComPort && !(m_port && m_port->isOpen()))
        m_label1 = QStringLiteral("打开评比器端口出错，评比功能不能使用！!");
    LoadServiceTypes();
    RefreshWaitCount();
    watchChanges();
    m_timerInit.start();
    emit changed();
}

void CallTerminal::LoadServiceTypes()
{
    m_types.clear();
    m_typeMinutes.clear();
    const foundation::Outcome<foundation::RecordSet> o = m_gateway.OpenSql(
        sqlText(QStringLiteral(
                    "Select ServiceType,Max(DOTime)DOTime from VPellow WHERE LocateID=%1 Group by ServiceType order by "
                    "ServiceType"),
                m_login.LocateID));
    for (int i = 0; i < o.value.rowCount(); ++i) {
        const QString type = o.value.text(i, QStringLiteral("ServiceType"));
        m_types << type;
        m_typeMinutes.insert(type, o.value.text(i, QStringLiteral("DOTime")));
    }
}

void CallTerminal::TimerInitTimer()
{
    m_timerInit.stop();
    m_lbWindow = QStringLiteral("系统登录服务器中....");
    const QString window = m_info.Address, store = m_login.LocateID;
    const foundation::Outcome<QString> flag = m_gateway.SqlScalar(
        sqlText(QStringLiteral("Select CallFlag from WindowFlag Where WindowID=%1 And LocateID=%2 "), window, store));
    if (unreachable(flag))
        return;
    if (flag.value != callflag::ControllerDown) {
        m_lbWindow = QStringLiteral("系统登录服务器成功");
        const foundation::Outcome<QString> found = m_gateway.SqlScalar(
            sqlText(QStringLiteral("Select WindowID From Windowstatus_Config where windowid=%1 and LocateID=%2"),
                    window, store));
        if (unreachable(found))
            return;
        if (!found.value.isEmpty()) {
            m_callEnabled = m_pauseEnabled = true;
            m_timerWait.start();
            m_gateway.ExecSql(
                sqlText(QStringLiteral("Update WindowStatus_Config Set UserCode=%1 Where WindowID=%2 and LocateID=%3"),
                        m_login.UserCode, window, store));
            m_gateway.ExecSql(
                sqlText(QStringLiteral("Update WindowFlag Set CallFlag=%1 Where WindowID=%2and LocateID=%3"),
                        callflag::Welcome, window, store));
            set(State::Ready, QString());
        } else {
            m_label1 = QStringLiteral("系统未配置该窗口,请进入\"业务配置\"进行业务及窗口配置");
            emit changed();
        }
        return;
    }
    if (!m_waitAnswered) {
        if (m_dialogs.messageBox(QStringLiteral("系统服务器关闭,是否等候系统自动登录"), kPrompt,
                                 foundation::MbYesNo | foundation::MbIconQuestion)
            != foundation::IdYes) {
            set(State::NotReady, QStringLiteral("系统服务器关闭！"));
            return;
        }
        m_waitAnswered = true;
        m_lbWindow = QStringLiteral("系统自动登录服务器中....");
    }
    m_timerInit.start();
    emit changed();
}

bool CallTerminal::unreachable(const foundation::Outcome<QString> &o)
{
    // A look-up that did not reach the server says nothing about the controller or
    // the window (the remote path gives an empty text back): try again in a second,
    // as when the clerk chose to wait.
    if (!o.raised() && m_gateway.lastError().isEmpty())
        return false;
    qWarning("Corvin: window %s cannot be bound: %s", qPrintable(m_info.Address),
             qPrintable(o.raised() ? o.error : m_gateway.lastError()));
    m_timerInit.start();
    set(State::NotReady, QStringLiteral("系统自动登录服务器中...."));
    return true;
}

bool CallTerminal::SetCallFlag(const QString &code, const QString &remark)
{
    // The controller looks at the line after this request: only tickets announced from
    // now on may have come after its look.
    m_ticketsHeard = false;
    const QString sql =
        remark.isEmpty()
            ? sqlText(QStringLiteral(
                          "Update Windowflag Set CallFlag=%1,CallTime=GetDate() Where WindowID=%2 and LocateID=%3 "),
                      code, m_info.Address, m_login.LocateID)
            : sqlText(
                QStringLiteral("Update Windowflag Set CallFlag=%1,Remark=%2,CallTime=GetDate() Where WindowID=%3 and "
                               "LocateID=%4 "),
                code, remark, m_info.Address, m_login.LocateID);
    if (m_gateway.ExecSql(sql))
        return true;
    m_label1 = kRequestFailed;
    qWarning("Corvin: request %s of window %s not written: %s", qPrintable(code), qPrintable(m_info.Address),
             qPrintable(m_gateway.lastError()));
    return false;
}

void CallTerminal::setServiceTimer(bool on)
{
    m_serviceSeconds = 0;
    if (on)
        m_doTime.start();
    else
        m_doTime.stop();
}

void CallTerminal::DoCallAction(int action)
{
    setServiceTimer(false);
    m_awaitingTicket = false;
    m_ticketWait.stop();
    switch (action) {
    case ActionCall:
        m_lastRemark = callType.trimmed().toUpper();
        if (!SetCallFlag(callflag::CallNext, m_lastRemark)) {
            // The request never reached the controller: polling would read the previous
            // answer as a new number. The clerk can call again at once. An earlier
            // request that is still unanswered stays watched.
            m_callEnabled = true;
            set(m_state == State::Unanswered ? State::Unanswered : State::Ready, QString());
            return;
        }
        m_callEnabled = false;
        m_autoCall = false;
        startPolling();
        set(State::Calling, QStringLiteral("系统呼叫排队号码中...."));
        break;
    case ActionRecall:
        SetCallFlag(callflag::Recall, QString());
        if (!m_current.CallType.isEmpty() && !m_current.CallNumber.isEmpty()) {
            // The recall replaces a call still watched (unanswered): its answer would be
            // read as a new number.
            m_timerShow.stop();
            if (m_standardMinutes > 0)
                setServiceTimer(true);
            set(State::Recalling,
                QStringLiteral("系统重呼") + m_current.CallType + m_current.CallNumber + QStringLiteral("号中...."));
        } else {
            m_callEnabled = false;
            startPolling();
            set(State::Calling, QStringLiteral("系统复呼排队号码中...."));
        }
        break;
    case ActionPause:
        if (m_pauseCaption == QStringLiteral("暂停")) {
            SetCallFlag(callflag::Pause, QString());
            m_pauseCaption = QStringLiteral("返回");
            m_callEnabled = false;
            m_timerShow.stop();
            set(State::Paused, QStringLiteral("系统已进入暂停状态！"));
        } else {
            SetCallFlag(callflag::Welcome, QString());
            m_pauseCaption = QStringLiteral("暂停");
            m_callEnabled = true;
            set(State::Ready, QStringLiteral("系统已返回工作状态！"));
        }
        break;
    default:
        break;
    }
}

void CallTerminal::startPolling()
{
    m_requestTime = m_clock();
    m_serverAway = false;
    m_timerShow.start(pollInterval());
}

void CallTerminal::TimerShowTimer()
{
    m_timerShow.stop();
    const foundation::Outcome<foundation::RecordSet> o =
        m_gateway.OpenSql(sqlText(QStringLiteral("Exec GetWindowFlag %1,%2 "), m_login.LocateID, m_info.Address));
    if (o.raised()) {
        pollFailed(o.error);
        return;
    }
    m_lastPollError.clear();
    const foundation::RecordSet &r = o.value;
    const QString flag = r.text(0, QStringLiteral("CALLFLAG")).trimmed();
    const QString remark = r.text(0, QStringLiteral("REMARK")).trimmed();
    if (flag != callflag::Answered) {
        setServiceTimer(false);
        if (m_state != State::Unanswered && m_requestTime.secsTo(m_clock()) >= kAnswerWaitSeconds) {
            answerOverdue();
            return;
        }
        if (m_state == State::Unanswered && m_serverAway) {
            // The server is back and the request still stands: wait for the controller
            // as before the outage, with a fresh bound.
            m_callEnabled = false;
            RefreshWaitCount();
            startPolling();
            set(m_pendingState, m_pendingStatus);
            return;
        }
        if (m_state != State::Unanswered)
            m_timerShow.setInterval(pollInterval());
        m_timerShow.start();
        return;
    }
    m_timerShow.setInterval(100);
    if (remark != callflag::NoQueueRemark)
        numberGiven(r);
    else
        nothingWaiting();
}

void CallTerminal::pollFailed(const QString &detail)
{
    // The request was written before the server went away, so the controller may still
    // answer it: keep watching the row at a slower pace, and let the clerk act meanwhile.
    if (detail != m_lastPollError)
        qWarning("Corvin: window %s cannot read its answer: %s", qPrintable(m_info.Address), qPrintable(detail));
    m_lastPollError = detail;
    if (m_state != State::Unanswered) {
        m_pendingState = m_state;
        m_pendingStatus = m_lbWindow;
    }
    m_serverAway = true;
    m_label1 = kRequestFailed;
    m_callEnabled = true;
    m_timerShow.setInterval(kRecoveryPollMs);
    m_timerShow.start();
    set(State::Unanswered, kServerAway);
}

void CallTerminal::answerOverdue()
{
    qWarning("Corvin: the controller has not answered window %s for %d s", qPrintable(m_info.Address),
             kAnswerWaitSeconds);
    m_serverAway = false;
    m_callEnabled = true;
    m_timerShow.setInterval(kRecoveryPollMs);
    m_timerShow.start();
    set(State::Unanswered, kControllerSilent);
}

void CallTerminal::numberGiven(const foundation::RecordSet &r)
{
    setServiceTimer(false);
    m_current = {r.text(0, QStringLiteral("CALLTYPE")), r.text(0, QStringLiteral("CALLNUMBER")),
                 r.text(0, QStringLiteral("QueueID"))};
    m_callEnabled = true;
    if (m_info.UseAwoke) {
        bool ok = false;
        m_standardMinutes = m_typeMinutes.value(m_current.CallType).toInt(&ok);
        if (!ok)
            m_standardMinutes = 0;
        if (m_standardMinutes > 0)
            setServiceTimer(true);
    }
    // The count changed with this call; the 30 s timer alone would show it late.
    RefreshWaitCount();
    set(State::Serving, QStringLiteral("系统受理") + m_current.CallType + m_current.CallNumber + QStringLiteral("号"));
}

void CallTerminal::nothingWaiting()
{
    setServiceTimer(false);
    if (!m_autoCall) {
        // Shown before the question, so the count beside it agrees with "nobody waits".
        // Automatic calling's repeated answers leave it to the 30 s timer.
        RefreshWaitCount();
        if (m_dialogs.messageBox(QStringLiteral("现在没有等候的排队号码，是否让系统自动呼叫？"), kPrompt,
                                 foundation::MbYesNo | foundation::MbIconQuestion)
            == foundation::IdYes)
            m_autoCall = true;
    }
    if (m_autoCall) {
        // The answer was "No Queue"; asking again keeps the controller looking, so the
        // next ticket that arrives comes to this window.
        m_callEnabled = false;
        // After an outage a ticket may have come unannounced: ask at once.
        if (!m_serverAway && ticketsAnnounced()) {
            awaitTicket();
        } else {
            SetCallFlag(callflag::CallNext, m_lastRemark);
            startPolling();
        }
        set(State::AutoCalling, QStringLiteral("系统自动呼叫中...."));
    } else {
        m_callEnabled = false;
        set(State::Idle, QStringLiteral("无等候的排队号码"));
    }
}

void CallTerminal::TransferCurrent()
{
    if (m_current.QueueID.isEmpty()) {
        m_label1 = QStringLiteral("没有可转移的号码!");
    } else {
        m_gateway.ExecSql(
            sqlText(QStringLiteral("Update Queue set IsMove=1,EndDateTime=GetDate(),Status=%1 where ID=%2 "),
                    database::ticketstatus::Finished, m_current.QueueID));
        m_label1 = QStringLiteral("号码:") + m_current.CallType + m_current.CallNumber + QStringLiteral("成功!");
    }
    emit changed();
}

void CallTerminal::RefreshWaitCount()
{
    // The count shown is fresh now: the 30 s refresh counts from here, so a window that
    // looks at each announced ticket does not read it again on the timer as well.
    if (m_timerWait.isActive())
        m_timerWait.start();
    m_label1.clear();
    m_label1 = m_gateway
                   .SqlScalar(sqlText(QStringLiteral("select [dbo].[F_getWaitQueue](%1,%2)"), m_login.LocateID,
                                      m_info.Address))
                   .value;
    emit changed();
}

void CallTerminal::TDoTimeTimer()
{
    ++m_serviceSeconds;
    if (m_serviceSeconds > m_standardMinutes * 60) {
        setServiceTimer(false);
        emit changed();
        emit reminderDue();
        return;
    }
    emit changed();
}

QString CallTerminal::ratingText(char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    if ((b & 0xF8) == 0)
        return {};
    switch (b & 0x07) {
    case 1:
        return QStringLiteral("满意");
    case 2:
        return QStringLiteral("一般");
    case 3:
        return QStringLiteral("不满意");
    default:
        return {};
    }
}

void CallTerminal::RequestRating()
{
    if (!m_port || !m_port->isOpen())
        return; // a closed port refuses the byte silently
    if (!m_port->writeByte(0x01)) {
        m_label1 = QStringLiteral("打开评比器端口出错，评比功能不能使用！!");
        emit changed();
    }
}

void CallTerminal::ratingReceived(char byte)
{
    const QString rating = ratingText(byte);
    if (rating.isEmpty() || m_current.QueueID.isEmpty())
        return;
    m_gateway.ExecSql(sqlText(QStringLiteral("Exec [sp_InsertApprise] %1,%2 "), m_current.QueueID, rating));
    if (rating == QStringLiteral("不满意")) {
        m_notice = m_info.Address + QStringLiteral("号窗排号号码为") + m_current.CallType + m_current.CallNumber
                   + QStringLiteral("的用户对服务不满意，请及时处理");
        emit notice(m_notice);
    }
}

bool CallTerminal::exitTerminal()
{
    if (m_dialogs.messageBox(QStringLiteral("你真的退出系统吗？"), kPrompt,
                             foundation::MbYesNo | foundation::MbIconQuestion)
        != foundation::IdYes)
        return false;
    const QString store = m_login.LocateID;
    if (!m_current.QueueID.isEmpty())
        m_gateway.ExecSql(
            sqlText(QStringLiteral("Update Queue Set EndDateTime=GetDate() Where ID=%1  and Status=%2 and LocateID=%3"),
                    m_current.QueueID, database::ticketstatus::Serving, store));
    m_gateway.ExecSql(sqlText(
        QStringLiteral("UPDATE WINDOWSTATUS_CONFIG SET UserCode='',STATUS=%1 WHERE (WINDOWID=%2)and (LocateID=%3)"),
        database::windowstatus::Closed, m_info.Address, store));
    m_timerInit.stop();
    m_timerShow.stop();
    m_timerWait.stop();
    m_doTime.stop();
    m_awaitingTicket = false;
    m_ticketWait.stop();
    set(State::Closed, QString());
    return true;
}

} // namespace terminal
