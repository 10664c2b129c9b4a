#include "stackedtitles.h"

namespace reports {

int CountBars(const QString &text)
{
    // Text is Unicode here: a "|" is always a separator of its own, never the second
    // byte of a wide character.
    return int(text.count(QLatin1Char('|')));
}

QPair<QString, QString> TitleLevel(int k, const QString &title)
{
    const QStringList parts = title.split(QLatin1Char('|'));
    if (k < 1 || CountBars(title) < k)
        return {parts.constLast(), title};
    QString prefix;
    for (int i = 0; i < k; ++i)
        prefix += parts.at(i) + QLatin1Char('|');
    return {parts.at(k - 1), prefix};
}

TitleLayout TitleLayout::of(const QStringList &titles)
{
    TitleLayout layout;
    QVector<QStringList> segments;
    for (const QString &t : titles) {
        segments << t.split(QLatin1Char('|'));
        layout.rows = qMax(layout.rows, int(segments.constLast().size()));
    }
    const int n = int(titles.size());
    for (int c = 0; c < n; ++c)
        if (segments.at(c).size() == 1)
            layout.cells << TitleCell{0, c, layout.rows, 1, titles.at(c)};
    // Level k (row k-1): runs of stacked titles with the same first k segments that
    // either both end at this level or both go deeper. A title that ends above the
    // bottom spans down from its last level.
    for (int k = 1; k <= layout.rows; ++k) {
        int c = 0;
        while (c < n) {
            const QStringList &s = segments.at(c);
            if (s.size() == 1 || s.size() < k) {
                ++c;
                continue;
            }
            const bool ends = s.size() == k;
            const QStringList key = s.mid(0, k);
            int end = c + 1;
            while (end < n && segments.at(end).size() > 1 && segments.at(end).size() >= k
                   && (segments.at(end).size() == k) == ends && segments.at(end).mid(0, k) == key)
                ++end;
            layout.cells << TitleCell{k - 1, c, ends ? layout.rows - k + 1 : 1, end - c, s.at(k - 1)};
            c = end;
        }
    }
    return layout;
}

const TitleCell *TitleLayout::at(int row, int column) const
{
    for (const TitleCell &cell : cells)
        if (row >= cell.row && row < cell.row + cell.rowSpan && column >= cell.column
            && column < cell.column + cell.columnSpan)
            return &cell;
    return nullptr;
}

} // namespace reports
