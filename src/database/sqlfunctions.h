#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// SQL Server's scalar functions as the statements use them, shared by every engine.
// Date-times are stored and exchanged as text "yyyy-MM-dd HH:mm:ss.zzz" (the server's
// own text form), so they order and compare correctly as text.
namespace database {

QString formatDateTime(const QDateTime &dt);
// Accepts a QDateTime/QDate or text in the forms the statements and filters use.
QDateTime parseDateTime(const QVariant &value, bool *ok);

struct FunctionResult {
    QVariant value;
    QString error; // non-empty: the statement fails with this message
    bool ok() const { return error.isEmpty(); }
};

// What Convert(type, …) gives, by the type's name without its length ("varchar", "int").
enum class ConvertKind { Text, Integer, Number, DateTime, Date, Unknown };
ConvertKind convertKind(const QString &baseType);

// Convert(type, value[, style]); style < 0 when absent.
FunctionResult tsqlConvert(const QString &type, const QVariant &value, int style);
// DATEDIFF counts the boundaries of the part crossed between a and b.
FunctionResult tsqlDateDiff(const QString &part, const QVariant &a, const QVariant &b);
FunctionResult tsqlDateAdd(const QString &part, const QVariant &amount, const QVariant &date);
FunctionResult tsqlDatePart(const QString &part, const QVariant &date);

} // namespace database
