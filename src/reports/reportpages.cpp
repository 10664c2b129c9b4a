/*
 * Looks up each report page in one table for its caption and queue-report name, and sends a page
 * request to the statement builder and column builder of that page. pageName and caption search
 * the table by page and pageByName searches it by name; statementFor and columnsFor each switch
 * over the page.
 */
#include "reportpages.h"

namespace reports {

namespace {
struct PageInfo {
    Page page;
    const char *name;
    const char *caption;
};
// pageByName takes the first entry whose name matches, so each name must stay distinct. Week and
// DayList carry the same caption text.
const PageInfo kPages[] = {
    {Page::Monitor, "monitor", "排队系统动态监控报表"},
    {Page::QueueList, "list", "排队号码明细查询"},
    {Page::OverQueue, "over", "排队系统超时明细统计"},
    {Page::QueueGroup, "group", "排队号码汇总分析报表"},
    {Page::BetweenTime, "slots", "排队系统按时间段统计报表"},
    {Page::DayList, "days", "排队系统日统计报表"},
    {Page::Week, "weeks", "排队系统日统计报表"},
    {Page::AvgTime, "times", "排队号码时间分析报表"},
};
const PageInfo &info(Page page)
{
    for (const PageInfo &p : kPages)
        if (p.page == page)
            return p;
    // Reached only for a value not listed in the table; the Monitor entry is then returned instead
    // of failing.
    return kPages[0];
}
} // namespace

QString caption(Page page) { return QString::fromUtf8(info(page).caption); }
QString pageName(Page page) { return QLatin1String(info(page).name); }

// The comparison is case-sensitive. On no match the function returns false and leaves *page
// unchanged.
bool pageByName(const QString &name, Page *page)
{
    for (const PageInfo &p : kPages)
        if (name == QLatin1String(p.name)) {
            *page = p.page;
            return true;
        }
    return false;
}

bool needsServices(Page page) { return page == Page::Monitor || page == Page::BetweenTime || page == Page::DayList; }

// Only the detail list reads the whole QueueListFilters. OverQueue, QueueGroup and AvgTime get
// choice, the box's item index (-1 for typed text), and the time-slot page gets slotMinutes.
QString statementFor(const PageRequest &r)
{
    const FilterBar &bar = r.filters.bar;
    switch (r.page) {
    case Page::Monitor:
        return monitorStatement(bar);
    case Page::QueueList:
        return queueListStatement(r.filters);
    case Page::OverQueue:
        return overQueueStatement(r.choice, bar);
    case Page::QueueGroup:
        return queueGroupStatement(r.choice, bar);
    case Page::BetweenTime:
        return betweenTimeStatement(bar, r.slotMinutes);
    case Page::DayList:
        return dayListStatement(bar);
    case Page::Week:
        return weekStatement(bar);
    case Page::AvgTime:
        return avgTimeStatement(r.choice, bar);
    }
    // Reached only for a value outside the enum, which yields an empty statement.
    return QString();
}

// OverQueue and QueueGroup take their columns from the loaded rows, via resultColumns with 80 or
// 100. Monitor, BetweenTime and DayList follow the service list. AvgTime keeps its fixed set but
// passes each width through boundWidth with 80.
Columns columnsFor(Page page, const QVector<ServiceEntry> &services, const foundation::RecordSet &rows)
{
    switch (page) {
    case Page::Monitor:
        return monitorColumns(services);
    case Page::QueueList:
        return queueListColumns();
    case Page::OverQueue:
        return resultColumns(rows, 80);
    case Page::QueueGroup:
        return resultColumns(rows, 100);
    case Page::BetweenTime:
        return betweenTimeColumns(services);
    case Page::DayList:
        return dayListColumns(services);
    case Page::Week:
        return weekColumns();
    case Page::AvgTime: {
        Columns c = avgTimeColumns();
        for (ReportColumn &col : c)
            col.width = boundWidth(col.width, 80);
        return c;
    }
    }
    return {};
}

} // namespace reports
