#include "queuecontroller.h"

#include "led.h"

#include "foundation/dialogs.h"
#include "foundation/gateway.h"
#include "foundation/password.h"

#include "database/sqlquote.h"

#include <QLocale>

namespace controller {

using foundation::RecordSet;

QueueController::QueueController(foundation::Gateway &gateway, ControllerSettings &settings, Screens &screens,
                                 Announcer &voice, Clock clock, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_settings(settings), m_screens(screens), m_voice(voice),
      m_clock(clock ? std::move(clock) : Clock([] { return QTime::currentTime(); }))
{
}

QString QueueController::q(const QString &value) const { return database::sqlQuote(value); }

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

void QueueController::exec(const QString &sql) { m_gateway.ExecSql(sql); }

void QueueController::setStatus(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}

void QueueController::monitorMessage(const QString &line)
{
    m_monitor << line;
    emit monitorChanged();
}

bool QueueController::loadConfiguration()
{
    const QString store = m_settings.LocateID;
    try {
        const RecordSet lang = open(QStringLiteral("select * from lang_mode where (lang_count>0)and(LocateID=") + q(store)
                                    + QStringLiteral(") order by lang_code "));
        const QString mode = scalar(QStringLiteral("select langout_code from langout_mode where (langout_flag=1)and(LocateID=")
                                    + q(store) + QStringLiteral(")"));
        bool numeric = false;
        m_settings.info.SoundMode = mode.trimmed().toInt(&numeric);
        if (!numeric)
            throw Failure{QStringLiteral("the store has no sound mode")};
        m_voice.configure(lang, m_settings.info.SoundMode);
        exec(QStringLiteral("Update WindowFlag Set CallFlag='1' Where LocateID=") + q(store));
        m_cdsType = open(QStringLiteral("select * from VPellow where  (LocateID=") + q(store) + QStringLiteral(")"));
        m_cdsWindowDisplay = open(QStringLiteral("SELECT DisplayText,remark,WindowID FROM WindowDisplay WHERE (LocateID=")
                                  + q(store) + QStringLiteral(")"));
    } catch (const Failure &) {
        monitorMessage(QStringLiteral("连接中间层或数据库出错"));
        return false;
    }
    m_emptyCalls = 0;
    m_voice.resetIdle();
    return true;
}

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
        const RecordSet rows = open(QStringLiteral("Select * from WindowStatus_Config Where LocateID=") + q(store)
                                    + QStringLiteral(" order by windowID "));
        if (rows.isEmpty())
            return false;
        m_windows.clear();
        m_monitor.clear();
        for (int r = 0; r < rows.rowCount(); ++r) {
            TWinInfo w;
            w.WindowID = rows.text(r, QStringLiteral("WindowID"));
            for (int i = 0; i < 10; ++i)
                w.ServiceTypes[i] = rows.text(r, QStringLiteral("ServiceType%1").arg(i));
            w.LedAddr = rows.value(r, QStringLiteral("LedAddr")).toInt();
            w.UserCode = rows.text(r, QStringLiteral("UserCode"));
            w.First = rows.text(r, QStringLiteral("First")) == QLatin1String("1")
                      || rows.text(r, QStringLiteral("First")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            w.IsAcceptNum = rows.text(r, QStringLiteral("IsAcceptNum"));
            const RecordSet ex = open(QStringLiteral("SELECT * FROM WindowStatus_ConfigEx WHERE WINDOWID=") + q(w.WindowID)
                                      + QStringLiteral("and LocateID=") + q(store) + QStringLiteral(" "));
            if (!ex.isEmpty())
                for (int i = 0; i < 10; ++i)
                    w.ExtraServiceTypes[i] = ex.text(0, QStringLiteral("ServiceType%1").arg(i));
            w.RemarkText = remarkText(w.WindowID, m_settings.info.PauseText);
            w.DisplayText = displayText(w.WindowID, w.WindowID + QStringLiteral("号窗口"));
            const RecordSet flag = open(QStringLiteral("Select * from Windowflag Where (WindowID = ") + q(w.WindowID)
                                        + QStringLiteral(") and(LocateID=") + q(store) + QStringLiteral(")"));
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

bool QueueController::start(TSelfLed *big, TSelfLed *small)
{
    if (!loadConfiguration())
        return false;
    try {
        if (big && big->UsedBigLed)
            big->InitBigScreen();
        if (small && small->UsedLed) {
            const RecordSet rows = open(
                QStringLiteral("SELECT w.WindowID, w.LEDAddr, d.DisplayText,D.remark  FROM WindowStatus_Config w, WindowDisplay d  "
                               "WHERE (w.WindowID=d.WindowID) and W.LocateID=")
                + q(m_settings.LocateID) + QStringLiteral(" ") + QStringLiteral(" ORDER BY w.WindowID"));
            QVector<QStringList> screens;
            for (int r = 0; r < rows.rowCount(); ++r)
                screens << QStringList{rows.text(r, QStringLiteral("WindowID")), rows.text(r, QStringLiteral("LEDAddr")),
                                       rows.text(r, QStringLiteral("DisplayText")), rows.text(r, QStringLiteral("remark"))};
            m_screenMode = 0;
            small->InitWindowScreens(screens);
        }
    } catch (const Failure &) {
        monitorMessage(QStringLiteral("连接中间层或数据库出错"));
        return false;
    }
    if (loadWindowTable())
        return true;
    if (m_windows.isEmpty() && !m_monitor.contains(QStringLiteral("连接中间层或数据库出错")))
        monitorMessage(QStringLiteral("未配置受理窗口,请进行\"业务配置\"进行业务及窗口配置"));
    return false;
}

void QueueController::exitFlags()
{
    exec(QStringLiteral("Update WindowFlag Set CallFlag='0'where LocateID=") + q(m_settings.LocateID));
}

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
    setStatus(QStringLiteral("正在监视..."));
    m_calledThisTick = false;
    try {
        const RecordSet flags = open(QStringLiteral("Exec GetWindowFlag ") + q(m_settings.LocateID) + QStringLiteral(",'' "));
        for (int r = 0; r < flags.rowCount(); ++r) {
            const QString id = flags.text(r, QStringLiteral("WindowID"));
            const QString queueId = flags.text(r, QStringLiteral("QueueID"));
            const QString remark = flags.text(r, QStringLiteral("Remark")).trimmed();
            switch (flags.text(r, QStringLiteral("CallFlag")).trimmed().toInt()) {
            case 4:
                welcome(id);
                break;
            case 5:
                callNext(id, remark);
                break;
            case 6:
                recall(id);
                break;
            case 7:
                pause(id);
                break;
            case 8:
                clear(queueId);
                break;
            default:
                break;
            }
        }
        if (m_settings.info.PlayMediaTime != 0 && !m_calledThisTick && !m_voice.playListEmpty())
            m_voice.idleStep();
    } catch (const Failure &) {
        setStatus(QStringLiteral("控制后台出错，请检查！"));
    }
}

QString QueueController::requestedBusiness(const QString &remark) const
{
    // The terminal writes the business letter; an identifier is taken as it is.
    if (remark.isEmpty())
        return {};
    for (int i = 0; i < m_cdsType.rowCount(); ++i) {
        if (m_cdsType.text(i, QStringLiteral("ServiceType")).compare(remark, Qt::CaseInsensitive) == 0
            || m_cdsType.text(i, QStringLiteral("ServiceTypeID")) == remark)
            return m_cdsType.text(i, QStringLiteral("ServiceTypeID"));
    }
    return {};
}

QString QueueController::letterOf(const QString &serviceTypeId) const
{
    for (int i = 0; i < m_cdsType.rowCount(); ++i)
        if (m_cdsType.text(i, QStringLiteral("ServiceTypeID")) == serviceTypeId)
            return m_cdsType.text(i, QStringLiteral("ServiceType"));
    return {};
}

bool QueueController::findTicket(const TWinInfo &w, const QString &requested, RecordSet *found)
{
    const QString store = q(m_settings.LocateID);
    const auto first = [&](const QString &sql) {
        // Only the oldest row is used: it is all that is read.
        const foundation::Outcome<RecordSet> o = m_gateway.OpenSql(sql, 1);
        if (o.raised())
            throw Failure{o.error};
        *found = o.value;
        return !found->isEmpty();
    };
    const auto M = [&w, this](int i) { return q(w.ServiceTypes[i]); };
    const auto X = [&w, this](int i) { return q(w.ExtraServiceTypes[i]); };

    if (!requested.isEmpty()
        && first(QStringLiteral("SELECT SERVICETYPEID,QueueNum,ID from Queue where ServiceTypeID=") + q(requested)
                 + QStringLiteral(" and LocateID=") + store + QStringLiteral(" and Status='00'  ORDER BY InDateTime ")))
        return true;
    if (w.IsAcceptNum == QLatin1String("1")
        && first(QStringLiteral("SELECT\r\nQueue.SERVICETYPEID,Queue.QueueNum,Queue.ID\r\nFROM QUEUE, VPellow P\r\nWHERE \r\n"
                                "(Queue.STATUS='00')\r\nAND (DATEDIFF(minute,Queue.IndateTime,getDate())>P.Overwaittime)\r\n"
                                "AND (Queue.LocateID=P.LocateID) AND (QUEUE.LocateID=")
                 + store + QStringLiteral(" )") + QStringLiteral("\r\n") + QStringLiteral("AND (QUEUE.ServiceTypeID=P.ServiceTypeID) ")
                 + QStringLiteral("\r\n") + QStringLiteral("AND (IsNull(P.Overwaittime,0)<>0) ORDER BY InDateTime")))
        return true;
    if (!w.First) {
        // The oldest waiting ticket of any of the ten main businesses. The front of the
        // line is read first; the whole line only when none of it is this window's.
        const QString sql = QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00')and(LocateID=")
                            + store + QStringLiteral(") Order by IndateTime");
        for (const int limit : {8, 512, -1}) {
            const foundation::Outcome<RecordSet> o = limit < 0 ? m_gateway.OpenSql(sql) : m_gateway.OpenSql(sql, limit);
            if (o.raised())
                throw Failure{o.error};
            for (int r = 0; r < o.value.rowCount(); ++r) {
                const QString type = o.value.text(r, QStringLiteral("SERVICETYPEID"));
                for (const QString &mine : w.ServiceTypes) {
                    if (!mine.isEmpty() && mine == type) {
                        RecordSet one(o.value.fields());
                        one.appendRow(o.value.row(r));
                        one.mergeChangeLog();
                        *found = one;
                        return true;
                    }
                }
            }
            if (o.value.rowCount() < limit)
                break;  // that was the whole line
        }
        return false;
    }
    const int mode = m_settings.info.SelectionMode;
    if (mode == 2) {
        return first(QStringLiteral(" Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and (LocateID=") + store
                     + QStringLiteral(") ") + QStringLiteral(" and ((ServiceTypeID = ") + M(0) + QStringLiteral(") OR (ServiceTypeID = ")
                     + M(1) + QStringLiteral(") OR (ServiceTypeID = ") + M(2) + QStringLiteral(") OR (ServiceTypeID = ") + M(3)
                     + QStringLiteral(") ") + QStringLiteral(" Or  (ServiceTypeID = ") + X(0) + QStringLiteral(") OR (ServiceTypeID = ")
                     + X(1) + QStringLiteral(") OR (ServiceTypeID = ") + X(2) + QStringLiteral(") OR (ServiceTypeID = ") + X(3)
                     + QStringLiteral(") ) ") + QStringLiteral(" Order by IndateTime "))
               || first(QStringLiteral(" Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00')and(LocateID=") + store
                        + QStringLiteral(")  ") + QStringLiteral(" and ((ServiceTypeID = ") + M(4)
                        + QStringLiteral(") OR (ServiceTypeID = ") + M(5) + QStringLiteral(") OR (ServiceTypeID = ") + M(6)
                        + QStringLiteral(") ") + QStringLiteral(" Or (ServiceTypeID = ") + X(4)
                        + QStringLiteral(") OR (ServiceTypeID = ") + X(5) + QStringLiteral(") OR (ServiceTypeID = ") + X(6)
                        + QStringLiteral(")) ") + QStringLiteral(" order by IndateTime"))
               || first(QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and(LocateID=") + store
                        + QStringLiteral(") ") + QStringLiteral(" and ((ServiceTypeID = ") + M(7)
                        + QStringLiteral(")or(ServiceTypeID = ") + M(8) + QStringLiteral(") OR (ServiceTypeID = ") + M(9)
                        + QStringLiteral(")") + QStringLiteral(" Or (ServiceTypeID = ") + X(7)
                        + QStringLiteral(")or(ServiceTypeID = ") + X(8) + QStringLiteral(") OR (ServiceTypeID = ") + X(9)
                        + QStringLiteral(")) ") + QStringLiteral(" order by IndateTime"));
    }
    const auto slot = [&](int i) {
        return first(QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and ((ServiceTypeID = ")
                     + M(i) + QStringLiteral(")Or(ServiceTypeID = ") + X(i) + QStringLiteral(") )and(locateID=") + store
                     + QStringLiteral(") order by IndateTime"));
    };
    if (mode == 3) {
        for (int i = 0; i <= 5; ++i)
            if (slot(i))
                return true;
        return first(QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00')and(LocateID=") + store
                     + QStringLiteral(")") + QStringLiteral(" and ((ServiceTypeID = ") + M(6) + QStringLiteral(") OR (ServiceTypeID = ")
                     + M(7) + QStringLiteral(") OR (ServiceTypeID = ") + M(8) + QStringLiteral(") OR (ServiceTypeID = ") + M(9)
                     + QStringLiteral(")") + QStringLiteral(" Or (ServiceTypeID = ") + X(6) + QStringLiteral(") OR (ServiceTypeID = ")
                     + X(7) + QStringLiteral(") OR (ServiceTypeID = ") + X(8) + QStringLiteral(") OR (ServiceTypeID = ") + X(9)
                     + QStringLiteral(")) ") + QStringLiteral(" Order by IndateTime "));
    }
    for (int i = 0; i <= 9; ++i) {
        // The same statement as above with the slot's spacing of this mode.
        if (first(QStringLiteral("Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and ((ServiceTypeID = ") + M(i)
                  + QStringLiteral(") Or (ServiceTypeID = ") + X(i) + QStringLiteral(") )and(locateID=") + store
                  + QStringLiteral(") order by IndateTime")))
            return true;
    }
    return false;
}

TCorvin QueueController::callNext(const QString &windowId, const QString &remark)
{
    TCorvin result;
    TWinInfo *w = window(windowId);
    if (!w)
        return result;
    const QString store = m_settings.LocateID;
    RecordSet found;
    if (!findTicket(*w, requestedBusiness(remark), &found)) {
        ++m_emptyCalls;
        if (m_emptyCalls * 2.5 > m_settings.info.LedTime) {
            m_emptyCalls = 0;
            m_screenMode = 0;
            TCorvin idle;
            idle.WindowID = w->WindowID;
            idle.LedAddr = w->LedAddr;
            m_screens.UpdateScreens(0, displayText(w->WindowID, QStringLiteral("欢迎光临")),
                                    remarkText(w->WindowID, QStringLiteral("欢迎光临")), idle);
        }
        exec(QStringLiteral("Update Queue Set Status='02',EndDateTime=GetDate() Where (ID=") + q(w->QueueID)
             + QStringLiteral(") and (Status='01')and(LocateID=") + q(store) + QStringLiteral(")"));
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
    w->UserCode = scalar(QStringLiteral("Select UserCode From WindowStatus_config where (WindowID=") + q(w->WindowID)
                         + QStringLiteral(")and(LocateID=") + q(store) + QStringLiteral(")"));
    const bool moved = m_gateway.ExecSql(QStringLiteral("Exec sp_UpdateCallService ") + q(store) + QLatin1Char(',')
                                         + q(result.ServiceType) + QLatin1Char(',') + q(result.QueueNum) + QLatin1Char(',')
                                         + q(w->WindowID) + QLatin1Char(',') + q(w->UserCode) + QLatin1Char(',')
                                         + q(result.QueueID) + QLatin1Char(',') + q(w->QueueID) + QStringLiteral(" ,")
                                         + q(QString()) + QLatin1Char(' '));
    if (!moved) {
        // The ticket went elsewhere or the clerk withdrew meanwhile: nothing was
        // called, so nothing is shown or said; the next tick decides again.
        monitorMessage(QStringLiteral("窗口%1呼叫失败：%2").arg(w->WindowID, m_gateway.lastError()));
        return TCorvin();
    }
    result.HasNumber = true;
    w->CallType = result.ServiceType;
    w->CallNumber = result.QueueNum;
    w->QueueID = result.QueueID;
    w->State = QStringLiteral("5");
    m_calledThisTick = true;
    m_screenMode = 1;
    m_screens.UpdateScreens(1, w->DisplayText, w->RemarkText, result);
    m_voice.announce(result.ServiceType, result.QueueNum, w->WindowID);
    refreshMonitor(w);
    return result;
}

TCorvin QueueController::recall(const QString &windowId)
{
    TCorvin result;
    TWinInfo *w = window(windowId);
    if (!w)
        return result;
    if (!w->CallType.isEmpty() && !w->CallNumber.isEmpty()) {
        result.ServiceType = w->CallType;
        result.QueueNum = w->CallNumber;
        result.QueueID = w->QueueID;
        result.WindowID = w->WindowID;
        result.LedAddr = w->LedAddr;
        result.HasNumber = true;
        m_voice.resetIdle();
    }
    exec(QStringLiteral(" Update WindowFlag set CallFlag='3'  Where (WindowID=") + q(w->WindowID)
         + QStringLiteral(")and(LocateID=") + q(m_settings.LocateID) + QStringLiteral(")"));
    w->State = QStringLiteral("6");
    w->StateTime = m_clock();
    refreshMonitor(w);
    if (result.HasNumber) {
        m_calledThisTick = true;
        m_screenMode = 3;
        m_screens.UpdateScreens(3, w->DisplayText, w->RemarkText, result);
        m_voice.announce(result.ServiceType, result.QueueNum, w->WindowID);
    }
    return result;
}

void QueueController::pause(const QString &windowId)
{
    TWinInfo *w = window(windowId);
    if (!w)
        return;
    w->State = QStringLiteral("7");
    w->StateTime = m_clock();
    m_screenMode = 2;
    TCorvin call;
    call.WindowID = w->WindowID;
    call.LedAddr = w->LedAddr;
    m_screens.UpdateScreens(2, w->DisplayText, w->RemarkText, call);
    const QString store = q(m_settings.LocateID);
    exec(QStringLiteral("Update WindowFlag set CallFlag='3' Where (WindowID=") + q(w->WindowID)
         + QStringLiteral(")and(LocateID=") + store + QStringLiteral(")"));
    exec(QStringLiteral("Update Queue Set Status='02',EndDateTime=GetDate() Where (ID=") + q(w->QueueID)
         + QStringLiteral(") and (Status='01')and(LocateID=") + store + QStringLiteral(")"));
    refreshMonitor(w);
}

void QueueController::welcome(const QString &windowId)
{
    TWinInfo *w = window(windowId);
    if (!w)
        return;
    bool numeric = false;
    const int n = w->WindowID.toInt(&numeric);
    if (!numeric)
        throw Failure{QStringLiteral("'%1' is not a valid integer value").arg(w->WindowID)};
    const QString display = displayText(w->WindowID, w->WindowID + (n > 9 ? QStringLiteral("号窗口") : QStringLiteral(" 号窗口")));
    const QString remark = remarkText(w->WindowID, QStringLiteral("欢迎光临"));
    m_screenMode = 0;
    TCorvin call;
    call.WindowID = w->WindowID;
    call.LedAddr = w->LedAddr;
    m_screens.UpdateScreens(0, display, remark, call);
    exec(QStringLiteral("Update WindowFlag set CallFlag='3' Where (WindowID=") + q(w->WindowID)
         + QStringLiteral(")and(LocateID=") + q(m_settings.LocateID) + QStringLiteral(")"));
    w->State = QStringLiteral("1");
    refreshMonitor(w);
}

void QueueController::clear(const QString &queueId)
{
    exec(QStringLiteral("Update WindowFlag Set CallFlag='3'where (QueueID=") + q(queueId) + QStringLiteral(")and(LocateID=")
         + q(m_settings.LocateID) + QStringLiteral(")"));
}

QString QueueController::monitorLine(const TWinInfo &w) const
{
    QString line = w.WindowID + QStringLiteral("号窗口    ");
    if (!w.HasFlagRow)
        return line + QStringLiteral(" 缺少WindowFlag记录，不能叫号");
    if (w.State == QLatin1String("1"))
        line += QStringLiteral(" 监听......");
    else if (w.State == QLatin1String("5"))
        line += QStringLiteral(" 呼叫..") + w.CallType + w.CallNumber;
    else if (w.State == QLatin1String("6"))
        line += QStringLiteral(" 复呼..") + w.CallType + w.CallNumber;
    else if (w.State == QLatin1String("7"))
        line += QStringLiteral(" 暂停......");
    return line + QStringLiteral("   ") + QLocale().toString(w.StateTime, QLocale::LongFormat) + QStringLiteral("   员工：")
           + w.UserCode;
}

void QueueController::refreshMonitor(const TWinInfo *changed)
{
    // One line per window. After a handler only its window's line can differ, so only
    // that one is written again (formatting a hundred lines per call would cost more
    // than the call).
    if (changed && m_lines.size() == m_windows.size()) {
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
    QString password = QStringLiteral(" ");
    if (!dialogs.input(QStringLiteral("Input Box"), QStringLiteral("PWD"), password))
        return false;
    // The built-in account's password; the menu's old "WREN" only while that is unchanged.
    const foundation::BuiltInPassword builtIn = foundation::readBuiltInPassword(m_gateway);
    const bool accepted = builtIn.error.isEmpty()
                          && (builtIn.isDefault() ? password == QLatin1String("WREN") || password.trimmed() == foundation::kBuiltInDefaultPassword
                                                  : foundation::verifyPassword(builtIn.hash, password.trimmed()));
    if (!accepted) {
        dialogs.messageBox(QStringLiteral("密码错误"), QString(), foundation::MbOk);
        return false;
    }
    const QString store = q(m_settings.LocateID);
    exec(QStringLiteral("delete from  windowflag where LocateID=") + store);
    for (int n = 1; n <= 30; ++n)
        exec(QStringLiteral("insert into windowflag(windowid,callflag,LocateID)values(") + q(QString::number(n))
             + QStringLiteral(",'6',") + store + QStringLiteral(" )"));
    dialogs.messageBox(QStringLiteral("成功！"), QString(), foundation::MbOk);
    return true;
}

} // namespace controller
