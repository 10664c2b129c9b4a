#pragma once

#include <QString>
#include <QStringList>

namespace reports {

// One list filter of the filter bar: what it shows, and the value a statement gets.
// Empty text = no condition.
struct Choice {
    QString text;
    QString value;
    bool chosen() const { return !text.isEmpty(); }
};

// The filter bar of a report page (date pickers' texts, the lookups).
struct FilterBar {
    QString begin;
    QString end;
    Choice region;
    Choice store;
    Choice service;
    Choice window;
    Choice worker;
};

// The item index of a box's text: -1 for typed text that is no item.
int itemIndex(const QString &text, const QStringList &items);

// The boxes' items, as the pages list them.
QStringList overQueueKinds();    // "等候超时", "办理超时"
QStringList queueGroupings();    // "按区域+门店+业务汇总" …
QStringList avgTimeGroupings();  // "按员工统计", "按业务统计"
QStringList queueListStatuses(); // "未办理", "正在办理", "已办理" (codes 00, 01, 02)
QStringList evaluations();       // "满意", "不满意"
QStringList chartShapes();       // "Line", "Fast Line", "Bar"

// Each page's filter text F (values quoted inside) and statement (F quoted once more
// as the procedure's argument).
QString monitorFilter(const FilterBar &bar);
QString monitorStatement(const FilterBar &bar);
QString overQueueFilter(const FilterBar &bar);
QString overQueueStatement(int kind, const FilterBar &bar);
QString queueGroupFilter(const FilterBar &bar);
QString queueGroupStatement(int grouping, const FilterBar &bar);
QString betweenTimeFilter(const FilterBar &bar);
// Empty when a date is missing (the statement then fails at the gateway).
QString betweenTimeStatement(const FilterBar &bar, double slotMinutes);
QString dayListFilter(const FilterBar &bar);
QString dayListStatement(const FilterBar &bar);
QString weekStatement(const FilterBar &bar);
QString avgTimeFilter(const FilterBar &bar);
QString avgTimeStatement(int grouping, const FilterBar &bar);

// The detail list's own filters. Its date pickers hold date-times.
struct QueueListFilters {
    FilterBar bar;
    QString status; // code "00"/"01"/"02", empty for any
    QString evaluation;
    QString number;
};
QString queueListFilter(const QueueListFilters &f);
QString queueListStatement(const QueueListFilters &f);

} // namespace reports
