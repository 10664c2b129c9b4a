#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace reports {

// The number of "|" separators of a stacked title ("业务类型|个人业务|总数" has 2).
int CountBars(const QString &text);

// The k-th segment of a title (counted from 1) and the title up to and including its
// k-th "|". With fewer than k separators: the text after the last one and the whole title.
QPair<QString, QString> TitleLevel(int k, const QString &title);

// One cell of the title block: its text and the rows and columns it spans.
struct TitleCell {
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
    QString text;
    bool operator==(const TitleCell &o) const
    {
        return row == o.row && column == o.column && rowSpan == o.rowSpan && columnSpan == o.columnSpan
               && text == o.text;
    }
};

// The title block of a grid of stacked titles: as many rows as the deepest title has
// levels; a title without "|" spans the whole block; neighbouring columns that share
// their first k segments share the title cell of level k; a title with fewer levels
// than the deepest lets its last level span down to the bottom. Every cell of the block
// belongs to exactly one TitleCell. The grid's header and the spreadsheet writer both
// draw from this, so what is merged on screen is merged in the file.
struct TitleLayout {
    int rows = 1;
    QVector<TitleCell> cells;

    static TitleLayout of(const QStringList &titles);
    // The cell covering (row, column), or null.
    const TitleCell *at(int row, int column) const;
};

} // namespace reports
