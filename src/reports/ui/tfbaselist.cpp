/*
 * Builds the shared report list page: a tool bar whose actions close the page, call the
 * overridable RunSearch, export the grid or print it; a grid of labelled filter controls five to a
 * row; and the ReportGrid below. The constructor fills the lookup boxes from the gateway through
 * open, which turns a failed statement into a warning and false. On first show both date edits are
 * set to today from the context clock before firstShown runs, so a page's first search sees those
 * dates. Export and print both take the grid's exportTable with the page caption.
 */
#include "tfbaselist.h"

#include "foundation/dialogs.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

namespace reports {

// Item 0 is the empty row, so choice treats index 0 like typed text and a cleared box passes the
// empty string as its value.
LookupBox::LookupBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setMinimumWidth(110);
    addItem(QString(), QString()); // cleared: no condition
}

// Rows whose display text is already present are dropped, so the first one wins; choice looks
// items up by text, so a second item with the same text could never be picked.
void LookupBox::addRow(const QString &text, const QString &value, const QString &code)
{
    if (findText(text) >= 0)
        return;
    addItem(text, value);
    // The code is not part of the value; it only appears as the item's tooltip.
    if (!code.isEmpty())
        setItemData(count() - 1, code, Qt::ToolTipRole);
}

Choice LookupBox::choice() const
{
    const QString text = currentText();
    // findText matches exactly by default; the blank item (0) and a miss (-1) both fall to the
    // typed-text branch, e.g. typing 12 with no such item gives {"12", "12"}.
    const int i = findText(text);
    // Typed text that is no item passes itself (a window number typed in).
    return {text, i > 0 ? itemData(i).toString() : text};
}

TfBaseList::TfBaseList(const ReportContext &context, const QString &caption, QWidget *parent)
    : QWidget(parent), m_ctx(context), m_caption(caption), m_toolBar(new QToolBar(this)), m_filters(new QGridLayout),
      m_begin(new QDateTimeEdit(this)), m_end(new QDateTimeEdit(this)), m_region(new LookupBox(this)),
      m_store(new LookupBox(this)), m_service(new LookupBox(this)), m_window(new LookupBox(this)),
      m_worker(new LookupBox(this)), m_evaluation(new QComboBox(this)), m_grid(new ReportGrid(this))
{
    setWindowTitle(caption);
    // Adds a tool-bar action, sets its shortcut only when one is given, and connects it with this
    // as context so the connection ends with the page.
    const auto action = [this](const QString &text, const QKeySequence &key, auto slot) {
        QAction *a = m_toolBar->addAction(text);
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // The page only emits closeRequested; whoever holds the page decides how to close it.
    action(QStringLiteral("退出"), QKeySequence(Qt::Key_F12), [this] { emit closeRequested(); });
    action(QStringLiteral("查找"), QKeySequence(), [this] { RunSearch(); });
    action(QStringLiteral("导出"), QKeySequence(Qt::Key_F6), [this] { ExportGrid(); });
    action(QStringLiteral("打印&P"), QKeySequence(Qt::Key_F2), [this] { PrintGrid(); });
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QDateTimeEdit *d : {m_begin, m_end}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    m_evaluation->addItems(evaluations());
    // Index -1 leaves the evaluation box blank until the user picks one.
    m_evaluation->setCurrentIndex(-1);
    // Placement order fixes the grid: the two dates, region, store and service fill row 0; window,
    // worker and evaluation start row 1; addFilter controls follow them.
    place(new QLabel(QStringLiteral("日期"), this), m_begin);
    place(new QLabel(QStringLiteral("至"), this), m_end);
    place(new QLabel(QStringLiteral("区域："), this), m_region);
    place(new QLabel(QStringLiteral("门店："), this), m_store);
    place(new QLabel(QStringLiteral("业务类型"), this), m_service);
    place(new QLabel(QStringLiteral("窗口："), this), m_window);
    place(new QLabel(QStringLiteral("员工："), this), m_worker);
    place(new QLabel(QStringLiteral("评比："), this), m_evaluation);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_toolBar);
    layout->addLayout(m_filters);
    layout->addWidget(m_grid, 1);
    // Runs at construction, before any show; without a gateway each lookup keeps only its blank
    // item.
    loadLists();
}

void TfBaseList::place(QWidget *label, QWidget *field)
{
    const int perRow = 5;
    // Each filter takes two columns, label then field; the eighth control (count 7) lands on row
    // 1, columns 4 and 5.
    m_filters->addWidget(label, m_filterCount / perRow, 2 * (m_filterCount % perRow), Qt::AlignRight);
    m_filters->addWidget(field, m_filterCount / perRow, 2 * (m_filterCount % perRow) + 1);
    ++m_filterCount;
    // qobject_cast gives null for a label that is no QLabel; relabel checks for that.
    m_labels.insert(field, qobject_cast<QLabel *>(label));
}

void TfBaseList::addFilter(const QString &label, QWidget *field) { place(new QLabel(label, this), field); }

void TfBaseList::relabel(QWidget *field, const QString &label)
{
    if (QLabel *l = m_labels.value(field))
        l->setText(label);
}

