/*
 * Builds the ticket maintenance dialog around one QueueCleanup, which does the data work: store
 * and service look-ups, the search statement, deletion and emptying. A store bar on top shows the
 * chosen store name and its read-only id; the first tab searches tickets by time, service code and
 * number range and deletes the selected rows, the second tab calls the two emptying actions. The
 * constructor calls create on the cleanup before reading store and service values from it. Search
 * rebuilds a five-column set from the raw result, and DeleteSelected reads the ID column of that
 * set, so deletion works on what the last search loaded.
 */
#include "tfdeletequeue.h"

#include "foundation/dialogs.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace reports {

namespace {
// The store box: its list is filled afresh each time it drops down.
class StoreBox : public QComboBox {
public:
    // Editable so a store name can be typed as well as picked.
    StoreBox(QueueCleanup &cleanup, QWidget *parent) : QComboBox(parent), m_cleanup(cleanup) { setEditable(true); }
    void showPopup() override
    {
        // The typed text is saved, and signals are blocked while the list is cleared and refilled,
        // so editTextChanged does not fire with an empty or first-item name and switch the store;
        // the text is put back before the list opens.
        const QString text = currentText();
        const QSignalBlocker block(this);
        clear();
        addItems(m_cleanup.storeNames());
        setEditText(text);
        QComboBox::showPopup();
    }

private:
    // A reference: the cleanup is a member of the dialog that owns this box, so it lives at least
    // as long as the box.
    QueueCleanup &m_cleanup;
};
} // namespace

