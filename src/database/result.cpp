/*
 * Builds `Result` values and reads them back. `failure` and `scalar` make the two common shapes:
 * an error, or one column holding one row. Values are looked up by row and by column name,
 * ignoring case. Every text conversion goes through `valueText`, so `text` and `scalarText` print
 * values the same way. `valueKind` sorts a `QVariant` into the kinds that writers of SQL text, the
 * wire or bindings need.
 */
#include "result.h"

#include "sqlfunctions.h"

namespace database {

Result Result::failure(const QString &message)
{
    Result r;
    // An empty message is replaced because `ok()` only tests that `error` is empty; without the
    // fallback, the failure would read as success.
    r.error = message.isEmpty() ? QStringLiteral("Unknown database error") : message;
    return r;
}

Result Result::scalar(const QString &columnName, const QVariant &value, QMetaType::Type type)
{
    Result r;
    r.hasResultSet = true;
    r.columns.push_back({columnName, type});
    r.rows.push_back({value});
    return r;
}

int Result::column(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).name.size() == name.size() && columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant Result::value(int row, const QString &name) const
{
    const int c = column(name);
    // An unknown column or a row outside the range gives a null `QVariant`, which `valueText`
    // turns into empty text.
    if (c < 0 || row < 0 || row >= rows.size())
        return {};
    return rows.at(row).at(c);
}

QString Result::text(int row, const QString &name) const { return valueText(value(row, name)); }

QString Result::scalarText() const
{
    if (rows.isEmpty() || rows.constFirst().isEmpty())
        return {};
    return valueText(rows.constFirst().constFirst());
}

ValueKind valueKind(const QVariant &v)
{
    if (v.isNull())
        return ValueKind::Null;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return ValueKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ValueKind::Float;
    case QMetaType::Bool:
        return ValueKind::Bool;
    case QMetaType::QDateTime:
        return ValueKind::DateTime;
    case QMetaType::QByteArray:
        return ValueKind::Bytes;
    default:
        return ValueKind::Text;
    }
}

QString valueText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return formatDateTime(v.toDateTime());
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // Fifteen significant digits hide binary noise: 0.1+0.2 is stored as 0.30000000000000004
        // and prints as "0.3".
        return QString::number(d, 'g', 15);
    }
    return v.toString();
}

} // namespace database
