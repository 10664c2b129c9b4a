#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector>

namespace database {
struct Result;
}

namespace foundation {

struct Field {
    QString name;
    QMetaType::Type type = QMetaType::QString;
};

// The changes made to a RecordSet since it was loaded or last merged, in the order a
// database can take them: deletions, then modifications, then insertions (so a key
// freed by a deletion may be taken again by a later row).
struct Delta {
    enum Kind { Insert, Modify, Delete };
    struct Change {
        Kind kind = Insert;
        QVector<QVariant> original; // values as loaded (empty for an insertion)
        QVector<QVariant> current;  // values now (empty for a deletion)
        bool changed(int field) const;
    };
    QVector<Field> fields;
    QVector<Change> changes;

    bool isEmpty() const { return changes.isEmpty(); }
    int fieldIndex(const QString &name) const;
    QByteArray toCbor() const;
    static Delta fromCbor(const QByteArray &bytes, QString *error);
};

// Rows with their field descriptions, as a query returned them, plus a change log: the
// data packet the gateway hands out and the editors browse, change and send back.
class RecordSet {
public:
    RecordSet() = default;
    explicit RecordSet(QVector<Field> fields);
    static RecordSet fromResult(const database::Result &result);

    // Open = it has a field list (a statement without a result set gives a closed one).
    bool isOpen() const { return !m_fields.isEmpty(); }
    const QVector<Field> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    // Field position by name, without regard to case; -1 when there is none.
    int fieldIndex(const QString &name) const;
    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }

    QVariant value(int row, int field) const;
    QVariant value(int row, const QString &name) const;
    QString text(int row, const QString &name) const;
    const QVector<QVariant> &row(int row) const { return m_rows.at(row).values; }

    // Editing. Values are kept as given; a null QVariant is SQL NULL.
    int appendRow(const QVector<QVariant> &values = {});
    bool setValue(int row, int field, const QVariant &value);
    bool setValue(int row, const QString &name, const QVariant &value);
    void deleteRow(int row);

    bool isInserted(int row) const { return m_rows.at(row).origin < 0; }
    bool isModified(int row) const;
    // The value as loaded; null for an inserted row.
    QVariant originalValue(int row, int field) const;

    // Pending changes: one per inserted, modified or deleted row.
    int changeCount() const;
    Delta delta() const;
    // Forget the log: the rows as they stand become the loaded state.
    void mergeChangeLog();
    // Roll the whole log back: rows, values and order as last loaded or merged.
    void undoAll();

    // The packet on the wire: fields and rows (current values; the log travels as a Delta).
    QByteArray toCbor() const;
    static RecordSet fromCbor(const QByteArray &bytes, QString *error);

    static bool sameValue(const QVariant &a, const QVariant &b);

private:
    struct Row {
        QVector<QVariant> values;
        int origin = -1; // index into m_base; -1 = inserted since the last merge
    };
    QVector<Field> m_fields;
    QVector<Row> m_rows;
    QVector<QVector<QVariant>> m_base; // rows as loaded or last merged
};

// Type names on the wire.
QString fieldTypeName(QMetaType::Type type);
QMetaType::Type fieldTypeFromName(const QString &name);

} // namespace foundation
