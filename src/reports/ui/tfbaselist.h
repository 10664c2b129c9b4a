#pragma once

#include "reportgrid.h"
#include "reports/reportfilters.h"

#include "foundation/gateway.h"

#include <QComboBox>
#include <QDateTime>
#include <QWidget>
#include <functional>

class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QToolBar;

namespace foundation {
class Dialogs;
}

namespace reports {

// What a report page needs from the console: the gateway, the dialogs, who is logged
// in, the program folder (for the export folder) and the clock.
struct ReportContext {
    foundation::Gateway *gateway = nullptr;
    foundation::Dialogs *dialogs = nullptr;
    foundation::LoginValues login;
    QString appDir;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// A drop-down lookup of the filter bar: shows a name, passes a value; may be cleared
// (the empty first item) or typed into.
class LookupBox : public QComboBox {
    Q_OBJECT
public:
    explicit LookupBox(QWidget *parent = nullptr);
    void addRow(const QString &text, const QString &value, const QString &code = QString());
    Choice choice() const;
};

// The report list page: tool bar ("退出", "查找", "导出", "打印&P"), filter bar and one
// read-only grid. A report page overrides RunSearch.
class TfBaseList : public QWidget {
    Q_OBJECT
public:
    TfBaseList(const ReportContext &context, const QString &caption, QWidget *parent = nullptr);

    virtual void RunSearch() {}
    // Writes the grid to a fresh .xlsx in AppDir/Excel and opens it; false when there
    // was nothing to export or the folder could not be made.
    bool ExportGrid();
    void PrintGrid();

    QString caption() const { return m_caption; }
    FilterBar filterBar() const;
    ReportGrid *grid() const { return m_grid; }
    QToolBar *toolBar() const { return m_toolBar; }
    QDateTimeEdit *beginDate() const { return m_begin; }
    QDateTimeEdit *endDate() const { return m_end; }
    LookupBox *regionBox() const { return m_region; }
    LookupBox *storeBox() const { return m_store; }
    LookupBox *serviceBox() const { return m_service; }
    LookupBox *windowBox() const { return m_window; }
    LookupBox *workerBox() const { return m_worker; }

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    // Called once, when the page is first shown (after the dates are set to today).
    virtual void firstShown() {}

    enum Filter { Dates = 1, Region = 2, Store = 4, Service = 8, Window = 16, Worker = 32, Evaluation = 64 };
    // Shows the filters given (an OR of Filter) and hides the others.
    void showFilters(int filters);
    void relabel(QWidget *field, const QString &label);
    // Adds a control of the page's own with its label to the filter bar.
    void addFilter(const QString &label, QWidget *field);
    // Runs a statement; on failure shows the error and answers false (the grid keeps
    // what it had).
    bool open(const QString &statement, foundation::RecordSet *rows);
    QVector<ServiceEntry> services();

    ReportContext m_ctx;

private:
    void loadLists();
    void place(QWidget *label, QWidget *field);

    QString m_caption;
    QToolBar *m_toolBar;
    QGridLayout *m_filters;
    int m_filterCount = 0;
    QHash<QWidget *, QLabel *> m_labels;
    QDateTimeEdit *m_begin;
    QDateTimeEdit *m_end;
    LookupBox *m_region;
    LookupBox *m_store;
    LookupBox *m_service;
    LookupBox *m_window;
    LookupBox *m_worker;
    QComboBox *m_evaluation;
    ReportGrid *m_grid;
    bool m_shown = false;
};

} // namespace reports
