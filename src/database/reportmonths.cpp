/*
 * Keeps monthly summary rows of archived tickets so that reports can read whole months from them
 * instead of from the tickets. planMonths decides from a parsed ReportFilter whether a day range
 * can use summaries and which whole months it spans. refreshMonths then compares each store's
 * current business limits with those recorded in QueueSumLimits. For stores whose limits differ it
 * marks all their months in QueueMonthDirty and records the new limits, and it recounts the marked
 * months of the plan. monthFigures reads the summary rows, and ticketsBesideMonths gives the
 * tickets the summaries do not cover.
 */
#include "reportmonths.h"

#include "queuecodes.h"
#include "reportroutines.h"
#include "routines.h"
#include "sqlquote.h"

namespace database {

namespace reportfacts {

// Today's and archived tickets as one source under the alias a.
const QString kAllTickets = QStringLiteral("(Select * from Queue union all Select * from QueueBackup) a");

// Seconds beyond the limit, which is in minutes: WaitLimit 5 with W 400 gives 100. A zero, missing
// or unreached limit gives NULL, so Count() of this expression counts only tickets over their
// limit.
const QString kOverWait =
    QStringLiteral("CASE WHEN IsNull(t.WaitLimit,0)>0 and t.W>t.WaitLimit*60 THEN t.W-t.WaitLimit*60 END");
const QString kOverDo =
    QStringLiteral("CASE WHEN IsNull(t.DoLimit,0)>0 and t.D>t.DoLimit*60 THEN t.D-t.DoLimit*60 END");

// Builds an engine-specific expression for the whole seconds from `from` to `to`. Every engine
// kind other than "postgresql" gets the strftime form.
QString seconds(const QString &engineKind, const QString &from, const QString &to)
{
    // The text functions of the embedded engine read a date-time anew for every call;
    // these are the engines' own, a few times faster. Both count whole seconds of the
    // wall clock, as DATEDIFF does.
    if (engineKind == QLatin1String("postgresql"))
        return QStringLiteral("hq_seconds(%1,%2)").arg(from, to);
    // QString::arg fills only %1 and %2 here; the %s stays for strftime, whose epoch seconds are
    // subtracted to give the span.
    return QStringLiteral("(strftime('%s',%2)-strftime('%s',%1))").arg(from, to);
}

// Waiting runs from taking to calling (to now while the ticket still waits); service
// from calling to its end (to now while it is being served).
QString waitSeconds(const QString &kind)
{
    // The end is StartDateTime, or now for a ticket still waiting. For a ticket never called that
    // no longer waits, the end expression is NULL.
    return seconds(kind, QStringLiteral("a.InDateTime"),
                   sqlText(QStringLiteral("IsNull(a.StartDateTime,CASE WHEN a.Status=%1 THEN GetDate() END)"),
                           ticketstatus::Waiting));
}

// The same rule for service: the end is EndDateTime, or now while the ticket is being served, and
// NULL otherwise.
QString serviceSeconds(const QString &kind)
{
    return seconds(kind, QStringLiteral("a.StartDateTime"),
                   sqlText(QStringLiteral("IsNull(a.EndDateTime,CASE WHEN a.Status=%1 THEN GetDate() END)"),
                           ticketstatus::Serving));
}

// Each key becomes a column named k0, k1 and so on. joins goes just before "Where" and must end in
// a blank. where follows "Where 1=1", so it must be empty or begin with " and ".
QString ticketFacts(const QString &engineKind, const QStringList &keys, const QString &source, const QString &joins,
                    const QString &where)
{
    // "Top" keeps the engines from folding this query into the grouping one, which
    // would work the seconds out anew at every use (ten times a ticket, not once).
    QString select = QStringLiteral("Select Top 2147483647 ");
    for (int i = 0; i < keys.size(); ++i)
        select += keys.at(i) + QStringLiteral(" k%1,").arg(i);
    // The outer grouping queries read the columns S, St, W, D, WaitLimit and DoLimit as t.*, as
    // kOverWait and kOverDo do.
    return select
           + QStringLiteral("P.ServiceType S,a.Status St,%1 W,%2 D,P.Overwaittime WaitLimit,P.DOTime DoLimit From ")
                 .arg(waitSeconds(engineKind), serviceSeconds(engineKind))
           + source
           + QStringLiteral(" Left Join VPellow P On P.ServiceTypeID=a.ServiceTypeID and P.LocateID=a.LocateID "
                            "Left Join Locate L On L.LocateID=a.LocateID ")
           + joins + QStringLiteral("Where 1=1") + where;
}

} // namespace reportfacts

namespace {

using namespace reportfacts;

QString day(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// Archived tickets whose figures still move with the clock (waiting, being served) or
// that belong to no store: never summarised. The same text as the partial index's.
const QString kOpen = sqlText(QStringLiteral("(Status=%1 OR Status=%2 OR LocateID IS NULL)"), ticketstatus::Waiting,
                              ticketstatus::Serving);
// The exact complement of kOpen, NULLs included, written on alias a for the counting in
// countMonths. A ticket with no status counts as settled.
const QString kSettled = sqlText(QStringLiteral("(a.Status IS NULL OR a.Status NOT IN (%1,%2)) and a.LocateID IS NOT NULL"),
                                 ticketstatus::Waiting, ticketstatus::Serving);

// Both arrays are indexed by the plan's kind number, 0 to 2: service, clerk, window. The joins
// array in monthFigures follows the same order.
const char *const kKeyColumn[] = {"a.ServiceTypeID", "a.UserCode", "a.WindowID"};
const ReportCondition::Field kKeyField[] = {ReportCondition::Service, ReportCondition::User, ReportCondition::Window};

// The first day of a month named yyyy-MM and the first of the next, in the engine's
// own terms.
QString monthStart(const QString &kind, const QString &month)
{
    // month is an SQL expression holding "yyyy-MM" text, such as s.TheMonth; "-01" is appended to
    // give the first day.
    return kind == QLatin1String("postgresql") ? QStringLiteral("cast(%1 || '-01' as timestamp)").arg(month)
                                               : QStringLiteral("%1 || '-01'").arg(month);
}
// The first day of the following month, used as an exclusive upper bound.
QString monthEnd(const QString &kind, const QString &month)
{
    return kind == QLatin1String("postgresql")
               ? QStringLiteral("cast(%1 || '-01' as timestamp) + interval '1 month'").arg(month)
               : QStringLiteral("date(%1 || '-01','+1 month')").arg(month);
}

// The stores whose businesses' limits are no longer those their summary rows were
// counted with (or that have none recorded yet).
Result storesWithNewLimits(RoutineContext &ctx, const ReportFilter &filter, QStringList *stores)
{
    // A report of one store looks at that store only: comparing every store's limits
    // costs a server engine more than the whole of a one-store report.
    QString where;
    // Each Store condition adds its own Where clause. Two or more clauses cannot be joined this
    // way, so every store is compared instead.
    for (const ReportCondition &c : filter.conditions)
        if (c.field == ReportCondition::Store)
            where += sqlText(QStringLiteral(" Where LocateID=%1"), c.value);
    if (where.count(QStringLiteral("Where")) > 1)
        where.clear();
    const QString limits = QStringLiteral("Select LocateID,ServiceTypeID,Overwaittime,DOTime From ");
    // Symmetric difference of the current and recorded limits: VPellow rows missing from
    // QueueSumLimits, and the reverse. A changed limit appears in both halves, while a store with
    // nothing recorded appears only in the first. Union drops duplicate stores.
    Result r = ctx.exec(QStringLiteral("Select x.LocateID From (") + limits + QStringLiteral("VPellow") + where
                        + QStringLiteral(" Except ") + limits + QStringLiteral("QueueSumLimits") + where
                        + QStringLiteral(") x Union Select y.LocateID From (") + limits + QStringLiteral("QueueSumLimits")
                        + where + QStringLiteral(" Except ") + limits + QStringLiteral("VPellow") + where
                        + QStringLiteral(") y"));
    // The rows are read before r is checked; the caller learns of a failure through the returned
    // r.
    for (const auto &row : qAsConst(r.rows))
        *stores << row.at(0).toString();
    return r;
}

// Runs the statements in order and stops at the first failure, which it returns. Otherwise it
// gives the last statement's result, or a default Result for an empty list. native sends each
// statement through the engine's executeNative instead of ctx.exec.
Result run(RoutineContext &ctx, const QStringList &statements, bool native = false)
{
    Result r;
    for (const QString &s : statements) {
        r = native ? ctx.engine().executeNative(s) : ctx.exec(s);
        if (!r.ok())
            return r;
    }
    return r;
}

// The stores' summary months are counted again, and their limits recorded as they are now.
Result takeNewLimits(RoutineContext &ctx, const QStringList &stores)
{
    // stores must not be empty, since an empty list would give " in ()"; refreshMonths calls this
    // only with stores.
    QStringList quoted;
    for (const QString &s : stores)
        quoted << sqlQuote(s);
    const QString in = QStringLiteral(" in (") + quoted.join(QLatin1Char(',')) + QStringLiteral(")");
    const QString kind = ctx.engine().kind();
    // Runs natively because monthStart and monthEnd write in the engine's own terms. The first
    // statement marks every summarised month of the stores as dirty with its whole day range,
    // skipping months already marked. Replacing the recorded limits comes second, so the next
    // storesWithNewLimits call finds these stores unchanged.
    return run(ctx,
               {QStringLiteral("INSERT INTO QueueMonthDirty (TheMonth,LocateID,FromDay,ToDay) "
                               "SELECT DISTINCT s.TheMonth,s.LocateID,%1,%2 FROM QueueMonthSum s WHERE s.LocateID%3 "
                               "AND NOT EXISTS (SELECT 1 FROM QueueMonthDirty d WHERE d.TheMonth=s.TheMonth "
                               "AND d.LocateID=s.LocateID)")
                    .arg(monthStart(kind, QStringLiteral("s.TheMonth")), monthEnd(kind, QStringLiteral("s.TheMonth")),
                         in),
                QStringLiteral("DELETE FROM QueueSumLimits WHERE LocateID") + in,
                QStringLiteral("INSERT INTO QueueSumLimits (LocateID,ServiceTypeID,Overwaittime,DOTime) "
                               "SELECT LocateID,ServiceTypeID,Overwaittime,DOTime FROM VPellow WHERE LocateID")
                    + in},
               true);
}

// The summary rows of the marked months of the plan, counted again from the archive.
Result countMonths(RoutineContext &ctx, const MonthPlan &plan)
{
    // Only marks inside the plan's months are handled here; marks for other months stay for a
    // later report.
    const QString months = sqlText(QStringLiteral(" and d.TheMonth>=%1 and d.TheMonth<=%2"), plan.firstMonth(),
                                   plan.lastMonth());
    // The old sums of the marked months are deleted first, so the inserts below never add a second
    // row for the same month, store, kind and key.
    QStringList statements = {QStringLiteral("Delete From QueueMonthSum Where Exists (Select 1 From QueueMonthDirty d "
                                             "Where d.TheMonth=QueueMonthSum.TheMonth and "
                                             "d.LocateID=QueueMonthSum.LocateID")
                              + months + QStringLiteral(")")};
    // Each mark selects the store's archived tickets from FromDay up to, but not including, ToDay.
    // Tickets still in Queue are never summarised.
    const QString source = QStringLiteral("QueueMonthDirty d Join QueueBackup a On a.LocateID=d.LocateID and "
                                          "a.InDateTime>=d.FromDay and a.InDateTime<d.ToDay");
    // One pass per kind, each grouping by month, store and that kind's key column.
    for (int kind = 0; kind < 3; ++kind) {
        const QString facts =
            ticketFacts(ctx.engine().kind(),
                        {QStringLiteral("d.TheMonth"), QStringLiteral("a.LocateID"), QLatin1String(kKeyColumn[kind])},
                        source, QString(), months + QStringLiteral(" and ") + kSettled);
        // N counts tickets and NFin the finished ones. WN and DN count tickets with a waiting or
        // service figure, WS and DS sum those figures in seconds, and OWN and ODN count tickets
        // over their limits.
        statements << sqlText(QStringLiteral("Insert Into QueueMonthSum (TheMonth,LocateID,Kind,KeyID,N,NFin,WN,WS,DN,"
                                             "DS,OWN,ODN) Select t.k0,t.k1,cast(%1 as integer),t.k2,Count(*),Sum(CASE WHEN t.St=%2 "
                                             "THEN 1 ELSE 0 END),Count(t.W),Sum(t.W),Count(t.D),Sum(t.D),"),
                              QString::number(kind), ticketstatus::Finished)
                          + QStringLiteral("Count(%1),Count(%2) From (").arg(kOverWait, kOverDo) + facts
                          + QStringLiteral(") t Group By t.k0,t.k1,t.k2");
    }
    // The marks are cleared last. A failure before this point leaves the months marked, so a later
    // report counts them again.
    statements << sqlText(QStringLiteral("Delete From QueueMonthDirty Where TheMonth>=%1 and TheMonth<=%2"),
                          plan.firstMonth(), plan.lastMonth());
    return run(ctx, statements);
}

} // namespace

QString MonthPlan::firstMonth() const { return wholeFrom.toString(QStringLiteral("yyyy-MM")); }
// wholeTo is the exclusive first day after the whole months, so the last whole month is the one
// before it.
QString MonthPlan::lastMonth() const { return wholeTo.addMonths(-1).toString(QStringLiteral("yyyy-MM")); }

// Succeeds only for exactly one day-text range whose other conditions are on store, region, store
// name or the kind's own key. It fills plan with the parsed range and the whole months inside it.
bool planMonths(const ReportFilter &filter, MonthPlan::Kind kind, MonthPlan *plan)
{
    if (filter.dates.size() != 1 || !filter.dates.constFirst().dayText)
        return false;
    for (const ReportCondition &c : filter.conditions)
        if (c.field != ReportCondition::Store && c.field != ReportCondition::Region
            && c.field != ReportCondition::StoreName && c.field != kKeyField[kind])
            return false;
    const ReportDateRange &range = filter.dates.constFirst();
    plan->kind = kind;
    plan->from = QDate::fromString(range.from, QStringLiteral("yyyy-MM-dd"));
    plan->to = QDate::fromString(range.to, QStringLiteral("yyyy-MM-dd"));
    if (!plan->from.isValid() || !plan->to.isValid())
        return false;
    // Worked example: the 10th of month 3 to the last day of month 5 gives wholeFrom as the 1st of
    // month 4 and wholeTo as the 1st of month 6, so months 4 and 5 come from summaries.
    const QDate firstOfFrom(plan->from.year(), plan->from.month(), 1);
    plan->wholeFrom = plan->from == firstOfFrom ? firstOfFrom : firstOfFrom.addMonths(1);
    const QDate after = plan->to.addDays(1);
    // wholeTo is the day after `to` when `to` ends a month, and otherwise the first of `to`'s own
    // month.
    plan->wholeTo = after.day() == 1 ? after : QDate(plan->to.year(), plan->to.month(), 1);
    // Gives false when no whole month lies between the bounds.
    return plan->wholeFrom < plan->wholeTo;
}

// Needs write access only when there is work to do; otherwise it writes nothing.
Result refreshMonths(RoutineContext &ctx, const MonthPlan &plan, const ReportFilter &filter)
{
    QStringList stores;
    Result r = storesWithNewLimits(ctx, filter, &stores);
    if (!r.ok())
        return r;
    r = ctx.exec(sqlText(QStringLiteral("Select Count(*) From QueueMonthDirty Where TheMonth>=%1 and TheMonth<=%2"),
                         plan.firstMonth(), plan.lastMonth()));
    if (!r.ok())
        return r;
    // Nothing changed and nothing inside the plan is marked, so the summaries are used as they
    // stand.
    if (stores.isEmpty() && r.scalarText().toLongLong() == 0)
        return r;
    if (!ctx.writable())
        return ctx.needWrite();
    // New limits mark every month of those stores, but countMonths recounts only the months of
    // this plan.
    if (!stores.isEmpty()) {
        r = takeNewLimits(ctx, stores);
        if (!r.ok())
            return r;
    }
    return countMonths(ctx, plan);
}

// Reads the plan's summary rows, with the given keys as k0 and onward. NW is always 0 because only
// settled tickets are summarised. Each filter condition maps to a summary or store column, and a
// condition on the kind's key maps to s.KeyID.
QString monthFigures(const MonthPlan &plan, const QStringList &keys, const ReportFilter &filter)
{
    QString select = QStringLiteral("Select ");
    for (int i = 0; i < keys.size(); ++i)
        select += keys.at(i) + QStringLiteral(" k%1,").arg(i);
    QString where = sqlText(QStringLiteral(" Where s.Kind=cast(%1 as integer) and s.TheMonth>=%2 and s.TheMonth<=%3"),
                            QString::number(plan.kind), plan.firstMonth(), plan.lastMonth());
    for (const ReportCondition &c : filter.conditions) {
        const char *column = c.field == ReportCondition::Store    ? "s.LocateID"
                             : c.field == ReportCondition::Region ? "L.RegionID"
                             : c.field == ReportCondition::StoreName ? "L.LocateNM"
                                                                     : "s.KeyID";
        where += sqlText(QStringLiteral(" and %1=%2").arg(QLatin1String(column)), c.value);
    }
    // Chosen by kind: services join VPellow and clerks join Pub_User, while windows need no join.
    // L and R are joined for every kind, so keys may use P, U, L or R.
    const char *const joins[] = {"Left Join VPellow P On P.ServiceTypeID=s.KeyID and P.LocateID=s.LocateID ",
                                 "Left Join Pub_User U On U.UserCode=s.KeyID ", ""};
    return select
           + QStringLiteral("s.N,0 NW,s.NFin NF,s.OWN NOW,s.ODN NOD,s.WS WS,s.WN WN,s.DS DS,s.DN DN "
                            "From QueueMonthSum s Left Join Locate L On L.LocateID=s.LocateID "
                            "Left Join Region R On R.RegionID=L.RegionID ")
           + QLatin1String(joins[plan.kind]) + where;
}

// Gives all of Queue, plus the archived tickets of the partial days before wholeFrom and after
// wholeTo, plus the archived open tickets inside the whole months. Together with monthFigures this
// covers each ticket of the range once. When `from` is the first of a month, the first archive
// range is empty.
QString ticketsBesideMonths(const MonthPlan &plan)
{
    const QString archive = QStringLiteral(" union all Select * from QueueBackup Where InDateTime>=%1 and InDateTime<%2");
    return QStringLiteral("(Select * from Queue")
           + sqlText(archive, day(plan.from), day(plan.wholeFrom))
           + sqlText(archive, day(plan.wholeTo), day(plan.to.addDays(1)))
           + sqlText(archive, day(plan.wholeFrom), day(plan.wholeTo)) + QStringLiteral(" and ") + kOpen
           + QStringLiteral(") a");
}

} // namespace database
