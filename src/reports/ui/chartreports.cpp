/*
 * Builds report pages that put the grid above a chart panel in a vertical splitter, with a row of
 * zoom, scroll and shape controls. rebuild fetches the service list again, sets the grid's columns
 * over the rows already loaded and then calls plot. plot clears the chart and draws one series per
 * service spec from the rows held by the grid's model. Rows must therefore reach the grid before
 * plot runs. The time-slot page keeps its columns and only replots after a search, while the day
 * list rebuilds its columns too.
 */
#include "chartreports.h"

#include "reports/reportpages.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QValueAxis>
#include <cmath>

namespace reports {

ChartReport::ChartReport(const ReportContext &context, Page page, QWidget *parent)
    : TfBaseList(context, reports::caption(page), parent), m_page(page), m_chart(new QChart),
      m_view(new QChartView(m_chart)), m_shape(new QComboBox)
{
    // Only the date pickers and the store lookup are shown on chart pages.
    showFilters(Dates | Store);
    auto *panel = new QWidget;
    auto *buttons = new QHBoxLayout;
    // Makes one push button wired to slot and appends it to the button row. The buttons get their
    // parent once the row is added to panel's layout below.
    const auto button = [this, buttons](const QString &text, auto slot) {
        auto *b = new QPushButton(text);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button(QStringLiteral("Zoom In"), [this] { m_chart->zoom(1.2); });
    button(QStringLiteral("Zoom Out"), [this] { m_chart->zoom(0.8); });
    button(QStringLiteral("Reset Zoom"), [this] { m_chart->zoomReset(); });
    const QStringList arrows = {QStringLiteral("→"), QStringLiteral("↓"), QStringLiteral("↑"), QStringLiteral("←")};
    // The buttons are numbered 1 to 4 left to right, in the order of arrows, and each calls
    // scrollButton with its own number.
    for (int i = 1; i <= 4; ++i)
        button(arrows.at(i - 1), [this, i] { scrollButton(i); });
    buttons->addStretch();
    buttons->addWidget(new QLabel(QStringLiteral("图表形状：")));
    m_shape->setEditable(true);
    m_shape->addItems(chartShapes());
    // With no item selected but "Line" as the edit text, plot passes an empty name to chartShape
    // until an item is picked.
    m_shape->setCurrentIndex(-1);
    m_shape->setEditText(QStringLiteral("Line"));
    buttons->addWidget(m_shape);
    // Any text change, including typing, rebuilds both the columns and the chart.
    connect(m_shape, &QComboBox::currentTextChanged, this, [this] { rebuild(); });
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addLayout(buttons);
    panelLayout->addWidget(m_view, 1);
    m_chart->legend()->setVisible(true);
    m_chart->legend()->setAlignment(Qt::AlignRight);
    m_view->setRenderHint(QPainter::Antialiasing);
    // The grid and the chart share the page; the user drags the border between them.
    auto *split = new QSplitter(Qt::Vertical, this);
    // The grid leaves the base page's layout and moves into the splitter, with the chart panel
    // under it. Equal stretch factors split the height evenly at first.
    layout()->replaceWidget(grid(), split);
    split->addWidget(grid());
    split->addWidget(panel);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
}

// The only valid buttons are 1 to 4. Worked example for a 500 by 300 plot area: button 1 scrolls
// by +50 in x, button 4 by -50, button 2 by +30 in y and button 3 by -30.
void ChartReport::scrollButton(int button)
{
    // A tenth of the span: of the horizontal axes (buttons 1, 4) or the vertical (2, 3).
    const QRectF area = m_chart->plotArea();
    static const double percent[] = {10, -10, 10, -10};
    const bool horizontal = button == 1 || button == 4;
    const double p = percent[(button - 1) % 4];
    if (horizontal)
        m_chart->scroll(area.width() * p / 100.0, 0);
    else
        m_chart->scroll(0, -area.height() * p / 100.0); // screen y grows downwards
}

void ChartReport::rebuild()
{
    // The service list is fetched again because the columns and series follow it.
    m_services = services();
    grid()->setColumns(columnsFor(m_page, m_services, grid()->model()->rows()));
    plot();
}

void ChartReport::plot()
{
    // Old series and axes are removed first, so repeated plots do not pile up.
    m_chart->removeAllSeries();
    for (QAbstractAxis *a : m_chart->axes())
        m_chart->removeAxis(a);
    const foundation::RecordSet &rows = grid()->model()->rows();
    const bool timeSlots = m_page == Page::BetweenTime;
    // Time-slot labels come from TimeName alone. Day labels join DayWeek and LocateNM with a
    // space, so "X" and "Y" become "X Y".
    const QString labelField = timeSlots ? QStringLiteral("TimeName") : QStringLiteral("DayWeek");
    const QVector<SeriesSpec> specs = timeSlots ? betweenTimeSeries(m_services) : dayListSeries(m_services);
    QStringList labels;
    for (int r = 0; r < rows.rowCount(); ++r)
        labels << rows.text(r, labelField)
                      + (timeSlots ? QString() : QLatin1Char(' ') + rows.text(r, QStringLiteral("LocateNM")));
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    auto *y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    // Starting at 1 keeps the axis at least 0 to 1 when there are no rows or every value is zero.
    double top = 1;
    const ChartShape shape = chartShape(m_shape->currentIndex() < 0 ? QString() : m_shape->currentText());
    QBarSeries *bars = shape == ChartShape::Bar ? new QBarSeries : nullptr;
    for (const SeriesSpec &s : specs) {
        // A spec whose field is missing from the rows still draws, as a series of zeros.
        const int f = rows.fieldIndex(s.field);
        QVector<double> values;
        for (int r = 0; r < rows.rowCount(); ++r)
            values << (f >= 0 ? rows.value(r, f).toDouble() : 0.0);
        for (double v : qAsConst(values))
            top = qMax(top, v);
        // All bar sets go into one QBarSeries, added after the loop; continue skips the line
        // series.
        if (bars) {
            auto *set = new QBarSet(s.title);
            for (double v : qAsConst(values))
                *set << v;
            bars->append(set);
            continue;
        }
        auto *line = new QLineSeries;
        line->setName(s.title);
        for (int i = 0; i < values.size(); ++i)
            line->append(i, values.at(i));
        // A line marks its points; a fast line is the bare line.
        line->setPointsVisible(shape == ChartShape::Line);
        m_chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    if (bars) {
        m_chart->addSeries(bars);
        bars->attachAxis(x);
        bars->attachAxis(y);
    }
    // Counts: whole numbers on the axis.
    const int ceiling = int(std::ceil(top));
    y->setRange(0, ceiling);
    if (ceiling <= 10)
        y->setTickCount(ceiling + 1);
    else
        y->applyNiceNumbers();
}

TfTimeBetweenReport::TfTimeBetweenReport(const ReportContext &context, QWidget *parent)
    : ChartReport(context, Page::BetweenTime, parent), m_slot(new QSpinBox(this))
{
    // The interval runs from 0 to 1440 minutes (a whole day) and defaults to 60.
    m_slot->setRange(0, 24 * 60);
    m_slot->setValue(60);
    m_slot->setSuffix(QStringLiteral(" 分"));
    addFilter(QStringLiteral("时间段间隔："), m_slot);
    // Sets the columns over the empty grid, so headers show before any search.
    rebuild();
}

// When open fails the previous rows and chart stay. On success the current columns are kept, the
// rows are replaced and the chart is redrawn without fetching services again.
void TfTimeBetweenReport::RunSearch()
{
    foundation::RecordSet rows;
    if (!open(betweenTimeStatement(filterBar(), m_slot->value()), &rows))
        return;
    grid()->setReport(grid()->model()->columns(), rows);
    plot();
}

TfDayListReport::TfDayListReport(const ReportContext &context, QWidget *parent)
    : ChartReport(context, Page::DayList, parent)
{
    rebuild();
}

// The day list calls rebuild after loading, so both its columns and its series follow the current
// service list.
void TfDayListReport::RunSearch()
{
    foundation::RecordSet rows;
    if (!open(dayListStatement(filterBar()), &rows))
        return;
    grid()->setReport(grid()->model()->columns(), rows);
    rebuild();
}

} // namespace reports
