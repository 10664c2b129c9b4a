#include "reportroutines.h"

#include "queuecodes.h"
#include "reportmonths.h"
#include "routines.h"
#include "sqlquote.h"
#include "sqltoken.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace database {

double reportMinutes(qint64 seconds) { return std::round(double(seconds) * 100.0 / 60.0) / 100.0; }

// ---------------------------------------------------------------------------------
// The routines. Every report reads today's tickets and the archive alike. One rule
// for the limits, in every report: a ticket waited too long when it waited longer than
// its service's OverWaitTime (the limit the controller's over-wait rule uses), and was
// served too long when its service took longer than the service's DoTime (the limit
// the counter terminal warns at); a limit of 0 or none switches the rule off. Waiting
// runs from taking to calling (to now while the ticket still waits); service from
// calling to its end (to now while it is being served). Seconds are counted here;
// results give minutes.
namespace {

using namespace reportfacts;

const QString kJoins =
    QStringLiteral("Left Join VPellow P On P.ServiceTypeID=a.ServiceTypeID and P.LocateID=a.LocateID "
                   "Left Join Locate L On L.LocateID=a.LocateID ");
// Waiting and finished tickets among the facts.
QString statusFlag(const QString &status)
{
    return sqlText(QStringLiteral("CASE WHEN t.St=%1 THEN 1 ELSE 0 END"), status);
}
QString statusCount(const QString &status) { return QStringLiteral("Sum(") + statusFlag(status) + QLatin1Char(')'); }
QString facts(RoutineContext &ctx, const QStringList &keys, const QString &joins, const ReportFilter &filter)
{
    return ticketFacts(ctx.engine().kind(), keys, kAllTickets, joins, filter.sql());
}

QString keyList(int n, bool withService)
{
    QStringList k;
    for (int i = 0; i < n; ++i)
        k << QStringLiteral("t.k%1").arg(i);
    if (withService)
        k << QStringLiteral("t.S");
    return k.join(QLatin1Char(','));
}

// Counts per group and service letter: k…, S, all, waiting, over-waited, finished,
// over-served.
Result serviceCounts(RoutineContext &ctx, const QStringList &keys, const ReportFilter &filter,
                     const QString &joins = {})
{
    const QString k = keyList(int(keys.size()), true);
    return ctx.exec(
        QStringLiteral("Select %1,Count(*) N,%2 NW,Count(%3) NOW,%4 NOK,Count(%5) NOD From (")
            .arg(k, statusCount(ticketstatus::Waiting), kOverWait, statusCount(ticketstatus::Finished), kOverDo)
        + facts(ctx, keys, joins, filter) + QStringLiteral(") t Group By ") + k);
}

// The live monitor's counts on PostgreSQL: store name, window, letter, then as
// serviceCounts. Text columns there are citext, whose every comparison and hash lowers
// both sides anew; over a day of a thousand stores that was most of the statement's
// time. So each distinct store and business key of the tickets is matched to its
// store and business once, case-blind, and the tickets find that match by their key
// as written; the grouping is on plain text and rowsByKeys merges what differs in
// letter case only. Keys are unique case-blind in Locate and Pellow, so every ticket
// meets the same store and business as before.
Result monitorCountsPostgres(RoutineContext &ctx, const ReportFilter &filter)
{
    ReportFilter days;
    days.dates = filter.dates; // the keys of more tickets than asked for are harmless
    const QString keysOf = QStringLiteral("From %1 Where 1=1%2) k ").arg(kAllTickets, days.sql());
    const QString source =
        kAllTickets
        + QStringLiteral(" Left Join (Select k.lid,k.sid,P.ServiceType,P.Overwaittime,P.DOTime From (Select Distinct "
                         "CAST(a.LocateID AS text) lid,CAST(a.ServiceTypeID AS text) sid ")
        + keysOf
        + QStringLiteral(
            "Join VPellow P On P.ServiceTypeID=CAST(k.sid AS citext) and P.LocateID=CAST(k.lid AS citext)) P "
            "On P.lid=CAST(a.LocateID AS text) and P.sid=CAST(a.ServiceTypeID AS text) "
            "Left Join (Select k.lid,L.LocateNM,L.RegionID From (Select Distinct CAST(a.LocateID AS text) lid ")
        + keysOf
        + QStringLiteral("Join Locate L On L.LocateID=CAST(k.lid AS citext)) L On L.lid=CAST(a.LocateID AS text) ");
    const QString wait = waitSeconds(ctx.engine().kind()), service = serviceSeconds(ctx.engine().kind());
    const QString k = QStringLiteral("CAST(t.k0 AS text),CAST(t.k1 AS text),CAST(t.S AS text)");
    return ctx.exec(
        QStringLiteral("Select %1,Count(*) N,%2 NW,Count(%3) NOW,%4 NOK,Count(%5) NOD From (")
            .arg(k, statusCount(ticketstatus::Waiting), kOverWait, statusCount(ticketstatus::Finished), kOverDo)
        + QStringLiteral("Select Top 2147483647 IsNull(L.LocateNM,a.LocateID) k0,a.WindowID k1,P.ServiceType S,"
                         "CAST(a.Status AS text) St,%1 W,%2 D,P.Overwaittime WaitLimit,P.DOTime DoLimit From ")
              .arg(wait, service)
        + source + QStringLiteral("Where 1=1") + filter.sql() + QStringLiteral(") t Group By ") + k);
}

// Time figures per group: k…, N, wait max/min/avg, service max/min/avg/sum, over-waited
// count/max/avg beyond the limit, the same for over-served (seconds).
Result timeFigures(RoutineContext &ctx, const QStringList &keys, const ReportFilter &filter, const QString &joins)
{
    const QString k = keyList(int(keys.size()), false);
    return ctx.exec(
        QStringLiteral("Select %1,Count(*) N,Max(t.W),Min(t.W),Avg(t.W),Max(t.D),Min(t.D),Avg(t.D),Sum(t.D),"
                       "Count(%2),Max(%2),Avg(%2),Count(%3),Max(%3),Avg(%3),%4,%5 From (")
            .arg(k, kOverWait, kOverDo, statusCount(ticketstatus::Waiting), statusCount(ticketstatus::Finished))
        + facts(ctx, keys, joins, filter) + QStringLiteral(") t Group By ") + k + QStringLiteral(" Order By ") + k);
}

// The service letters in the order the report pages list them.
Result serviceLetters(RoutineContext &ctx, QStringList *letters)
{
    Result r = ctx.exec(
        QStringLiteral("Select servicetype,servicedescription From VPellow Group by servicetype,servicedescription  "
                       "order by servicetype,servicedescription"));
    for (const auto &row : qAsConst(r.rows))
        if (!letters->contains(row.at(0).toString()))
            *letters << row.at(0).toString();
    return r;
}

bool readFilter(RoutineContext &ctx, int arg, ReportFilter *filter, Result *refusal)
{
    QString error;
    if (parseReportFilter(ctx.arg(arg), filter, &error))
        return true;
    *refusal = Result::failure(error);
    return false;
}

// A result built here: named columns, rows appended as they are worked out.
struct Table {
    Result r;
    Table() { r.hasResultSet = true; }
    QHash<QString, int> index; // a live monitor of a thousand stores bumps a hundred thousand cells
    void add(const QString &name, QMetaType::Type type = QMetaType::QString)
    {
        index.insert(name.toLower(), int(r.columns.size()));
        r.columns.push_back({name, type});
    }
    void addCounts(const QStringList &prefixes, const QStringList &letters)
    {
        for (const QString &s : letters)
            for (const QString &p : prefixes)
                add(p + s, QMetaType::LongLong);
    }
    int row(const QVector<QVariant> &start)
    {
        QVector<QVariant> v = start;
        v.resize(r.columns.size());
        for (int i = start.size(); i < v.size(); ++i)
            if (r.columns.at(i).type == QMetaType::LongLong)
                v[i] = qint64(0);
        r.rows.push_back(v);
        return int(r.rows.size()) - 1;
    }
    void bump(int row, const QString &column, qint64 n) { bumpAt(row, index.value(column.toLower(), -1), n); }
    void bumpAt(int row, int c, qint64 n)
    {
        if (c >= 0)
            r.rows[row][c] = r.rows.at(row).at(c).toLongLong() + n;
    }
};

QVariant minutesOrNull(const QVariant &seconds)
{
    return seconds.isNull() ? QVariant() : QVariant(reportMinutes(qint64(std::llround(seconds.toDouble()))));
}

// The filter (argument arg) and the service letters of a per-service report.
Result filterAndLetters(RoutineContext &ctx, int arg, ReportFilter *filter, QStringList *letters)
{
    Result r;
    if (!readFilter(ctx, arg, filter, &r))
        return r;
    return serviceLetters(ctx, letters);
}

// One result row per distinct tuple of the counts' key columns, ordered by the keys,
// starting with those keys; gives the result row of each counts row. With foldCase,
// keys that differ only in letter case share one row under the first spelling met, as
// the engine's case-blind grouping would have merged them.
QVector<int> rowsByKeys(Table &t, const Result &counts, const QVector<int> &keyColumns, bool foldCase = false)
{
    // Hashed, then sorted once: a thousand stores give tens of thousands of counts rows
    // over a few thousand keys.
    QHash<QStringList, int> numberOf; // the key (folded with foldCase) → its place in distinct
    QVector<QStringList> distinct;
    QVector<int> numbers;
    numbers.reserve(counts.rows.size());
    for (const auto &v : counts.rows) {
        QStringList key;
        for (int c : keyColumns)
            key << v.at(c).toString();
        QStringList folded = key;
        if (foldCase)
            for (QString &k : folded)
                k = k.toLower();
        auto n = numberOf.constFind(folded);
        if (n == numberOf.constEnd()) {
            n = numberOf.insert(folded, int(distinct.size()));
            distinct << key;
        }
        numbers << n.value();
    }
    QVector<int> order(distinct.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&distinct](int a, int b) { return distinct.at(a) < distinct.at(b); });
    QVector<int> rowOfNumber(distinct.size());
    for (int n : qAsConst(order))
        rowOfNumber[n] = t.row(QVector<QVariant>(distinct.at(n).cbegin(), distinct.at(n).cend()));
    QVector<int> rowOf;
    rowOf.reserve(numbers.size());
    for (int n : qAsConst(numbers))
        rowOf << rowOfNumber.at(n);
    return rowOf;
}

