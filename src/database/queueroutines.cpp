#include "queueroutines.h"

#include "queuecodes.h"
#include "routines.h"
#include "sqlquote.h"
#include "sqlstatement.h"

#include <QRegularExpression>
#include <QStringList>

namespace database {
namespace {

// ('a','b') for "in": each value quoted; no value gives ('').
SqlFragment inList(const QStringList &values)
{
    QStringList quoted;
    for (const QString &v : values)
        quoted << sqlQuote(v);
    if (quoted.isEmpty())
        quoted << QStringLiteral("''");
    return {QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')')};
}

Result scalarCount(RoutineContext &ctx, const SqlStatement &sql, qint64 *count)
{
    Result r = ctx.exec(sql);
    if (r.ok())
        *count = r.rows.isEmpty() ? 0 : r.rows.constFirst().constFirst().toLongLong();
    return r;
}

// The businesses a window takes from the line, as the controller chooses them, in slot
// order.
Result windowBusinesses(RoutineContext &ctx, const QString &store, const QString &window, QStringList *out)
{
    Result r = ctx.exec(windowSlotsQuery(store, window));
    if (r.ok() && !r.rows.isEmpty())
        for (const QVariant &slot : qAsConst(r.rows.constFirst())) {
            const QString s = valueText(slot).trimmed();
            if (!s.isEmpty())
                *out << s;
        }
    return r;
}


// The terminal names a business by its letter (VPellow.ServiceType); an identifier is
// accepted too. Anything else (an empty text, a left-over answer) asks for nothing.
QString requestedBusiness(const QString &remark)
{
    const QString want = remark.trimmed();
    if (want.compare(callflag::NoQueueRemark, Qt::CaseInsensitive) == 0)
        return QString();
    return want;
}

// Waiting tickets of the store the window takes from the line, as the controller
// chooses them: its ten slots, at a priority window also those of its extension row,
// and a business the clerk asked for (wanted, when not empty). A window without a
// row in WindowStatus_Config takes none. Counted in one statement: every terminal's
// waiting count and every call request runs it.
SqlStatement waitingForWindow(const QString &store, const QString &window, const QString &wanted = QString())
{
    // The slot list is part of the pattern, not a value: the pattern alone names the
    // statement, with nothing to append to it per call.
    static const QString head = QStringLiteral("Select Count(*) from WindowStatus_Config W") + windowExtensionJoin()
                                + QStringLiteral(" Inner Join Queue Q On Q.LocateID=W.LocateID and Q.Status=%1 "
                                                 "and (Q.ServiceTypeID in (")
                                + windowSlotColumns() + QLatin1Char(')');
    static const QString tail = QStringLiteral(") Where W.WindowID=%2 and W.LocateID=%3");
    static const QString plain = head + tail;
    static const QString asked =
        head
        + QStringLiteral(" or Q.ServiceTypeID in (Select ServiceTypeID from VPellow where LocateID=%3 "
                         "and (ServiceType=%4 or ServiceTypeID=%4))")
        + tail;
    if (wanted.isEmpty())
        return sqlStatement(plain, ticketstatus::Waiting, window, store);
    return sqlStatement(asked, ticketstatus::Waiting, window, store, wanted);
}

// Waiting tickets the window could be given now, by the controller's own rules: the
// requested business, the window's own businesses, and when none waits the over-waited
// tickets at a window that takes them.
Result callableCount(RoutineContext &ctx, const QString &store, const QString &window, const QString &remark,
                     qint64 *count)
{
    *count = 0;
    Result r = scalarCount(ctx, waitingForWindow(store, window, requestedBusiness(remark)), count);
    if (!r.ok() || *count > 0)
        return r;
    return scalarCount(
        ctx,
        sqlStatement(QStringLiteral("Select Count(*) from WindowStatus_Config W, Queue, VPellow P Where W.WindowID=%1 "
                                    "and W.LocateID=%2 and W.IsAcceptNum='1' and Queue.Status=%3 and Queue.LocateID=%2 "
                                    "and P.LocateID=Queue.LocateID and P.ServiceTypeID=Queue.ServiceTypeID "
                                    "and IsNull(P.Overwaittime,0)<>0 "
                                    "and DATEDIFF(minute,Queue.InDateTime,GetDate())>P.Overwaittime"),
                     window, store, ticketstatus::Waiting),
        count);
}

// The flag rows as the programs read them.
const QString &flagRowsOfStore()
{
    static const QString pattern = QStringLiteral(
        "Select WindowID,LocateID,CallFlag,CallTime,Remark,QueueID,CallType,CallNumber from WindowFlag Where LocateID=%1");
    return pattern;
}

// Only a call request uses its business. Any other request (pause, welcome, recall,
// clear), and an answered row, drops it before the controller answers: a business
// left from a call withdrawn before the controller read it would steer the window's
// next plain call. A "No Queue" answer is no business and stays for its terminal.
Result dropStaleBusinesses(RoutineContext &ctx, const QString &store)
{
    static const QString where = QStringLiteral(" Where LocateID=%1 and CallFlag<>%2 and Remark<>'' and Remark<>%3");
    static const QString count = QStringLiteral("Select Count(*) from WindowFlag") + where;
    static const QString update = QStringLiteral("Update WindowFlag Set Remark=''") + where;
    qint64 stale = 0;
    Result r = scalarCount(ctx, sqlStatement(count, store, callflag::CallNext, callflag::NoQueueRemark), &stale);
    if (!r.ok() || stale == 0)
        return r;
    if (!ctx.writable())
        return ctx.needWrite();
    return ctx.exec(sqlStatement(update, store, callflag::CallNext, callflag::NoQueueRemark));
}

// GetWindowFlag 'store','window': every row of the store for the controller (window
// empty); the one row for a terminal. A terminal whose call request ("5") finds
// nothing the window could be given gets "3" with "No Queue", written into the row so
// that the controller stops trying and never hands that clerk a ticket unasked.
Result getWindowFlag(RoutineContext &ctx)
{
    const QString store = ctx.arg(0);
    const QString window = ctx.arg(1).trimmed();
    if (window.isEmpty()) {
        Result r = dropStaleBusinesses(ctx, store);
        if (!r.ok())
            return r;
        static const QString all = flagRowsOfStore() + QStringLiteral(" order by WindowID");
        return ctx.exec(sqlStatement(all, store));
    }
    static const QString one = flagRowsOfStore() + QStringLiteral(" and WindowID=%2");
    const SqlStatement flagRow = sqlStatement(one, store, window);
    Result row = ctx.exec(flagRow);
    if (!row.ok() || row.rows.isEmpty() || row.text(0, QStringLiteral("CallFlag")).trimmed() != callflag::CallNext)
        return row;
    qint64 n = 0;
    Result r = callableCount(ctx, store, window, row.text(0, QStringLiteral("Remark")), &n);
    if (!r.ok())
        return r;
    if (n > 0)
        return row;
    if (!ctx.writable())
        return ctx.needWrite();
    // As the controller does when it finds nothing: the customer the window was serving
    // is finished, so the clerk's call always ends the previous service.
    r = ctx.exec(sqlStatement(
        QStringLiteral("Update Queue Set Status=%1,EndDateTime=GetDate() Where LocateID=%2 and WindowID=%3 "
                       "and Status=%4"),
        ticketstatus::Finished, store, window, ticketstatus::Serving));
    if (!r.ok())
        return r;
    r = ctx.exec(sqlStatement(
        QStringLiteral("Update WindowFlag Set CallFlag=%1,Remark=%2 Where LocateID=%3 and WindowID=%4"),
        callflag::Answered, callflag::NoQueueRemark, store, window));
    if (!r.ok())
        return r;
    return ctx.exec(flagRow);
}

// sp_getQueueNum 'yyyymmdd','prefix','store': the next number of the day for the
// prefix in the store, three digits at least. Runs under the write lock, so two
// kiosks never draw the same number.
Result getQueueNum(RoutineContext &ctx)
{
    const QString day = ctx.arg(0).trimmed();
    const QString prefix = ctx.arg(1).trimmed();
    const QString store = ctx.arg(2).trimmed();
    static const QRegularExpression dayRe(QStringLiteral("^\\d{8}$"));
    if (!dayRe.match(day).hasMatch())
        return Result::failure(QStringLiteral("sp_getQueueNum: the day must be written yyyymmdd, not '%1'.").arg(day));
    static const QString key = QStringLiteral(" Where TheDate=%2 and ServiceType=%3 and LocateID=%4");
    static const QString read = QStringLiteral("Select LastNum from QueueNumber Where TheDate=%1 and ServiceType=%2 "
                                               "and LocateID=%3");
    static const QString write = QStringLiteral("Update QueueNumber Set LastNum=%1") + key;
    Result r = ctx.exec(sqlStatement(read, day, prefix, store));
    if (!r.ok())
        return r;
    qint64 next = 1;
    if (!r.rows.isEmpty()) {
        next = r.rows.constFirst().constFirst().toLongLong() + 1;
        // The number stays in the text, as an integer: one translation per number of the
        // day, a few hundred at most.
        r = ctx.exec(sqlText(write, SqlFragment{QString::number(next)}, day, prefix, store));
    } else {
        // No counter yet for the day (a new day, or counters emptied): carry on after
        // the numbers already issued today, never repeat one.
        r = ctx.exec(sqlStatement(
            QStringLiteral("Select a.QueueNum from Queue a Inner Join VPellow p On p.ServiceTypeID=a.ServiceTypeID "
                           "and p.LocateID=a.LocateID Where a.LocateID=%1 and p.ServiceType=%2 and a.ID like %3"),
            store, prefix, day + QLatin1Char('%')));
        if (!r.ok())
            return r;
        for (const auto &row : qAsConst(r.rows)) {
            bool ok = false;
            const qint64 n = row.constFirst().toString().trimmed().toLongLong(&ok);
            if (ok && n >= next)
                next = n + 1;
        }
        r = ctx.exec(sqlText(
            QStringLiteral("Insert Into QueueNumber(TheDate,ServiceType,LocateID,LastNum) Values (%1,%2,%3,%4)"), day,
            prefix, store, SqlFragment{QString::number(next)}));
    }
    if (!r.ok())
        return r;
    return Result::scalar(QStringLiteral("QueueNum"), QString::number(next).rightJustified(3, QLatin1Char('0')));
}

// sp_InsertQueue 'ID','ServiceTypeID','QueueNum','store','mobile': a waiting ticket.
Result insertQueue(RoutineContext &ctx)
{
    return ctx.exec(
        sqlStatement(QStringLiteral("Insert Into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID,WindowID,"
                                    "UserCode,IsMove,Mobile,Levels) Values (%1,%2,%3,%4,GetDate(),%5,'','',0,%6,'')"),
                     ctx.arg(0), ctx.arg(1), ctx.arg(2), ticketstatus::Waiting, ctx.arg(3), ctx.arg(4)));
}

// sp_UpdateCallService 'store','letter','number','window','clerk','new ID','previous ID','':
// finishes what the window was serving, starts the new ticket and answers the window.
// Refuses (and changes nothing) when the ticket is no longer waiting or the window's
// request was withdrawn meanwhile, so no ticket ever goes to two windows or to a clerk
// who did not ask.
Result updateCallService(RoutineContext &ctx)
{
    const QString store = ctx.arg(0), letter = ctx.arg(1), number = ctx.arg(2), window = ctx.arg(3);
    const QString clerk = ctx.arg(4), ticket = ctx.arg(5), previous = ctx.arg(6);
    Result r = ctx.exec(
        sqlStatement(QStringLiteral("Select CallFlag from WindowFlag Where LocateID=%1 and WindowID=%2"), store, window));
    if (!r.ok())
        return r;
    if (r.rows.isEmpty())
        return Result::failure(QStringLiteral("Window %1 of store %2 has no WindowFlag row.").arg(window, store));
    const QString flag = r.scalarText().trimmed();
    if (flag != callflag::CallNext)
        return Result::failure(QStringLiteral("The call request of window %1 was withdrawn (CallFlag '%2'); ticket %3 "
                                              "stays waiting.")
                                   .arg(window, flag, ticket));
    r = ctx.exec(sqlStatement(QStringLiteral("Select Status from Queue Where ID=%1 and LocateID=%2"), ticket, store));
    if (!r.ok())
        return r;
    if (r.rows.isEmpty())
        return Result::failure(QStringLiteral("Ticket %1 does not exist in store %2.").arg(ticket, store));
    if (r.scalarText().trimmed() != ticketstatus::Waiting)
        return Result::failure(
            QStringLiteral("Ticket %1 is no longer waiting (status %2).").arg(ticket, r.scalarText()));
    r = ctx.exec(
        sqlStatement(QStringLiteral("Update Queue Set Status=%1,EndDateTime=GetDate() Where LocateID=%2 and Status=%3 "
                                    "and (ID=%4 or WindowID=%5) and ID<>%6"),
                     ticketstatus::Finished, store, ticketstatus::Serving, previous, window, ticket));
    if (!r.ok())
        return r;
    r = ctx.exec(
        sqlStatement(QStringLiteral("Update Queue Set Status=%1,StartDateTime=GetDate(),WindowID=%2,UserCode=%3 "
                                    "Where ID=%4 and LocateID=%5"),
                     ticketstatus::Serving, window, clerk, ticket, store));
    if (!r.ok())
        return r;
    return ctx.exec(sqlStatement(QStringLiteral("Update WindowFlag Set CallFlag=%1,CallType=%2,CallNumber=%3,QueueID=%4,"
                                                "Remark='' Where LocateID=%5 and WindowID=%6"),
                                 callflag::Answered, letter, number, ticket, store, window));
}

// sp_InsertApprise 'ticket','rating': the rating of a ticket, today's or archived.
Result insertApprise(RoutineContext &ctx)
{
    Result r = ctx.exec(sqlStatement(QStringLiteral("Update Queue Set Levels=%1 Where ID=%2"), ctx.arg(1), ctx.arg(0)));
    if (r.ok() && r.rowsAffected == 0)
        r = ctx.exec(
            sqlStatement(QStringLiteral("Update QueueBackup Set Levels=%1 Where ID=%2"), ctx.arg(1), ctx.arg(0)));
    if (r.ok() && r.rowsAffected == 0)
        return Result::failure(QStringLiteral("Ticket %1 does not exist.").arg(ctx.arg(0)));
    return r;
}

// F_getWaitQueue('store','window'): the terminal's waiting line, as shown.
Result getWaitQueue(RoutineContext &ctx)
{
    qint64 n = 0;
    const Result r = scalarCount(ctx, waitingForWindow(ctx.arg(0), ctx.arg(1).trimmed()), &n);
    if (!r.ok())
        return r;
    return Result::scalar(QStringLiteral("WaitText"), QStringLiteral("等候人数：%1").arg(n));
}

// sp_windowQueueList 'fragment on a','window','store': the window's tickets, today's
// and archived, and the waiting tickets it serves.
Result windowQueueList(RoutineContext &ctx)
{
    const QString fragment = ctx.arg(0);
    const QString window = ctx.arg(1).trimmed();
    const QString store = ctx.arg(2).trimmed();
    QStringList businesses;
    Result r = windowBusinesses(ctx, store, window, &businesses);
    if (!r.ok())
        return r;
    return ctx.exec(
        sqlText(QStringLiteral(
                    "Select a.ID,a.LocateID,P.ServiceType,P.servicedescription,a.QueueNum,a.InDateTime,a.StartDateTime,"
                    "a.EndDateTime,DATEDIFF(second,a.InDateTime,IsNull(a.StartDateTime,GetDate())) WaitTime,"
                    "DATEDIFF(second,a.StartDateTime,IsNull(a.EndDateTime,GetDate())) DOTime,a.WindowID,"
                    "a.UserCode WorkerID,a.Levels,a.ServiceTypeID,a.Status "
                    "From (Select * from Queue union all Select * from QueueBackup) a "
                    "Left Join VPellow P On P.ServiceTypeID=a.ServiceTypeID and P.LocateID=a.LocateID "
                    "Where a.LocateID=%1 and (a.WindowID=%2 or (a.Status=%3 and a.ServiceTypeID in %4)) %5 Order by "
                    "a.InDateTime"),
                store, window, ticketstatus::Waiting, inList(businesses), SqlFragment{fragment}));
}

// sp_InitDataBase: empties the operational data (tickets, archive, ratings'
// explanations, log, number counters) and keeps the configuration.
Result initDataBase(RoutineContext &ctx)
{
    const QString statements[] = {
        QStringLiteral("Delete from Queue"),
        QStringLiteral("Delete from QueueBackup"),
        QStringLiteral("Delete from SHOWQUEUE"),
        QStringLiteral("Delete from QueueExplain"),
        QStringLiteral("Delete from UsrLog"),
        QStringLiteral("Delete from QueueNumber"),
        QStringLiteral("Update Pellow Set QueueNum=1"),
        sqlText(QStringLiteral("Update Pellow Set Status=%1 Where Status=%2"), businessstatus::Normal,
                businessstatus::HalfDayUsedUp),
        QStringLiteral("Update WindowFlag Set QueueID='',CallType='',CallNumber='',Remark=''"),
    };
    Result r;
    for (const QString &s : statements) {
        r = ctx.exec(s);
        if (!r.ok())
            return r;
    }
    return r;
}

} // namespace

void registerQueueRoutines(RoutineRegistry &registry)
{
    // The number is the argument naming the store a routine writes in (a rating names
    // only its ticket, whose row the database locks); all but the set-up are brief.
    registry.add(QStringLiteral("GetWindowFlag"), {Routine::Read, 1, getWindowFlag, 0, true});
    registry.add(QStringLiteral("sp_getQueueNum"), {Routine::Write, 3, getQueueNum, 2, true});
    registry.add(QStringLiteral("sp_InsertQueue"), {Routine::Write, 4, insertQueue, 3, true});
    registry.add(QStringLiteral("sp_UpdateCallService"), {Routine::Write, 7, updateCallService, 0, true});
    registry.add(QStringLiteral("sp_InsertApprise"), {Routine::Write, 2, insertApprise, Routine::kTicketRows, true});
    registry.add(QStringLiteral("F_getWaitQueue"), {Routine::Read, 2, getWaitQueue, 0, true});
    registry.add(QStringLiteral("sp_windowQueueList"), {Routine::Read, 3, windowQueueList, 2, true});
    registry.add(QStringLiteral("sp_InitDataBase"), {Routine::Write, 0, initDataBase, Routine::kAnyStore});
}

} // namespace database
