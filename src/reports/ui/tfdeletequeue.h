/*
 * Declares the ticket maintenance dialog: it holds one QueueCleanup by value and the widgets of
 * its store bar, search filters, ticket grid and two tabs. Search and DeleteSelected are public
 * and the accessors expose the inner controls, so other code can drive the dialog without clicks.
 * m_cleanup is declared before the widgets, which the constructor relies on when it gives the
 * cleanup to the store box.
 */
#pragma once

#include "tfbaselist.h"

#include "reports/queuecleanup.h"

#include <QDialog>

class QDateTimeEdit;
class QLineEdit;
class QTableView;
class QTabWidget;

namespace reports {

// "数据编护": deletes chosen waiting tickets, empties the queue tables or the database.
class TFDeleteQueue : public QDialog {
    Q_OBJECT
public:
    explicit TFDeleteQueue(const ReportContext &context, QWidget *parent = nullptr);

    void Search();
    void DeleteSelected();
    QueueCleanup &cleanup() { return m_cleanup; }
    QComboBox *storeBox() const { return m_storeName; }
    QLineEdit *storeIdBox() const { return m_storeId; }
    QComboBox *serviceBox() const { return m_service; }
    QLineEdit *firstNumber() const { return m_first; }
    QLineEdit *secondNumber() const { return m_second; }
    QDateTimeEdit *fromEdit() const { return m_from; }
    QTableView *ticketView() const { return m_grid->view(); }
    QTabWidget *pages() const { return m_pages; }

private:
    QueueCleanup m_cleanup;
    foundation::Dialogs *m_dialogs;
    QComboBox *m_storeName;
    QLineEdit *m_storeId;
    QDateTimeEdit *m_from;
    QDateTimeEdit *m_to;
    QComboBox *m_service;
    QLineEdit *m_first;
    QLineEdit *m_second;
    ReportGrid *m_grid;
    QTabWidget *m_pages;
};

} // namespace reports
