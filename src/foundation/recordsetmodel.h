#pragma once

#include "recordset.h"

#include <QAbstractTableModel>
#include <QHash>

namespace foundation {

// A table model over a RecordSet for the console's grids: one column per field, the
// field name (or a caption) as header, edits going into the change log.
class RecordSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordSetModel(QObject *parent = nullptr);

    // The model shows rs; the caller keeps it alive. Null shows nothing.
    void setRecordSet(RecordSet *rs);
    RecordSet *recordSet() const { return m_rs; }
    void setCaption(const QString &field, const QString &caption);
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // After the RecordSet was changed behind the model's back (load, undo, merge).
    void reload();
    int appendRow(const QVector<QVariant> &values = {});
    void deleteRow(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void changed(); // a value, a row or the whole set changed

private:
    RecordSet *m_rs = nullptr;
    QHash<QString, QString> m_captions; // lower-cased field name → caption
    bool m_readOnly = false;
};

} // namespace foundation
