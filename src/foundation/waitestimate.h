#pragma once

#include <QString>
#include <QVector>

namespace foundation {

// A waiting time as a range of whole minutes, never one falsely precise figure.
struct WaitEstimate {
    bool known = false; // false: no window serves the business now
    int lowMinutes = 0;
    int highMinutes = 0;
    QString text() const; // "4–15 分钟", or "暂无窗口受理"
};

// How long a ticket with `before` tickets ahead of it waits, when `windows` windows
// serve its business. recentSeconds: the store's latest service times of that
// business (seconds, newest last); with fewer than three of them the business's
// standard service time stands in. The lower end lets the quick quarter of services
// pass, the upper end the slow quarter plus the service running now:
//   low = before × Q1 / windows,  high = (before + 1) × Q3 / windows.
WaitEstimate estimateWait(const QVector<int> &recentSeconds, int before, int windows, int standardMinutes);

// How many of the latest service times the estimate looks at.
inline constexpr int kRecentServices = 20;

} // namespace foundation
