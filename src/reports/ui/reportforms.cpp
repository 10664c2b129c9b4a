/*
 * Builds the concrete report pages on TfBaseList: the monitor page driven by a one-second ticker,
 * the ticket detail list with its own filters, the pages whose combo box supplies the statement's
 * first argument, and the weekday page. Each RunSearch builds a statement from the filter widgets
 * and opens it. Only when open succeeds does it replace the grid's columns and rows, so a failed
 * search leaves the last result showing.
 */
#include "reportforms.h"

#include "reports/reportpages.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <climits>

namespace reports {

TfOndrell::TfOndrell(const ReportContext &context, QWidget *parent)
    : TfBaseList(context, reports::caption(Page::Monitor), parent), m_minutes(new QSpinBox(this))
{
    showFilters(Dates | Store);
    // The spin box enforces no bounds. Each second the raw value goes to MonitorTimer::tick, and a
    // true result triggers a search.
    m_minutes->setRange(INT_MIN, INT_MAX);
    m_minutes->setValue(0);
    m_minutes->setSuffix(QStringLiteral(" 分钟"));
    addFilter(QStringLiteral("刷新时间："), m_minutes);
    // An empty result with the monitor columns shows the headers before the first search.
    grid()->setReport(monitorColumns(services()), foundation::RecordSet());
    m_ticker.setInterval(1000);
    // The ticker starts in the constructor, so ticks begin as soon as the page exists.
    connect(&m_ticker, &QTimer::timeout, this, &TfOndrell::TimerTick);
    m_ticker.start();
}

void TfOndrell::TimerTick()
{
    if (m_timer.tick(m_minutes->value()))
        RunSearch();
}

void TfOndrell::RunSearch()
{
    foundation::RecordSet rows;
    if (open(monitorStatement(filterBar()), &rows))
        grid()->setReport(monitorColumns(services()), rows);
}

TfQueueList::TfQueueList(const ReportContext &context, QWidget *parent)
    : TfBaseList(context, reports::caption(Page::QueueList), parent), m_status(new QComboBox(this)),
      m_evaluation(new QComboBox(this)), m_number(new QLineEdit(this))
{
    showFilters(Dates | Region | Store | Service | Window | Worker);
    relabel(beginDate(), QStringLiteral("开始日期："));
    relabel(endDate(), QStringLiteral("结束日期："));
    // The detail pickers show seconds; filters() formats them again with a four-digit year.
    for (QDateTimeEdit *d : {beginDate(), endDate()})
        d->setDisplayFormat(QStringLiteral("yy-MM-dd HH:mm:ss"));
    // The leading empty item is index 0 and means no condition.
    m_status->addItem(QString());
    m_status->addItems(queueListStatuses());
    m_evaluation->addItem(QString());
    m_evaluation->addItems(evaluations());
    addFilter(QStringLiteral("状态："), m_status);
    addFilter(QStringLiteral("评比结果："), m_evaluation);
    addFilter(QStringLiteral("号码："), m_number);
    // Rows for which isSubtotalRow holds are painted silver and bold by the grid.
    grid()->setRowShade(isSubtotalRow);
    grid()->setReport(queueListColumns(), foundation::RecordSet());
}

void TfQueueList::firstShown()
{
    // Both pickers start at the same moment, taken from the context's clock.
    const QDateTime now = m_ctx.now();
    beginDate()->setDateTime(now);
    endDate()->setDateTime(now);
}

QueueListFilters TfQueueList::filters() const
{
    QueueListFilters f;
    f.bar = filterBar();
    // The date-only texts that filterBar produced are replaced by full date-time texts.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    f.bar.begin = beginDate()->dateTime().toString(format);
    f.bar.end = endDate()->dateTime().toString(format);
    static const QStringList codes = {QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("02")};
    // The empty item sits at index 0, so codes are offset by one. Index 0 gives value(-1), an
    // empty code meaning any status. Index 2 gives "01". No selection (-1) also gives an empty
    // code.
    f.status = codes.value(m_status->currentIndex() - 1);
    // The evaluation is sent as its text, and the empty item sends empty text.
    f.evaluation = m_evaluation->currentText();
    f.number = m_number->text().trimmed();
    return f;
}

void TfQueueList::RunSearch()
{
    foundation::RecordSet rows;
    if (open(queueListStatement(filters()), &rows))
        grid()->setReport(queueListColumns(), rows);
}

TfChoiceReport::TfChoiceReport(const ReportContext &context, Page page, const QString &boxLabel,
                               const QStringList &items, QWidget *parent)
    : TfBaseList(context, reports::caption(page), parent), m_page(page), m_items(items), m_choice(new QComboBox(this))
{
    showFilters(Dates | Region | Store | Service | Window | Worker);
    relabel(beginDate(), QStringLiteral("日期："));
    // Typed text that equals an item still counts as that item, because choice() matches by text.
    m_choice->setEditable(true); // free text may be typed: it is sent as -1
    m_choice->addItems(items);
    m_choice->setCurrentIndex(0);
    addFilter(boxLabel, m_choice);
    // Only AvgTime has fixed columns to show up front; the other choice pages take their columns
    // from each result.
    if (page == Page::AvgTime)
        grid()->setReport(avgTimeColumns(), foundation::RecordSet());
}

int TfChoiceReport::choice() const { return itemIndex(m_choice->currentText(), m_items); }

void TfChoiceReport::RunSearch()
{
    // Only the filter bar and the choice are set. The detail-list fields stay empty and
    // slotMinutes keeps its default.
    PageRequest request;
    request.page = m_page;
    request.filters.bar = filterBar();
    request.choice = choice();
    foundation::RecordSet rows;
    if (open(statementFor(request), &rows))
        grid()->setReport(columnsFor(m_page, {}, rows), rows);
}

TfOverQueueReport::TfOverQueueReport(const ReportContext &context, QWidget *parent)
    : TfChoiceReport(context, Page::OverQueue, QStringLiteral("查询方式："), overQueueKinds(), parent)
{
    // This page searches as soon as it is constructed, with the first item chosen.
    RunSearch();
}

TfQueueReport::TfQueueReport(const ReportContext &context, QWidget *parent)
    : TfChoiceReport(context, Page::QueueGroup, QStringLiteral("汇总方式："), queueGroupings(), parent)
{}

// Only selects the item; the search that uses it runs later.
void TfQueueReport::setGrouping(int item) { choiceBox()->setCurrentIndex(item); }

TfavgTime::TfavgTime(const ReportContext &context, QWidget *parent)
    : TfChoiceReport(context, Page::AvgTime, QStringLiteral("汇总方式："), avgTimeGroupings(), parent)
{
    relabel(serviceBox(), QStringLiteral("业务类型："));
}

TfWeekListReport::TfWeekListReport(const ReportContext &context, QWidget *parent)
    : TfBaseList(context, reports::caption(Page::Week), parent)
{
    showFilters(Dates | Store);
    grid()->setReport(weekColumns(), foundation::RecordSet());
}

// On success the week columns are set again together with the new rows.
void TfWeekListReport::RunSearch()
{
    foundation::RecordSet rows;
    if (open(weekStatement(filterBar()), &rows))
        grid()->setReport(weekColumns(), rows);
}

} // namespace reports
