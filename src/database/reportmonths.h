#pragma once

#include "result.h"

#include <QDate>
#include <QStringList>

namespace database {

class RoutineContext;
struct ReportFilter;

// What the report routines share: the seconds of a ticket by the engine's own date
// arithmetic, and the facts of each ticket a report reads.
namespace reportfacts {

// Seconds from one date-time expression to another, boundaries counted as DATEDIFF
// (second, …) does, null when either is null.
QString seconds(const QString &engineKind, const QString &from, const QString &to);

// A ticket's (alias a) waiting and service seconds; waiting and serving tickets count
// up to now.
QString waitSeconds(const QString &engineKind);
QString serviceSeconds(const QString &engineKind);

// One row per ticket of the source (alias a) that the where text selects: the keys
// asked for (k0, k1 …), the service letter S, status St, the seconds W (waited) and D
// (served) and the two limits of its business.
QString ticketFacts(const QString &engineKind, const QStringList &keys, const QString &source, const QString &joins,
                    const QString &where);

// Today's tickets and the archive, as alias a.
extern const QString kAllTickets;

// Over the facts (alias t): the seconds beyond the limit, null within it or without one.
extern const QString kOverWait;
extern const QString kOverDo;

} // namespace reportfacts

// The month summary (QueueMonthSum): per month, store and business, clerk or window,
// the counts and summed seconds of the archived tickets that no longer change.
// A report over whole months reads it for those months and reads the tickets only
// for the days around them, for today's tickets and for archived ones still open.
struct MonthPlan {
    enum Kind { PerService = 0, PerClerk = 1, PerWindow = 2 };
    Kind kind = PerService;
    QDate from, to;           // the days asked for
    QDate wholeFrom, wholeTo; // the whole months among them: [wholeFrom, wholeTo)
    QString firstMonth() const;
    QString lastMonth() const;
};

// Whether the summary can answer the filter: one range of days holding at least one
// whole month, and conditions only on store, region, store name and the kind's own key.
bool planMonths(const ReportFilter &filter, MonthPlan::Kind kind, MonthPlan *plan);

// Brings the summary's months of the plan up to date with the archive and the
// businesses' limits. A reader that finds work asks for the write lock (the routine
// is then run again); the work is done once, by the first report that needs it.
// The limits are compared for the store the filter names, or for every store.
Result refreshMonths(RoutineContext &ctx, const MonthPlan &plan, const ReportFilter &filter);

// The summary's rows of the plan as partial figures: the keys (written over s for the
// summary row, L, R and P or U), N, waiting, finished, over-waited, over-served, summed
// wait seconds, waits counted, summed service seconds, services counted.
QString monthFigures(const MonthPlan &plan, const QStringList &keys, const ReportFilter &filter);

// The tickets the summary leaves out, as alias a.
QString ticketsBesideMonths(const MonthPlan &plan);

} // namespace database
