/*
 * Shows a RecordSet in a table through a list of report columns, with multi-level titles and a
 * footer row. ReportGridModel maps each column to its field index once per reset and serves cell
 * text, shading and alignment from it. StackedHeader draws the TitleLayout of the visible columns
 * over the view's sections. FooterRow paints footer texts aligned to the same sections. ReportGrid
 * sends every setReport and setColumns through refresh, so the hidden columns, widths, header and
 * footer always follow the model; exportTable hands the same columns, rows and footer to export.
 */
#include "reportgrid.h"

#include <QFont>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace reports {

// The reset brackets the swap so attached views query everything again. A column whose field is
// absent maps to -1 and shows blank cells.
void ReportGridModel::setReport(const Columns &columns, const foundation::RecordSet &rows)
{
    beginResetModel();
    m_rows = rows;
    m_columns = columns;
    m_fields.clear();
    for (const ReportColumn &c : m_columns)
        m_fields << m_rows.fieldIndex(c.field);
    endResetModel();
}

// The current rows are kept, and only the columns and field mapping are rebuilt.
void ReportGridModel::setColumns(const Columns &columns) { setReport(columns, m_rows); }

int ReportGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows.rowCount(); }
int ReportGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ReportGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // value with -1 covers a column index beyond the mapping, as well as unmapped fields.
    const int f = m_fields.value(index.column(), -1);
    // The shade callback is optional and is called for every role of every cell.
    const bool shaded = m_shade && m_shade(m_rows, index.row());
    switch (role) {
    case Qt::DisplayRole:
        return f >= 0 ? cellText(m_rows.value(index.row(), f)) : QString();
    case Qt::BackgroundRole:
        return shaded ? QVariant(QColor(0xC0, 0xC0, 0xC0)) : QVariant();
    case Qt::FontRole:
        if (shaded) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    // Only values typed Double, LongLong or Int are right-aligned. A string such as "12" stays
    // left.
    case Qt::TextAlignmentRole: {
        const QVariant v = f >= 0 ? m_rows.value(index.row(), f) : QVariant();
        const bool number =
            v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
        return int(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
        return {};
    }
}

QVariant ReportGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns.at(section).title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

StackedHeader::StackedHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false); // title clicks do nothing
    setHighlightSections(false);
}

// Hidden columns are dropped before the layout is built, so merged titles span only shown columns.
// m_logical maps each layout column back to its model column: with titles A, B, C and B hidden,
// the shown titles are A, C and m_logical is [0, 2].
void StackedHeader::setTitles(const QStringList &titles, const QVector<bool> &visible)
{
    QStringList shown;
    m_logical.clear();
    for (int i = 0; i < titles.size(); ++i)
        if (visible.value(i, true)) {
            shown << titles.at(i);
            m_logical << i;
        }
    m_layout = TitleLayout::of(shown);
    updateGeometry();
    viewport()->update();
}

QSize StackedHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // Each title row gets the font height plus 8. A 14-pixel font with two levels gives a height
    // of 44.
    s.setHeight((fontMetrics().height() + 8) * m_layout.rows);
    return s;
}

void StackedHeader::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    // Rows share the real viewport height, and qMax guards against a zero row count.
    const int rowHeight = viewport()->height() / qMax(1, m_layout.rows);
    p.fillRect(viewport()->rect(), palette().button());
    for (const TitleCell &cell : m_layout.cells) {
        const int first = m_logical.value(cell.column, -1);
        const int last = m_logical.value(cell.column + cell.columnSpan - 1, -1);
        // A cell whose columns cannot be mapped back is skipped instead of drawn at a wrong place.
        if (first < 0 || last < 0)
            continue;
        const int x = sectionViewportPosition(first);
        // The cell runs from the left edge of its first section to the right edge of its last, so
        // it follows resizing and scrolling.
        const int right = sectionViewportPosition(last) + sectionSize(last);
        const QRect r(x, cell.row * rowHeight, right - x, cell.rowSpan * rowHeight);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextWordWrap, cell.text);
    }
}

namespace {
// The footer row, drawn under the grid's columns as they scroll.
class FooterRow : public QWidget {
public:
    FooterRow(QTableView *view, std::function<QStringList()> texts, QWidget *parent)
        : QWidget(parent), m_view(view), m_texts(std::move(texts))
    {
        // The height matches the header's per-row height rule of font height plus 8.
        setFixedHeight(fontMetrics().height() + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        const QStringList texts = m_texts();
        const QHeaderView *h = m_view->horizontalHeader();
        // The view's viewport starts right of the vertical header, so this offset lines the texts
        // up with the sections above.
        const int offset = m_view->viewport()->x();
        for (int c = 0; c < texts.size(); ++c) {
            // Footer texts are indexed by model column, and hidden or empty ones are skipped.
            if (h->isSectionHidden(c) || texts.at(c).isEmpty())
                continue;
            const QRect r(offset + h->sectionViewportPosition(c), 0, h->sectionSize(c), height());
            p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, texts.at(c));
        }
    }

private:
    QTableView *m_view;
    std::function<QStringList()> m_texts;
};
} // namespace

ReportGrid::ReportGrid(QWidget *parent)
    : QWidget(parent), m_view(new QTableView(this)), m_model(new ReportGridModel(this)),
      m_header(new StackedHeader(m_view))
{
    m_view->setModel(m_model);
    m_view->setHorizontalHeader(m_header);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_view->setStyleSheet(QStringLiteral("QTableView { background: white; }"));
    // The lambda asks for footer() at each paint, so the row always shows the current model.
    m_footer = new FooterRow(
        m_view, [this] { return footer(); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    layout->addWidget(m_footer);
    // Scrolling or resizing a section moves the sections, so the footer must repaint to stay
    // aligned.
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer, qOverload<>(&QWidget::update));
    connect(m_header, &QHeaderView::sectionResized, m_footer, qOverload<>(&QWidget::update));
}

void ReportGrid::setReport(const Columns &columns, const foundation::RecordSet &rows)
{
    m_model->setReport(columns, rows);
    refresh();
}

void ReportGrid::setColumns(const Columns &columns)
{
    m_model->setColumns(columns);
    refresh();
}

// Visibility and width are applied to every column after each model change. The header then gets a
// fixed height from sizeHint, because the number of title rows changes with the columns.
void ReportGrid::refresh()
{
    QStringList titles;
    QVector<bool> visible;
    const Columns &c = m_model->columns();
    for (int i = 0; i < c.size(); ++i) {
        titles << c.at(i).title;
        visible << c.at(i).visible;
        m_view->setColumnHidden(i, !c.at(i).visible);
        m_view->setColumnWidth(i, c.at(i).width);
    }
    m_header->setTitles(titles, visible);
    m_header->setFixedHeight(m_header->sizeHint().height());
    m_footer->update();
}

QStringList ReportGrid::footer() const { return footerTexts(m_model->columns(), m_model->rows()); }

// The export takes the same columns, rows and footer the grid shows, including hidden columns with
// their visible flags.
ExportTable ReportGrid::exportTable(const QString &caption) const
{
    ExportTable t;
    t.caption = caption;
    t.columns = m_model->columns();
    t.rows = m_model->rows();
    t.footer = footer();
    return t;
}

} // namespace reports
