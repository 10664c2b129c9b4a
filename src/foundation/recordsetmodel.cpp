/*
 * Presents a RecordSet the caller owns as a flat Qt table, with rows and fields as model rows and
 * columns, and sends edits, appends and deletions made through the model into the RecordSet's
 * change log. appendRow and deleteRow wrap their RecordSet call in the matching begin/end
 * notifications, setData emits dataChanged, and each emits changed() afterwards. When the
 * RecordSet is altered directly, reload() resets the views. Captions are kept by lower-cased field
 * name, so they outlive a change of RecordSet.
 */
#include "recordsetmodel.h"

#include "database/result.h"

namespace foundation {

RecordSetModel::RecordSetModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordSetModel::setRecordSet(RecordSet *rs)
{
    // A full reset rather than row signals, since the new set may differ in both rows and columns.
    beginResetModel();
    m_rs = rs;
    endResetModel();
    emit changed();
}

void RecordSetModel::setCaption(const QString &field, const QString &caption)
{
    // Stored even when no set is shown or the field is absent; headerData finds it later by
    // lower-cased name.
    m_captions.insert(field.toLower(), caption);
    const int c = m_rs ? m_rs->fieldIndex(field) : -1;
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

void RecordSetModel::reload()
{
    // An empty reset pair makes views drop what they cached and query the current RecordSet again.
    beginResetModel();
    endResetModel();
    emit changed();
}

int RecordSetModel::appendRow(const QVector<QVariant> &values)
{
    if (!m_rs)
        return -1;
    // The row goes at the end, so its index is the old count: with 3 rows the model announces row
    // 3.
    const int row = m_rs->rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_rs->appendRow(values);
    endInsertRows();
    emit changed();
    return row;
}

void RecordSetModel::deleteRow(int row)
{
    // Out-of-range rows are ignored before beginRemoveRows could be told of a row that does not
    // exist.
    if (!m_rs || row < 0 || row >= m_rs->rowCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rs->deleteRow(row);
    endRemoveRows();
    emit changed();
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_rs ? 0 : m_rs->rowCount();
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_rs ? 0 : m_rs->fieldCount();
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    if (!m_rs || !index.isValid())
        return {};
    const QVariant v = m_rs->value(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        return database::valueText(v);
    case Qt::EditRole:
        return v;
    case Qt::TextAlignmentRole: {
        const QMetaType::Type t = m_rs->fields().at(index.column()).type;
        // Only these three types align right; any other type, such as float, aligns left.
        const bool number = t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Double;
        return QVariant::fromValue(Qt::Alignment(number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

bool RecordSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_rs || !index.isValid() || role != Qt::EditRole || m_readOnly)
        return false;
    // A value the RecordSet rejects emits neither dataChanged nor changed().
    if (!m_rs->setValue(index.row(), index.column(), value))
        return false;
    // DisplayRole is listed because the shown text is derived from the edited value.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    emit changed();
    return true;
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (!m_rs || section < 0 || section >= m_rs->fieldCount())
        return {};
    const QString name = m_rs->fields().at(section).name;
    // Without a caption the field name itself is the header.
    return m_captions.value(name.toLower(), name);
}

Qt::ItemFlags RecordSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && !m_readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace foundation
