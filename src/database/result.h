#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector>

namespace database {

struct Column {
    QString name;
    QMetaType::Type type = QMetaType::QString;
};

// What one statement gave back: an error text, or rows (with their columns) and the
// number of rows a data change touched. Errors cross the library boundary as values.
struct Result {
    QString error;
    bool hasResultSet = false;
    QVector<Column> columns;
    QVector<QVector<QVariant>> rows;
    qint64 rowsAffected = 0;

    bool ok() const { return error.isEmpty(); }
    static Result failure(const QString &message);
    static Result scalar(const QString &columnName, const QVariant &value, QMetaType::Type type = QMetaType::QString);

    // Column index by name, without regard to case; -1 when absent.
    int column(const QString &name) const;
    QVariant value(int row, const QString &name) const;
    QString text(int row, const QString &name) const;
    // First field of the first row as text; empty when there is no row.
    QString scalarText() const;
};

// What a value is, for code that writes it somewhere (SQL text, the wire, a binding).
enum class ValueKind { Null, Integer, Float, Bool, DateTime, Bytes, Text };
ValueKind valueKind(const QVariant &v);

// How a value is shown as text (queue-sql, scalar results): date-times in the
// server's own form, everything else as Qt writes it.
QString valueText(const QVariant &v);

} // namespace database