// sp_ControlReport 'F on a': per store and window, all tickets and per service letter
// the five counts of the live monitor.
Result controlReport(RoutineContext &ctx)
{
    ReportFilter filter;
    QStringList letters;
    Result r = filterAndLetters(ctx, 0, &filter, &letters);
    if (!r.ok())
        return r;
    const bool postgres = ctx.engine().kind() == QLatin1String("postgresql");
    r = postgres ? monitorCountsPostgres(ctx, filter)
                 : serviceCounts(ctx, {QStringLiteral("IsNull(L.LocateNM,a.LocateID)"), QStringLiteral("a.WindowID")},
                                 filter);
    if (!r.ok())
        return r;
    Table t;
    t.add(QStringLiteral("LocateNM"));
    t.add(QStringLiteral("WindowID"));
    t.add(QStringLiteral("WindowNum"), QMetaType::LongLong);
    t.addCounts({QStringLiteral("All"), QStringLiteral("Wait"), QStringLiteral("OverWait"), QStringLiteral("OK"),
                 QStringLiteral("OverDO")},
                letters);
    const QVector<int> rows = rowsByKeys(t, r, {0, 1}, postgres); // by store name and window
    // The columns of each letter, looked up once: a thousand stores give tens of
    // thousands of counts.
    static const char *const prefixes[] = {"All", "Wait", "OverWait", "OK", "OverDO"};
    QHash<QString, std::array<int, 5>> columns;
    const int windowNum = t.index.value(QStringLiteral("windownum"));
    for (int i = 0; i < r.rows.size(); ++i) {
        const auto &v = r.rows.at(i);
        const QString s = v.at(2).toString();
        auto c = columns.find(s);
        if (c == columns.end()) {
            std::array<int, 5> at;
            for (int p = 0; p < 5; ++p)
                at[p] = t.index.value((QLatin1String(prefixes[p]) + s).toLower(), -1);
            c = columns.insert(s, at);
        }
        t.bumpAt(rows.at(i), windowNum, v.at(3).toLongLong());
        for (int p = 0; p < 5; ++p)
            t.bumpAt(rows.at(i), c.value()[p], v.at(3 + p).toLongLong());
    }
    return t.r;
}

