#pragma once

#include "tfbaselist.h"

#include "reports/reportcolumns.h"
#include "reports/reportpages.h"

#include <QTimer>

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace reports {

// "排队系统动态监控报表": per store and window, refreshed every few minutes.
class TfOndrell : public TfBaseList {
    Q_OBJECT
public:
    explicit TfOndrell(const ReportContext &context, QWidget *parent = nullptr);
    void RunSearch() override;
    QSpinBox *refreshMinutes() const { return m_minutes; }
    // One second of the page's timer.
    void TimerTick();

private:
    QSpinBox *m_minutes;
    QTimer m_ticker;
    MonitorTimer m_timer;
};

// "排队号码明细查询": every ticket, subtotal rows on silver.
class TfQueueList : public TfBaseList {
    Q_OBJECT
public:
    explicit TfQueueList(const ReportContext &context, QWidget *parent = nullptr);
    void RunSearch() override;
    QueueListFilters filters() const;
    QComboBox *statusBox() const { return m_status; }
    QLineEdit *numberBox() const { return m_number; }

protected:
    void firstShown() override;

private:
    QComboBox *m_status;
    QComboBox *m_evaluation;
    QLineEdit *m_number;
};

// A report page whose grid shows the procedure's own columns, with a box choosing the
// procedure's first argument.
class TfChoiceReport : public TfBaseList {
    Q_OBJECT
public:
    TfChoiceReport(const ReportContext &context, Page page, const QString &boxLabel, const QStringList &items,
                   QWidget *parent);
    void RunSearch() override;
    QComboBox *choiceBox() const { return m_choice; }
    int choice() const;

private:
    Page m_page;
    QStringList m_items;
    QComboBox *m_choice;
};

// "排队系统超时明细统计": searches when created, then on "查找".
class TfOverQueueReport : public TfChoiceReport {
    Q_OBJECT
public:
    explicit TfOverQueueReport(const ReportContext &context, QWidget *parent = nullptr);
};

// "排队号码汇总分析报表": searches when first shown; the menu's three entries set the
// grouping, which the next search uses.
class TfQueueReport : public TfChoiceReport {
    Q_OBJECT
public:
    explicit TfQueueReport(const ReportContext &context, QWidget *parent = nullptr);
    void setGrouping(int item);

protected:
    void firstShown() override { RunSearch(); }
};

// "排队号码时间分析报表": per clerk or per service.
class TfavgTime : public TfChoiceReport {
    Q_OBJECT
public:
    explicit TfavgTime(const ReportContext &context, QWidget *parent = nullptr);
};

// Counts per weekday, per store and service.
class TfWeekListReport : public TfBaseList {
    Q_OBJECT
public:
    explicit TfWeekListReport(const ReportContext &context, QWidget *parent = nullptr);
    void RunSearch() override;
};

} // namespace reports