// Both date edits share the Dates bit; e.g. Dates|Store (5) shows the two dates and the store box
// with their labels and hides the others. Controls added through addFilter are not in this list
// and keep their visibility.
void TfBaseList::showFilters(int filters)
{
    const QVector<QPair<int, QWidget *>> all = {
        {Dates, m_begin},     {Dates, m_end},     {Region, m_region}, {Store, m_store},
        {Service, m_service}, {Window, m_window}, {Worker, m_worker}, {Evaluation, m_evaluation}};
    for (const auto &f : all) {
        f.second->setVisible(filters & f.first);
        m_labels.value(f.second)->setVisible(filters & f.first);
    }
}

// The four lists and the users; a failing list stops the loading, the page stays.
void TfBaseList::loadLists()
{
    if (!m_ctx.gateway)
        return;
    struct List {
        LookupBox *box;
        // Column names in each result set; an empty code name means the rows get no tooltip.
        const char *sql, *text, *value, *code;
    };
    const List lists[] = {
        {m_region, "Select * from Region order by RegionID", "RegionNM", "RegionID", "Code"},
        {m_store, "Select * from Locate order by LocateID", "LocateNM", "LocateID", "Code"},
        {m_service, "Select * from VPellow order by LocateID,ServiceTypeID", "servicedescription", "ServiceTypeID",
         "servicetype"},
        {m_window, "Select * from windowstatus_config order by LocateID,WIndowID", "windowid", "WindowID", ""},
        {m_worker, "Select UserCode,UserName,Code from Pub_User order by UserCode", "UserName", "UserCode", "Code"},
    };
    for (const List &l : lists) {
        foundation::RecordSet rows;
        // open has already warned; boxes filled before the failing list keep their rows, the later
        // ones stay empty.
        if (!open(QLatin1String(l.sql), &rows))
            return;
        // Because addRow drops repeated texts, window numbers that occur in several stores appear
        // only once.
        for (int i = 0; i < rows.rowCount(); ++i)
            l.box->addRow(rows.text(i, QLatin1String(l.text)), rows.text(i, QLatin1String(l.value)),
                          *l.code ? rows.text(i, QLatin1String(l.code)) : QString());
    }
}

bool TfBaseList::open(const QString &statement, foundation::RecordSet *rows)
{
    // Needs a gateway; loadLists checks for one, other callers must.
    const auto r = m_ctx.gateway->OpenSql(statement);
    if (r.raised()) {
        m_ctx.dialogs->warn(r.error, QStringLiteral("提示"));
        return false;
    }
    *rows = r.value;
    return true;
}

QVector<ServiceEntry> TfBaseList::services()
{
    foundation::RecordSet rows;
    // Empty both when the statement fails (after the warning) and when it returns no rows.
    return open(serviceListStatement(), &rows) ? serviceEntries(rows) : QVector<ServiceEntry>();
}

void TfBaseList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_shown keeps the reset to the first show, so dates the user changed survive hiding and
    // showing again.
    if (m_shown)
        return;
    m_shown = true;
    const QDate today = m_ctx.now().date();
    m_begin->setDateTime(today.startOfDay());
    m_end->setDateTime(today.startOfDay());
    firstShown();
}

// Dates go out as the edits' displayed yyyy-MM-dd text; the evaluation box is not part of the bar.
FilterBar TfBaseList::filterBar() const
{
    FilterBar bar;
    bar.begin = m_begin->text();
    bar.end = m_end->text();
    bar.region = m_region->choice();
    bar.store = m_store->choice();
    bar.service = m_service->choice();
    bar.window = m_window->choice();
    bar.worker = m_worker->choice();
    return bar;
}

bool TfBaseList::ExportGrid()
{
    const ExportOutcome out = exportTable(m_ctx.appDir, m_grid->exportTable(m_caption));
    // False only when nothing was written: no rows or no folder. A failed write still answers true
    // after its warning.
    switch (out.status) {
    case ExportOutcome::NoRows:
        // No rows is silent: no message is shown.
        return false;
    case ExportOutcome::NoFolder:
        m_ctx.dialogs->warn(out.error, QStringLiteral("提示"));
        return false;
    case ExportOutcome::WriteFailed:
        m_ctx.dialogs->warn(out.error, QStringLiteral("提示"));
        return true;
    case ExportOutcome::Written:
        // When no desktop opener can be started, the path is shown instead.
        if (!openWithDesktop(out.file))
            m_ctx.dialogs->inform(QStringLiteral("报表已导出到：%1").arg(out.file), QStringLiteral("提示"));
        return true;
    }
    return false;
}

// The grid as a page (printer or PDF, as the print dialog offers), title block merged.
void TfBaseList::PrintGrid()
{
    QPrinter printer;
    // Landscape is preset before the dialog so the user sees it as the default.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QTextDocument doc;
    // The same table the export uses, so only visible columns, the merged titles and the footer
    // are printed.
    doc.setHtml(tableHtml(m_grid->exportTable(m_caption)));
    doc.print(&printer);
}

} // namespace reports