// m_cleanup is declared first, so it is built before StoreBox takes a reference to it;
// context.gateway and context.dialogs are dereferenced here and must both be set.
TFDeleteQueue::TFDeleteQueue(const ReportContext &context, QWidget *parent)
    : QDialog(parent), m_cleanup(*context.gateway, *context.dialogs, context.login), m_dialogs(context.dialogs),
      m_storeName(new StoreBox(m_cleanup, this)), m_storeId(new QLineEdit(this)), m_from(new QDateTimeEdit(this)),
      m_to(new QDateTimeEdit(this)), m_service(new QComboBox(this)), m_first(new QLineEdit(this)),
      m_second(new QLineEdit(this)), m_grid(new ReportGrid(this)), m_pages(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("数据编护"));
    resize(760, 520);
    // Store bar.
    m_storeId->setReadOnly(true);
    m_storeId->setStyleSheet(QStringLiteral("background: #d4d0c8;"));
    auto *storeBar = new QHBoxLayout;
    storeBar->addWidget(new QLabel(QStringLiteral("门店名称："), this));
    storeBar->addWidget(m_storeName, 1);
    storeBar->addWidget(m_storeId);
    // Page 1: the ticket search and deletion.
    auto *page1 = new QWidget;
    auto *filters = new QGridLayout;
    // Both ends start at the context clock's current moment, shown to the second.
    const QDateTime now = context.now();
    for (QDateTimeEdit *d : {m_from, m_to}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        d->setCalendarPopup(true);
        d->setDateTime(now);
    }
    m_service->setEditable(true);
    filters->addWidget(new QLabel(QStringLiteral("取号时间：")), 0, 0);
    filters->addWidget(m_from, 0, 1);
    filters->addWidget(new QLabel(QStringLiteral("至")), 0, 2);
    filters->addWidget(m_to, 0, 3);
    filters->addWidget(new QLabel(QStringLiteral("业务代码：")), 1, 0);
    filters->addWidget(m_service, 1, 1);
    filters->addWidget(new QLabel(QStringLiteral("号码：")), 1, 2);
    auto *numbers = new QHBoxLayout;
    numbers->addWidget(m_first);
    numbers->addWidget(new QLabel(QStringLiteral("至")));
    numbers->addWidget(m_second);
    filters->addLayout(numbers, 1, 3);
    auto *buttons = new QHBoxLayout;
    const auto button = [buttons, this](const QString &text, auto slot) {
        // Buttons have no parent until page1Layout is installed on page1, which reparents them.
        auto *b = new QPushButton(text);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button(QStringLiteral("查询"), [this] { Search(); });
    button(QStringLiteral("删  除"), [this] { DeleteSelected(); });
    button(QStringLiteral("全部选择"), [this] { m_grid->view()->selectAll(); });
    button(QStringLiteral("取消选择"), [this] { m_grid->view()->clearSelection(); });
    button(QStringLiteral("返回"), [this] { reject(); });
    // Each click toggles a row, so several tickets can be chosen without modifier keys; select all
    // and clear act on the same selection.
    m_grid->view()->setSelectionMode(QAbstractItemView::MultiSelection);
    auto *page1Layout = new QVBoxLayout(page1);
    page1Layout->addLayout(filters);
    page1Layout->addLayout(buttons);
    page1Layout->addWidget(m_grid, 1);
    // Page 2: emptying.
    auto *page2 = new QWidget;
    auto *page2Layout = new QHBoxLayout(page2);
    auto *emptyDb = new QPushButton(QStringLiteral("清空数据库"));
    auto *emptyQueue = new QPushButton(QStringLiteral("清空队列数据"));
    // The emptying buttons call the cleanup directly; the grid is not refreshed afterwards.
    connect(emptyDb, &QPushButton::clicked, this, [this] { m_cleanup.emptyDatabase(); });
    connect(emptyQueue, &QPushButton::clicked, this, [this] { m_cleanup.emptyQueueData(); });
    page2Layout->addWidget(emptyDb);
    page2Layout->addWidget(emptyQueue);
    m_pages->addTab(page1, QStringLiteral("删除队列"));
    m_pages->addTab(page2, QStringLiteral("清空数据库"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(storeBar);
    layout->addWidget(m_pages, 1);

    // Must run before the store name, id and service items are read from the cleanup.
    m_cleanup.create();
    m_storeName->setEditText(m_cleanup.storeName());
    m_storeId->setText(m_cleanup.storeId());
    m_service->addItems(m_cleanup.serviceItems());
    // The service box starts blank while its items are already loaded.
    m_service->setCurrentIndex(-1);
    // Connected only after the initial name is set, so filling the box does not call setStoreName
    // again.
    connect(m_storeName, &QComboBox::editTextChanged, this, [this](const QString &name) {
        m_cleanup.setStoreName(name);
        m_storeId->setText(m_cleanup.storeId());
    });
    // An empty set so the grid shows its column titles before the first search.
    m_grid->setReport(cleanupColumns(), foundation::RecordSet());
}

void TFDeleteQueue::Search()
{
    // Same pattern as the edits' display format, so the search uses the seconds the user sees.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const auto r = m_cleanup.search(m_cleanup.searchStatement(
        m_from->dateTime().toString(format), m_to->dateTime().toString(format), m_service->currentText().trimmed(),
        m_first->text().trimmed(), m_second->text().trimmed()));
    if (r.raised()) {
        m_dialogs->warn(r.error, QStringLiteral("提示")); // the grid keeps its rows
        return;
    }
    // The service code and name shown through the look-up of VPellow.
    foundation::RecordSet rows = r.value;
    // Only InDateTime is given a type; the other columns are untyped.
    foundation::RecordSet shown({{QStringLiteral("ID")},
                                 {QStringLiteral("ServiceType")},
                                 {QStringLiteral("servicedescription")},
                                 {QStringLiteral("QueueNum")},
                                 {QStringLiteral("InDateTime"), QMetaType::QDateTime}});
    for (int i = 0; i < rows.rowCount(); ++i) {
        // The raw ServiceTypeID is turned into the letter and name the cleanup looks up; the ID,
        // number and time are copied as they are.
        const QString id = rows.text(i, QStringLiteral("ServiceTypeID"));
        shown.appendRow({rows.value(i, QStringLiteral("ID")), m_cleanup.serviceLetter(id), m_cleanup.serviceName(id),
                         rows.value(i, QStringLiteral("QueueNum")), rows.value(i, QStringLiteral("InDateTime"))});
    }
    m_grid->setReport(cleanupColumns(), shown);
}

void TFDeleteQueue::DeleteSelected()
{
    QStringList ids;
    const foundation::RecordSet &rows = m_grid->model()->rows();
    // selectedRows gives one index per selected row; its row number indexes the model's rows
    // directly.
    for (const QModelIndex &i : m_grid->view()->selectionModel()->selectedRows())
        ids << rows.text(i.row(), QStringLiteral("ID"));
    // Only on success is the search rerun, so the deleted tickets leave the grid; on failure grid
    // and selection stay as they were.
    if (m_cleanup.deleteTickets(ids))
        Search();
}

} // namespace reports