// sp_DayListReport 'F on a': per day and store, the tickets of each service letter.
Result dayListReport(RoutineContext &ctx)
{
    ReportFilter filter;
    QStringList letters;
    Result r = filterAndLetters(ctx, 0, &filter, &letters);
    if (!r.ok())
        return r;
    r = serviceCounts(
        ctx, {QStringLiteral("Convert(varchar(10),a.InDateTime,120)"), QStringLiteral("IsNull(L.LocateNM,a.LocateID)")},
        filter);
    if (!r.ok())
        return r;
    Table t;
    t.add(QStringLiteral("DayWeek"));
    t.add(QStringLiteral("LocateNM"));
    t.addCounts({QStringLiteral("T")}, letters);
    const QVector<int> rows = rowsByKeys(t, r, {0, 1});
    for (int i = 0; i < r.rows.size(); ++i)
        t.bump(rows.at(i), QStringLiteral("T") + r.rows.at(i).at(2).toString(), r.rows.at(i).at(3).toLongLong());
    return t.r;
}

// SP_WeekDayReport 'F on a': per store and service, by the weekday of taking.
Result weekDayReport(RoutineContext &ctx)
{
    ReportFilter filter;
    Result r;
    if (!readFilter(ctx, 0, &filter, &r))
        return r;
    r = serviceCounts(ctx,
                      {QStringLiteral("IsNull(L.LocateNM,a.LocateID)"), QStringLiteral("P.servicedescription"),
                       QStringLiteral("DATEPART(weekday,a.InDateTime)")},
                      filter);
    if (!r.ok())
        return r;
    // DATEPART(weekday) counts from Sunday = 1; the columns run Monday to Sunday.
    static const char *const days[] = {"Sunday", "monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    Table t;
    t.add(QStringLiteral("LocateNM"));
    t.add(QStringLiteral("ServiceType"));
    t.add(QStringLiteral("SERVICEDESCRIPTION"));
    for (int d = 1; d <= 7; ++d) {
        const QString day = QLatin1String(days[d % 7]);
        t.add(day + QStringLiteral("amount"), QMetaType::LongLong);
        t.add(QStringLiteral("OverWait") + day + QStringLiteral("amount"), QMetaType::LongLong);
        t.add(QStringLiteral("OverDo") + day + QStringLiteral("amount"), QMetaType::LongLong);
    }
    const QVector<int> rows = rowsByKeys(t, r, {0, 3, 1}); // store, letter, name
    for (int i = 0; i < r.rows.size(); ++i) {
        const auto &v = r.rows.at(i);
        const int row = rows.at(i);
        const QString day = QLatin1String(days[(v.at(2).toInt() - 1 + 7) % 7]);
        t.bump(row, day + QStringLiteral("amount"), v.at(4).toLongLong());
        t.bump(row, QStringLiteral("OverWait") + day + QStringLiteral("amount"), v.at(6).toLongLong());
        t.bump(row, QStringLiteral("OverDo") + day + QStringLiteral("amount"), v.at(8).toLongLong());
    }
    return t.r;
}

// SP_QueueBetweenTimeReport 'from','to',minutes,'F on a': the day cut into slots of
// the given minutes; per slot the tickets taken in it between the two days.
Result betweenTimeReport(RoutineContext &ctx)
{
    const QDate from = reportDay(ctx.arg(0).trimmed()), to = reportDay(ctx.arg(1).trimmed());
    if (!from.isValid() || !to.isValid())
        return Result::failure(
            QStringLiteral("SP_QueueBetweenTimeReport: the days must be written yyyy-mm-dd, not '%1' and '%2'.")
                .arg(ctx.arg(0), ctx.arg(1)));
    bool ok = false;
    const int slot = ctx.arg(2).trimmed().toInt(&ok);
    if (!ok || slot <= 0)
        return Result::failure(QStringLiteral("SP_QueueBetweenTimeReport: the slot length must be a whole number of "
                                              "minutes above 0, not '%1'.")
                                   .arg(ctx.arg(2)));
    ReportFilter filter;
    QStringList letters;
    Result r = filterAndLetters(ctx, 3, &filter, &letters);
    if (!r.ok())
        return r;
    filter.dates.push_back({true, ctx.arg(0).trimmed(), ctx.arg(1).trimmed()});
    r = serviceCounts(ctx, {QStringLiteral("DATEPART(hour,a.InDateTime)*60+DATEPART(minute,a.InDateTime)")}, filter);
    if (!r.ok())
        return r;
    Table t;
    t.add(QStringLiteral("TimeName"));
    t.addCounts({QStringLiteral("All"), QStringLiteral("OverWait")}, letters);
    const auto clock = [](int minute) {
        return minute >= 24 * 60 ? QStringLiteral("24:00")
                                 : QTime(minute / 60, minute % 60).toString(QStringLiteral("HH:mm"));
    };
    for (int start = 0; start < 24 * 60; start += slot)
        t.row({clock(start) + QLatin1Char('-') + clock(qMin(start + slot, 24 * 60))});
    for (const auto &v : qAsConst(r.rows)) {
        const int row = v.at(0).toInt() / slot;
        t.bump(row, QStringLiteral("All") + v.at(1).toString(), v.at(2).toLongLong());
        t.bump(row, QStringLiteral("OverWait") + v.at(1).toString(), v.at(4).toLongLong());
    }
    return t.r;
}

// sp_AvgTimeReport grouping,'F on Q, L': waiting and service times per clerk (0) or per
// service (1).
Result avgTimeReport(RoutineContext &ctx)
{
    const QString grouping = ctx.arg(0).trimmed();
    if (grouping != QLatin1String("0") && grouping != QLatin1String("1"))
        return Result::failure(
            QStringLiteral("sp_AvgTimeReport: the grouping must be 0 (per clerk) or 1 (per service), not '%1'.")
                .arg(grouping));
    ReportFilter filter;
    Result r;
    if (!readFilter(ctx, 1, &filter, &r))
        return r;
    const bool perClerk = grouping == QLatin1String("0");
    r = timeFigures(ctx,
                    perClerk ? QStringList{QStringLiteral("a.UserCode"), QStringLiteral("U.UserName")}
                             : QStringList{QStringLiteral("P.ServiceType"), QStringLiteral("P.servicedescription")},
                    filter, perClerk ? QStringLiteral("Left Join Pub_User U On U.UserCode=a.UserCode ") : QString());
    if (!r.ok())
        return r;
    Table t;
    t.add(QStringLiteral("THEID"));
    t.add(QStringLiteral("THEName"));
    t.add(QStringLiteral("NUM"), QMetaType::LongLong);
    for (const char *c : {"WAITMAX", "WAITMIN", "WAITAVG", "DOMAX", "DOMIN", "DOAVG", "DOSUM"})
        t.add(QLatin1String(c), QMetaType::Double);
    t.add(QStringLiteral("OverWaitNum"), QMetaType::LongLong);
    t.add(QStringLiteral("MaxOverWAITTIME"), QMetaType::Double);
    t.add(QStringLiteral("AvgOverWAITTIME"), QMetaType::Double);
    t.add(QStringLiteral("ZB"), QMetaType::Double);
    t.add(QStringLiteral("OverDoNum"), QMetaType::LongLong);
    t.add(QStringLiteral("MaxOverDoTIME"), QMetaType::Double);
    t.add(QStringLiteral("AvgOverDoTIME"), QMetaType::Double);
    t.add(QStringLiteral("DOZB"), QMetaType::Double);
    for (const auto &v : qAsConst(r.rows)) {
        const qint64 n = v.at(2).toLongLong();
        const auto share = [n](const QVariant &count) {
            return std::round(count.toDouble() * 10000.0 / double(n)) / 100.0;
        };
        QVector<QVariant> row = {v.at(0), v.at(1), n};
        for (int i = 3; i <= 9; ++i)
            row << minutesOrNull(v.at(i));
        row << v.at(10).toLongLong() << minutesOrNull(v.at(11)) << minutesOrNull(v.at(12)) << share(v.at(10));
        row << v.at(13).toLongLong() << minutesOrNull(v.at(14)) << minutesOrNull(v.at(15)) << share(v.at(13));
        t.r.rows << row;
    }
    return t.r;
}

// Figures per group for the group report: k…, N, waiting, finished, over-waited,
// over-served, summed wait seconds, waits counted, summed service seconds, services
// counted. With a plan, the summary gives its whole months and the tickets the rest.
Result groupFigures(RoutineContext &ctx, const QStringList &keys, const ReportFilter &filter, const MonthPlan *plan,
                    const QStringList &monthKeys)
{
    const QString k = keyList(int(keys.size()), false);
    const QString joins =
        QStringLiteral("Left Join Region R On R.RegionID=L.RegionID Left Join Pub_User U On U.UserCode=a.UserCode ");
    QString parts =
        QStringLiteral("Select %1,1 N,%2 NW,%3 NF,CASE WHEN %4 IS NULL THEN 0 ELSE 1 END NOW,"
                       "CASE WHEN %5 IS NULL THEN 0 ELSE 1 END NOD,t.W WS,CASE WHEN t.W IS NULL THEN 0 "
                       "ELSE 1 END WN,t.D DS,CASE WHEN t.D IS NULL THEN 0 ELSE 1 END DN From (")
            .arg(k, statusFlag(ticketstatus::Waiting), statusFlag(ticketstatus::Finished), kOverWait, kOverDo)
        + ticketFacts(ctx.engine().kind(), keys, plan ? ticketsBesideMonths(*plan) : kAllTickets, joins, filter.sql())
        + QStringLiteral(") t");
    if (plan)
        parts = monthFigures(*plan, monthKeys, filter) + QStringLiteral(" union all ") + parts;
    const QString u = keyList(int(keys.size()), false).replace(QStringLiteral("t."), QStringLiteral("u."));
    return ctx.exec(QStringLiteral("Select %1,Sum(u.N),Sum(u.NW),Sum(u.NF),Sum(u.NOW),Sum(u.NOD),Sum(u.WS),Sum(u.WN),"
                                   "Sum(u.DS),Sum(u.DN) From (")
                        .arg(u)
                    + parts + QStringLiteral(") u Group By ") + u + QStringLiteral(" Order By ") + u);
}

// sp_QueueGroupReport grouping,'F on Q, L': counts and times per region and store, and
// per service (0), clerk (1) or window (2), or per region and store only (3).
Result queueGroupReport(RoutineContext &ctx)
{
    const int grouping = ctx.arg(0).trimmed().toInt();
    if (ctx.arg(0).trimmed() != QString::number(grouping) || grouping < 0 || grouping > 3)
        return Result::failure(
            QStringLiteral("sp_QueueGroupReport: the grouping must be 0, 1, 2 or 3, not '%1'.").arg(ctx.arg(0)));
    ReportFilter filter;
    Result r;
    if (!readFilter(ctx, 1, &filter, &r))
        return r;
    // The same keys over a ticket (a) and over a summary row (s).
    QStringList keys = {QStringLiteral("IsNull(R.RegionNM,'')"), QStringLiteral("IsNull(L.LocateNM,a.LocateID)")};
    QStringList monthKeys = {keys.at(0), QStringLiteral("IsNull(L.LocateNM,s.LocateID)")};
    QStringList titles = {QStringLiteral("区域名称"), QStringLiteral("营业厅名称")};
    if (grouping == 0) {
        keys << QStringLiteral("P.ServiceType") << QStringLiteral("P.servicedescription");
        monthKeys << keys.at(2) << keys.at(3);
        titles << QStringLiteral("业务代码") << QStringLiteral("业务名称");
    } else if (grouping == 1) {
        keys << QStringLiteral("a.UserCode") << QStringLiteral("U.UserName");
        monthKeys << QStringLiteral("s.KeyID") << keys.at(3);
        titles << QStringLiteral("员工编号") << QStringLiteral("员工姓名");
    } else if (grouping == 2) {
        keys << QStringLiteral("a.WindowID");
        monthKeys << QStringLiteral("s.KeyID");
        titles << QStringLiteral("办理窗口");
    }
    MonthPlan plan;
    const bool months = planMonths(filter, grouping == 3 ? MonthPlan::PerService : MonthPlan::Kind(grouping), &plan);
    if (months) {
        r = refreshMonths(ctx, plan, filter);
        if (!r.ok())
            return r;
    }
    r = groupFigures(ctx, keys, filter, months ? &plan : nullptr, monthKeys);
    if (!r.ok())
        return r;
    Table t;
    for (const QString &title : qAsConst(titles))
        t.add(title);
    for (const char *c : {"总数", "等候人数", "已办理", "等候超时", "办理超时"})
        t.add(QString::fromUtf8(c), QMetaType::LongLong);
    t.add(QStringLiteral("平均等候时间(分)"), QMetaType::Double);
    t.add(QStringLiteral("平均办理时间(分)"), QMetaType::Double);
    const int k = int(keys.size());
    const auto average = [](const QVariant &sum, const QVariant &count) {
        return count.toLongLong() > 0 ? minutesOrNull(sum.toDouble() / count.toDouble()) : QVariant();
    };
    for (const auto &v : qAsConst(r.rows)) {
        QVector<QVariant> row = v.mid(0, k);
        for (int i = k; i < k + 5; ++i)
            row << v.at(i).toLongLong();
        row << average(v.at(k + 5), v.at(k + 6)) << average(v.at(k + 7), v.at(k + 8));
        t.r.rows << row;
    }
    return t.r;
}

// SP_OverQueueListReport kind,'F on Q, L': the tickets that waited too long (0) or were
// served too long (1), longest first.
Result overQueueListReport(RoutineContext &ctx)
{
    const QString kind = ctx.arg(0).trimmed();
    if (kind != QLatin1String("0") && kind != QLatin1String("1"))
        return Result::failure(
            QStringLiteral("SP_OverQueueListReport: the kind must be 0 (waited too long) or 1 (served too "
                           "long), not '%1'.")
                .arg(kind));
    ReportFilter filter;
    Result r;
    if (!readFilter(ctx, 1, &filter, &r))
        return r;
    const bool wait = kind == QLatin1String("0");
    r = ctx.exec(
        QStringLiteral("Select t.* From (Select IsNull(L.LocateNM,a.LocateID) k0,a.ID k1,P.ServiceType k2,"
                       "P.servicedescription k3,a.QueueNum k4,a.WindowID k5,IsNull(U.UserName,a.UserCode) k6,"
                       "a.InDateTime k7,a.StartDateTime k8,a.EndDateTime k9,%1 W,%2 D,P.Overwaittime WaitLimit,"
                       "P.DOTime DoLimit")
            .arg(waitSeconds(ctx.engine().kind()), serviceSeconds(ctx.engine().kind()))
        + QStringLiteral(" From ") + kAllTickets + QLatin1Char(' ') + kJoins
        + QStringLiteral("Left Join Pub_User U On U.UserCode=a.UserCode Where 1=1") + filter.sql()
        + QStringLiteral(") t Where %1 is not null Order By %1 desc, t.k7").arg(wait ? kOverWait : kOverDo));
    if (!r.ok())
        return r;
    Table t;
    for (const char *c : {"营业厅名称", "编号", "业务代码", "业务名称", "排队号码", "办理窗口", "员工"})
        t.add(QString::fromUtf8(c));
    for (const char *c : {"取号时间", "开始受理时间", "结束时间"})
        t.add(QString::fromUtf8(c), QMetaType::QDateTime);
    for (const char *c : {"等候时间(分)", "受理时间(分)", "时限(分)", "超时(分)"})
        t.add(QString::fromUtf8(c), QMetaType::Double);
    for (const auto &v : qAsConst(r.rows)) {
        QVector<QVariant> row = v.mid(0, 10);
        const qint64 spent = v.at(wait ? 10 : 11).toLongLong();
        const qint64 limit = v.at(wait ? 12 : 13).toLongLong();
        row << minutesOrNull(v.at(10)) << minutesOrNull(v.at(11)) << double(limit) << reportMinutes(spent - limit * 60);
        t.r.rows << row;
    }
    return t.r;
}

// sp_QueueList 'F on a' (may be empty): every ticket with its times, ordered by region,
// store and service, a subtotal row after each service of a store ("小计" in ID and
// ServiceTypeID), one after each store ("小计" in ID and LocateID) and the total row
// ("总计" in ID and RegionID). A subtotal gives the ticket count in QUEUENUM and the
// summed minutes in WAITTIME and WORKTIME.
Result queueListReport(RoutineContext &ctx)
{
    ReportFilter filter;
    Result r;
    if (!readFilter(ctx, 0, &filter, &r))
        return r;
    r = ctx.exec(
        QStringLiteral("Select R.RegionNM,L.LocateNM,a.ID,P.ServiceType,P.servicedescription,a.QueueNum,a.WindowID,"
                       "IsNull(U.UserName,a.UserCode),a.Levels,a.InDateTime,a.StartDateTime,a.EndDateTime,%1,%2,"
                       "a.Status,a.Mobile,a.ServiceTypeID,a.LocateID,L.RegionID")
            .arg(waitSeconds(ctx.engine().kind()), serviceSeconds(ctx.engine().kind()))
        + QStringLiteral(" From ") + kAllTickets + QLatin1Char(' ') + kJoins
        + QStringLiteral("Left Join Region R On R.RegionID=L.RegionID Left Join Pub_User U On U.UserCode=a.UserCode "
                         "Where 1=1")
        + filter.sql() + QStringLiteral(" Order By L.RegionID,a.LocateID,a.ServiceTypeID,a.InDateTime,a.ID"));
    if (!r.ok())
        return r;
    Table t;
    const char *const names[] = {"REGIONNM",      "LOCATENM",      "ID",       "SERVICETYPE", "SERVICEDESCRIPTION",
                                 "QUEUENUM",      "WINDOWID",      "WORKERID", "LEVELS",      "INDATETIME",
                                 "STARTDATETIME", "ENDDATETIME",   "WAITTIME", "WORKTIME",    "STATUS",
                                 "Mobile",        "ServiceTypeID", "LocateID", "RegionID"};
    for (int i = 0; i < 19; ++i)
        t.add(QLatin1String(names[i]), i == 12 || i == 13 ? QMetaType::Double : r.columns.at(i).type);
    const QString subtotal = QStringLiteral("小计"), total = QStringLiteral("总计");
    struct Sum {
        qint64 n = 0;
        double wait = 0, work = 0;
        void add(const QVariant &w, const QVariant &d)
        {
            ++n;
            wait += w.isNull() ? 0.0 : reportMinutes(w.toLongLong());
            work += d.isNull() ? 0.0 : reportMinutes(d.toLongLong());
        }
    } service, store, all;
    const auto sumRow = [&t](const QVector<QVariant> &like, const Sum &s, const QString &id, int marked,
                             const QString &mark) {
        QVector<QVariant> row(19);
        row[0] = like.value(0);
        row[1] = marked == 18 ? QVariant() : like.value(1);
        row[2] = id;
        if (marked == 16) {
            row[3] = like.value(3);
            row[4] = like.value(4);
            row[17] = like.value(17);
        }
        row[5] = QString::number(s.n);
        row[12] = std::round(s.wait * 100.0) / 100.0;
        row[13] = std::round(s.work * 100.0) / 100.0;
        if (marked != 18)
            row[18] = like.value(18);
        row[marked] = mark;
        t.r.rows << row;
    };
    for (int i = 0; i < r.rows.size(); ++i) {
        QVector<QVariant> row = r.rows.at(i);
        const QVariant w = row.at(12), d = row.at(13);
        row[12] = minutesOrNull(w);
        row[13] = minutesOrNull(d);
        t.r.rows << row;
        service.add(w, d);
        store.add(w, d);
        all.add(w, d);
        const bool last = i + 1 == r.rows.size();
        const bool newStore = last || r.rows.at(i + 1).at(17).toString() != row.at(17).toString();
        if (newStore || r.rows.at(i + 1).at(16).toString() != row.at(16).toString()) {
            sumRow(row, service, subtotal, 16, subtotal);
            service = Sum();
        }
        if (newStore) {
            sumRow(row, store, subtotal, 17, subtotal);
            store = Sum();
        }
    }
    sumRow({}, all, total, 18, total);
    return t.r;
}

// sp_DeleteQueue 'ID,ID,…': the clean-up's deletion of chosen tickets, all or none;
// gives the number deleted.
Result deleteQueue(RoutineContext &ctx)
{
    qint64 deleted = 0;
    for (const QString &id : ctx.arg(0).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const Result r = ctx.exec(sqlText(QStringLiteral("Delete from Queue where ID=%1"), id.trimmed()));
        if (!r.ok())
            return r;
        deleted += r.rowsAffected;
    }
    return Result::scalar(QStringLiteral("Deleted"), deleted, QMetaType::LongLong);
}

// sp_ClearQueueData 'store': the clean-up's emptying of the queue tables, all or none:
// the store's tickets of today and of the archive (every store's when empty) and the
// whole of SHOWQUEUE. Gives the number of tickets deleted.
Result clearQueueData(RoutineContext &ctx)
{
    const QString store = ctx.arg(0).trimmed();
    const QString where = store.isEmpty() ? QString() : sqlText(QStringLiteral(" where LocateID=%1"), store);
    qint64 deleted = 0;
    for (const QString &table : {QStringLiteral("Queue"), QStringLiteral("QueueBackup"), QStringLiteral("SHOWQUEUE")}) {
        const Result r = ctx.exec(QStringLiteral("Delete from ") + table
                                  + (table == QLatin1String("SHOWQUEUE") ? QString() : where));
        if (!r.ok())
            return r;
        deleted += table == QLatin1String("SHOWQUEUE") ? 0 : r.rowsAffected;
    }
    return Result::scalar(QStringLiteral("Deleted"), deleted, QMetaType::LongLong);
}

} // namespace

