/*
 * Builds the SQL text that the report pages send to their stored procedures. Each page's filter
 * function appends one condition per chosen bar field, filling values through sqlText. Its
 * statement function passes the whole filter as a single quoted argument, after any unquoted kind
 * or grouping number. The item lists are the combo boxes' texts, and itemIndex() turns a chosen
 * text back into its position.
 */
#include "reportfilters.h"

#include "database/sqlquote.h"

using database::sqlQuote;
using database::sqlText;

namespace reports {

// indexOf gives -1 for a text not in the list; the qsizetype result is narrowed to int.
int itemIndex(const QString &text, const QStringList &items) { return int(items.indexOf(text)); }

QStringList overQueueKinds() { return {QStringLiteral("等候超时"), QStringLiteral("办理超时")}; }
QStringList queueGroupings()
{
    return {QStringLiteral("按区域+门店+业务汇总"), QStringLiteral("按区域+门店+员工汇总"),
            QStringLiteral("按区域+门店+窗口汇总"), QStringLiteral("按区域+门店汇总")};
}
QStringList avgTimeGroupings() { return {QStringLiteral("按员工统计"), QStringLiteral("按业务统计")}; }
QStringList queueListStatuses()
{
    return {QStringLiteral("未办理"), QStringLiteral("正在办理"), QStringLiteral("已办理")};
}
QStringList evaluations() { return {QStringLiteral("满意"), QStringLiteral("不满意")}; }
QStringList chartShapes() { return {QStringLiteral("Line"), QStringLiteral("Fast Line"), QStringLiteral("Bar")}; }

namespace {

// The list filters of the detail and grouped reports, in the pages' order; service is
// spelt as each page spells it.
QString listPieces(const FilterBar &bar, const QString &servicePiece)
{
    QString f;
    // Conditions are appended in window, worker, service, store, region order, each only when
    // chosen, so with nothing chosen the result is empty.
    if (bar.window.chosen())
        f += sqlText(QStringLiteral(" AND (Q.WINDOWID=%1) "), bar.window.value);
    if (bar.worker.chosen())
        f += sqlText(QStringLiteral(" AND (Q.UserCode=%1) "), bar.worker.value);
    // servicePiece is a format whose %1 receives the service value, so each page keeps its own
    // column spelling.
    if (bar.service.chosen())
        f += sqlText(servicePiece, bar.service.value);
    if (bar.store.chosen())
        f += sqlText(QStringLiteral(" AND (Q.LocateID=%1) "), bar.store.value);
    if (bar.region.chosen())
        f += sqlText(QStringLiteral(" AND (L.RegionID  = %1) "), bar.region.value);
    return f;
}

QString storePiece(const FilterBar &bar)
{
    return bar.store.chosen() ? sqlText(QStringLiteral(" and a.LocateID =%1"), bar.store.value) : QString();
}

} // namespace

QString monitorFilter(const FilterBar &bar)
{
    QString f;
    // Style 120 renders yyyy-mm-dd hh:mi:ss, so varchar(10) keeps only the date and the comparison
    // is by whole days. Both ends must be set, or no date condition is added.
    if (!bar.begin.isEmpty() && !bar.end.isEmpty())
        f += sqlText(QStringLiteral(" and Convert(varchar(10),a.InDateTime,120) BETWEEN %1  AND %2 "), bar.begin,
                     bar.end);
    // The monitor names its store by the displayed name.
    if (bar.store.chosen())
        f += sqlText(QStringLiteral(" and a.LocateID in(select LocateID from Locate where LocateNM=%1)"),
                     bar.store.text);
    return f;
}

QString monitorStatement(const FilterBar &bar)
{
    return QStringLiteral("Exec sp_ControlReport ") + sqlQuote(monitorFilter(bar)) + QLatin1Char(' ');
}

QString overQueueFilter(const FilterBar &bar)
{
    // Unlike the monitor, the date range is always added, even when begin or end is empty.
    return sqlText(QStringLiteral(" and Convert(varchar(10), INDATETIME, 120) BETWEEN %1 and %2"), bar.begin, bar.end)
           + listPieces(bar, QStringLiteral(" AND (Q.ServiceTypeID=%1) "));
}

QString overQueueStatement(int kind, const FilterBar &bar)
{
    // kind goes unquoted as the first argument, so 1 gives Exec SP_OverQueueListReport 1 ,
    // followed by the quoted filter.
    return QStringLiteral("Exec SP_OverQueueListReport %1 ,").arg(kind) + sqlQuote(overQueueFilter(bar));
}

QString queueGroupFilter(const FilterBar &bar)
{
    return sqlText(QStringLiteral(" AND  Convert(varchar(10),INDATETIME,120) BETWEEN %1 AND %2"), bar.begin, bar.end)
           + listPieces(bar, QStringLiteral(" AND (Q.ServiceTYpeID=%1) "));
}

QString queueGroupStatement(int grouping, const FilterBar &bar)
{
    return QStringLiteral("Exec  sp_QueueGroupReport %1,").arg(grouping) + sqlQuote(queueGroupFilter(bar))
           + QLatin1Char(' ');
}

QString betweenTimeFilter(const FilterBar &bar) { return storePiece(bar); }

QString betweenTimeStatement(const FilterBar &bar, double slotMinutes)
{
    // If either date is missing, the result is an empty string instead of a statement.
    if (bar.begin.isEmpty() || bar.end.isEmpty())
        return QString();
    // QString::number writes the slot length without trailing zeros: 30 gives 30 and 7.5 gives
    // 7.5.
    return sqlText(QStringLiteral("Exec SP_QueueBetweenTimeReport %1,%2,"), bar.begin, bar.end)
           + QString::number(slotMinutes) + QLatin1Char(',') + sqlQuote(betweenTimeFilter(bar)) + QLatin1Char(' ');
}

QString dayListFilter(const FilterBar &bar)
{
    QString f;
    if (!bar.begin.isEmpty() && !bar.end.isEmpty())
        f += sqlText(QStringLiteral(" and Convert(varchar(10),a.InDateTime,120) BETWEEN %1  AND %2 "), bar.begin,
                     bar.end);
    return f + storePiece(bar);
}

QString dayListStatement(const FilterBar &bar)
{
    return QStringLiteral("Exec sp_DayListReport ") + sqlQuote(dayListFilter(bar)) + QLatin1Char(' ');
}

QString weekStatement(const FilterBar &bar)
{
    // The week report reuses the day list's filter, so both take the same dates and store.
    return QStringLiteral("Exec SP_WeekDayReport ") + sqlQuote(dayListFilter(bar)) + QLatin1Char(' ');
}

QString avgTimeFilter(const FilterBar &bar)
{
    // The date range is always present. The optional conditions follow in service, worker, window,
    // store, region order, which differs from listPieces().
    QString f =
        sqlText(QStringLiteral(" AND  Convert(varchar(10),INDATETIME,120) BETWEEN %1 AND %2"), bar.begin, bar.end);
    if (bar.service.chosen())
        f += sqlText(QStringLiteral(" AND (Q.serviceTypeID=%1) "), bar.service.value);
    if (bar.worker.chosen())
        f += sqlText(QStringLiteral(" AND (Q.UserCode=%1)"), bar.worker.value);
    if (bar.window.chosen())
        f += sqlText(QStringLiteral(" AND (q.WINDOWID=%1)"), bar.window.value);
    if (bar.store.chosen())
        f += sqlText(QStringLiteral(" AND (Q.LocateID=%1)"), bar.store.value);
    if (bar.region.chosen())
        f += sqlText(QStringLiteral(" AND (L.RegionID = %1)"), bar.region.value);
    return f;
}

QString avgTimeStatement(int grouping, const FilterBar &bar)
{
    return QStringLiteral("Exec sp_AvgTimeReport %1,").arg(grouping) + sqlQuote(avgTimeFilter(bar));
}

// The detail list's filters reach its procedure: a list that ignored the dates just
// chosen would be a wrong answer. With nothing chosen the statement is the plain one.
QString queueListFilter(const QueueListFilters &q)
{
    const FilterBar &bar = q.bar;
    QString f;
    // The detail list compares full date-times, not the date part as the other filters do.
    if (!bar.begin.isEmpty() && !bar.end.isEmpty())
        f += sqlText(QStringLiteral(" AND (Q.InDateTime BETWEEN %1 AND %2)"), bar.begin, bar.end);
    f += listPieces(bar, QStringLiteral(" AND (Q.ServiceTypeID=%1) "));
    // Number, status and evaluation each add an exact match, and only when non-empty.
    if (!q.number.isEmpty())
        f += sqlText(QStringLiteral(" AND (Q.QueueNum=%1)"), q.number);
    if (!q.status.isEmpty())
        f += sqlText(QStringLiteral(" AND (Q.Status=%1)"), q.status);
    if (!q.evaluation.isEmpty())
        f += sqlText(QStringLiteral(" AND (Q.Levels=%1)"), q.evaluation);
    return f;
}

QString queueListStatement(const QueueListFilters &f)
{
    return QStringLiteral("Exec sp_QueueList ") + sqlQuote(queueListFilter(f)) + QLatin1Char(' ');
}

} // namespace reports
