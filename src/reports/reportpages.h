#pragma once

#include "reportcolumns.h"
#include "reportfilters.h"

namespace reports {

// The report pages of the console, which queue-report runs too.
enum class Page { Monitor, QueueList, OverQueue, QueueGroup, BetweenTime, DayList, Week, AvgTime };

QString caption(Page page);
// queue-report's names: monitor, list, over, group, slots, days, weeks, times.
QString pageName(Page page);
bool pageByName(const QString &name, Page *page);
// Whether the page's columns follow the service list.
bool needsServices(Page page);

// What one run of a page asks: the filter bar, the page's box (kind, grouping; the
// item index) and the detail list's and time-slot page's own values.
struct PageRequest {
    Page page = Page::Monitor;
    QueueListFilters filters; // filters.bar is the filter bar of every page
    int choice = 0;
    double slotMinutes = 60;
};
QString statementFor(const PageRequest &request);

// The grid's columns once rows are loaded.
Columns columnsFor(Page page, const QVector<ServiceEntry> &services, const foundation::RecordSet &rows);

} // namespace reports