void registerReportRoutines(RoutineRegistry &registry)
{
    registry.add(QStringLiteral("sp_DeleteQueue"), {Routine::Write, 1, deleteQueue, Routine::kAnyStore});
    registry.add(QStringLiteral("sp_ClearQueueData"), {Routine::Write, 1, clearQueueData, Routine::kAnyStore});
    registry.add(QStringLiteral("sp_ControlReport"), {Routine::Read, 1, controlReport, Routine::kAnyStore});
    registry.add(QStringLiteral("sp_QueueList"), {Routine::Read, 0, queueListReport, Routine::kAnyStore});
    registry.add(QStringLiteral("SP_OverQueueListReport"), {Routine::Read, 2, overQueueListReport, Routine::kAnyStore});
    registry.add(QStringLiteral("sp_QueueGroupReport"), {Routine::Read, 2, queueGroupReport, Routine::kAnyStore});
    registry.add(QStringLiteral("SP_QueueBetweenTimeReport"),
                 {Routine::Read, 4, betweenTimeReport, Routine::kAnyStore});
    registry.add(QStringLiteral("sp_DayListReport"), {Routine::Read, 1, dayListReport, Routine::kAnyStore});
    registry.add(QStringLiteral("SP_WeekDayReport"), {Routine::Read, 1, weekDayReport, Routine::kAnyStore});
    registry.add(QStringLiteral("sp_AvgTimeReport"), {Routine::Read, 2, avgTimeReport, Routine::kAnyStore});
}

} // namespace database
