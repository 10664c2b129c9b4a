/*
 * Turns recent service durations into a range of whole minutes for a queued ticket, and formats
 * that range or the text shown when no window serves the business.
 */
#include "waitestimate.h"

#include <algorithm>
#include <cmath>

namespace foundation {

QString WaitEstimate::text() const
{
    if (!known)
        return QStringLiteral("暂无窗口受理");
    return QStringLiteral("%1–%2 分钟").arg(lowMinutes).arg(highMinutes);
}

namespace {

// Nearest-rank quantile of a sorted, non-empty sample.
double quantile(const QVector<int> &sorted, double p)
{
    // For example, a sample of 5 with p=0.25 gives rank ceil(1.25)=2, the second smallest. The min
    // keeps p=1 inside the vector.
    const int rank = std::max(1, int(std::ceil(p * sorted.size())));
    return sorted.at(std::min(rank, int(sorted.size())) - 1);
}

} // namespace

WaitEstimate estimateWait(const QVector<int> &recentSeconds, int before, int windows, int standardMinutes)
{
    WaitEstimate e;
    if (windows <= 0)
        return e;
    QVector<int> sample;
    // Only the last kRecentServices entries are considered, and zero or negative durations are
    // dropped, so the sample can fall below three.
    for (int i = std::max(0, int(recentSeconds.size()) - kRecentServices); i < recentSeconds.size(); ++i) {
        if (recentSeconds.at(i) > 0)
            sample << recentSeconds.at(i);
    }
    double q1, q3;
    if (sample.size() >= 3) {
        std::sort(sample.begin(), sample.end());
        q1 = quantile(sample, 0.25);
        q3 = quantile(sample, 0.75);
    } else {
        const double standard = std::max(1, standardMinutes) * 60.0;
        q1 = standard * 0.75;
        q3 = standard * 1.25;
    }
    before = std::max(0, before);
    e.known = true;
    e.lowMinutes = int(std::floor(before * q1 / windows / 60.0));
    // For example, before 4, Q1 300 s, Q3 900 s and 2 windows give low floor(1200/2/60)=10 and
    // high ceil(4500/2/60)=38. High is always at least low+1.
    e.highMinutes = std::max(e.lowMinutes + 1, int(std::ceil((before + 1) * q3 / windows / 60.0)));
    return e;
}

} // namespace foundation
