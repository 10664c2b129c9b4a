#pragma once

#include "reports/reportcolumns.h"
#include "reports/stackedtitles.h"
#include "reports/xlsxexport.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <QWidget>
#include <functional>

namespace reports {

// The rows of a report under its columns (several columns may show one field).
class ReportGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using RowShade = std::function<bool(const foundation::RecordSet &, int)>;
    explicit ReportGridModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}
    void setReport(const Columns &columns, const foundation::RecordSet &rows);
    void setColumns(const Columns &columns);
    // Rows the predicate picks are drawn on silver in bold.
    void setRowShade(RowShade shade) { m_shade = std::move(shade); }
    const Columns &columns() const { return m_columns; }
    const foundation::RecordSet &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Columns m_columns;
    QVector<int> m_fields;
    foundation::RecordSet m_rows;
    RowShade m_shade;
};

// A header that draws stacked "a|b|c" titles as merged cells, level under level.
class StackedHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit StackedHeader(QWidget *parent = nullptr);
    void setTitles(const QStringList &titles, const QVector<bool> &visible);
    const TitleLayout &layout() const { return m_layout; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TitleLayout m_layout;
    QVector<int> m_logical; // visible position → logical column
};

// The read-only grid of a report page with its stacked header and one footer row.
class ReportGrid : public QWidget {
    Q_OBJECT
public:
    explicit ReportGrid(QWidget *parent = nullptr);
    void setReport(const Columns &columns, const foundation::RecordSet &rows);
    // The columns again over the rows already loaded.
    void setColumns(const Columns &columns);
    void setRowShade(ReportGridModel::RowShade shade) { m_model->setRowShade(std::move(shade)); }
    QStringList footer() const;
    ExportTable exportTable(const QString &caption) const;
    QTableView *view() const { return m_view; }
    ReportGridModel *model() const { return m_model; }
    StackedHeader *header() const { return m_header; }

private:
    void refresh();

    QTableView *m_view;
    ReportGridModel *m_model;
    StackedHeader *m_header;
    QWidget *m_footer;
};

} // namespace reports
