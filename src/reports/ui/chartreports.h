#pragma once

#include "tfbaselist.h"

#include "reports/reportpages.h"

class QChart;
class QChartView;
class QComboBox;
class QSpinBox;

namespace reports {

// A report page with a chart of its figure columns below the grid: legend, zoom, four
// scroll buttons and a shape box ("Line", "Fast Line", "Bar").
class ChartReport : public TfBaseList {
    Q_OBJECT
public:
    ChartReport(const ReportContext &context, Page page, QWidget *parent);
    QChart *chart() const { return m_chart; }
    QChartView *chartView() const { return m_view; }
    QComboBox *shapeBox() const { return m_shape; }
    // Scroll button 1 to 4, left to right.
    void scrollButton(int button);

protected:
    // Columns and series anew from the service list, over the rows loaded.
    void rebuild();
    // The series again over the rows now in the grid.
    void plot();

    Page m_page;
    QVector<ServiceEntry> m_services;

private:
    QChart *m_chart;
    QChartView *m_view;
    QComboBox *m_shape;
};

// "排队系统按时间段统计报表".
class TfTimeBetweenReport : public ChartReport {
    Q_OBJECT
public:
    explicit TfTimeBetweenReport(const ReportContext &context, QWidget *parent = nullptr);
    void RunSearch() override;
    QSpinBox *slotBox() const { return m_slot; }

private:
    QSpinBox *m_slot;
};

// "排队系统日统计报表", per day and store.
class TfDayListReport : public ChartReport {
    Q_OBJECT
public:
    explicit TfDayListReport(const ReportContext &context, QWidget *parent = nullptr);
    void RunSearch() override;
};

} // namespace reports
