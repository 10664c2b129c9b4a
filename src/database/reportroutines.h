#pragma once

#include <QDate>
#include <QString>
#include <QVector>

namespace database {

class RoutineRegistry;

// The report procedures the console's report pages and queue-report call.
void registerReportRoutines(RoutineRegistry &registry);

// The where-fragment a report page sends, read back into what it may say. The text
// comes from a client, so it is never spliced into a statement: only the pieces the
// pages build are understood, and the statement is written anew from their values.
struct ReportCondition {
    enum Field { Window, User, Service, Store, Region, StoreName, Number, Status, Levels };
    Field field = Store;
    QString value;
};

struct ReportDateRange {
    // true: the day texts compared as "Convert(varchar(10),InDateTime,120) BETWEEN";
    // false: the taking time itself between two date-times.
    bool dayText = true;
    QString from;
    QString to;
};

struct ReportFilter {
    QVector<ReportCondition> conditions;
    QVector<ReportDateRange> dates;

    // The conditions as statement text, each beginning with " and", over the tickets
    // as alias a and their store (Locate) as alias L; every value quoted.
    QString sql() const;
};

// Reads fragment text; false with a message naming what was refused.
bool parseReportFilter(const QString &text, ReportFilter *out, QString *error);

// A day written "yyyy-MM-dd", as the filters and the slot report take it; invalid otherwise.
QDate reportDay(const QString &text);

// Minutes, rounded to hundredths, of a span given in seconds: the unit of every report.
double reportMinutes(qint64 seconds);

} // namespace database
