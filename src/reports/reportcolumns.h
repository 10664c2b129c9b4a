#pragma once

#include "foundation/recordset.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace reports {

// The statement every per-service column list is built from.
QString serviceListStatement();

// One distinct (letter, name) pair of the services, in the list's order.
struct ServiceEntry {
    QString letter;
    QString name;
};
QVector<ServiceEntry> serviceEntries(const foundation::RecordSet &services);

// A grid column: the result field it shows, its (stacked "a|b|c") title, width in
// pixels, what its footer shows, and whether it is shown at all.
struct ReportColumn {
    enum Footer { NoFooter, Sum, RowCount, RecordCount };
    QString field;
    QString title;
    int width = 80;
    Footer footer = NoFooter;
    bool visible = true;
};
using Columns = QVector<ReportColumn>;

Columns monitorColumns(const QVector<ServiceEntry> &services);
Columns betweenTimeColumns(const QVector<ServiceEntry> &services);
Columns dayListColumns(const QVector<ServiceEntry> &services);
Columns weekColumns();
Columns avgTimeColumns();
Columns queueListColumns();
Columns cleanupColumns();

// The report bounds on column widths: wider than max narrowed to max, narrower than
// 40 set to 60.
int boundWidth(int width, int max);
// A column per result field, in result order, titled by its name, sized to its
// content and bounded; the first column counts the rows in its footer.
Columns resultColumns(const foundation::RecordSet &rows, int maxWidth);

// "合计: " + n + "行".
QString footerCount(int rows);
// The footer text of each column (empty for a column without footer).
QStringList footerTexts(const Columns &columns, const foundation::RecordSet &rows);
// The text a cell shows.
QString cellText(const QVariant &value);

// A detail-list row that is a subtotal or the total (drawn on silver, bold).
bool isSubtotalRow(const foundation::RecordSet &rows, int row);

// The live monitor's refresh: ticks once a second; with N minutes the search runs on
// every N × 60 + 1-th tick, with 0 never.
class MonitorTimer {
public:
    // True when this tick runs the search.
    bool tick(int minutes)
    {
        if (minutes != 0)
            ++m_counter;
        if (minutes * 60 < m_counter) {
            m_counter = 0;
            return true;
        }
        return false;
    }
    int counter() const { return m_counter; }

private:
    int m_counter = 0;
};

// A chart series of the time-slot and day reports: one per figure column.
struct SeriesSpec {
    QString field;
    QString title;
};
enum class ChartShape { Line, FastLine, Bar };
// Kind from the shape box's text: "Fast Line" and "Bar", anything else a line.
ChartShape chartShape(const QString &boxText);
QVector<SeriesSpec> betweenTimeSeries(const QVector<ServiceEntry> &services);
QVector<SeriesSpec> dayListSeries(const QVector<ServiceEntry> &services);
// An axis shifted by p per cent of its span.
QPair<double, double> scrollAxis(double min, double max, double percent);

} // namespace reports
