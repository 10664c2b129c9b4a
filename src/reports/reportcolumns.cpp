/*
 * Turns service lists and query results into grid columns, footers and chart series for the report
 * pages. The per-service builders take the distinct (letter, name) pairs and repeat a fixed set of
 * figure columns per service, naming each field as a prefix plus the letter. The fixed pages use
 * static tables. resultColumns() derives columns from any result set, sized by its content, and
 * footerTexts() fills each footer from the rows shown.
 */
#include "reportcolumns.h"

#include "reportfilters.h"

#include <QDateTime>

namespace reports {

QString serviceListStatement()
{
    // Grouping by both fields gives each (letter, name) pair once, sorted, so every per-service
    // builder sees the services in the same order.
    return QStringLiteral("Select servicetype,servicedescription From VPellow Group by servicetype,servicedescription  "
                          "order by servicetype,servicedescription");
}

QVector<ServiceEntry> serviceEntries(const foundation::RecordSet &services)
{
    QVector<ServiceEntry> out;
    for (int i = 0; i < services.rowCount(); ++i)
        out.push_back({services.value(i, 0).toString(), services.value(i, 1).toString()});
    return out;
}

Columns monitorColumns(const QVector<ServiceEntry> &services)
{
    // Three fixed columns, then five per service: two services give 13 columns.
    Columns c = {{QStringLiteral("LocateNM"), QStringLiteral("营业厅名称"), 100},
                 {QStringLiteral("WindowID"), QStringLiteral("窗口编号"), 100},
                 {QStringLiteral("WindowNum"), QStringLiteral("总数"), 100}};
    static const char *const figures[][2] = {
        {"All", "总数"}, {"Wait", "等候人数"}, {"OverWait", "等候超时"}, {"OK", "已办理"}, {"OverDO", "办理超时"}};
    // Each field is the prefix plus the letter, so letter A gives AllA, WaitA, OverWaitA, OKA and
    // OverDOA, each with a three-level stacked title under the service's name.
    for (const ServiceEntry &s : services)
        for (const auto &f : figures)
            c.push_back({QLatin1String(f[0]) + s.letter,
                         QStringLiteral("业务类型|") + s.name + QLatin1Char('|') + QString::fromUtf8(f[1]), 60});
    return c;
}

Columns betweenTimeColumns(const QVector<ServiceEntry> &services)
{
    // One slot column, then a count and an over-wait count per service, both summed in the footer.
    Columns c = {{QStringLiteral("TimeName"), QStringLiteral("时间段"), 100}};
    for (const ServiceEntry &s : services) {
        c.push_back({QStringLiteral("All") + s.letter, s.name + QStringLiteral("|数量"), 60, ReportColumn::Sum});
        c.push_back(
            {QStringLiteral("OverWait") + s.letter, s.name + QStringLiteral("|等候超时数量"), 60, ReportColumn::Sum});
    }
    return c;
}

Columns dayListColumns(const QVector<ServiceEntry> &services)
{
    Columns c = {{QStringLiteral("DayWeek"), QStringLiteral("日期"), 40},
                 {QStringLiteral("LocateNM"), QStringLiteral("营业厅名称"), 100}};
    // Fields are T plus the letter, with one summed column per service after the two fixed ones.
    for (const ServiceEntry &s : services)
        c.push_back({QStringLiteral("T") + s.letter, s.name + QStringLiteral("|数量"), 60, ReportColumn::Sum});
    return c;
}

Columns weekColumns()
{
    Columns c = {{QStringLiteral("LocateNM"), QStringLiteral("营业厅名称"), 100},
                 {QStringLiteral("ServiceType"), QStringLiteral("业务代码"), 60},
                 {QStringLiteral("SERVICEDESCRIPTION"), QStringLiteral("业务名称"), 80}};
    static const char *const days[][2] = {{"monday", "星期一"},   {"Tuesday", "星期二"}, {"Wednesday", "星期三"},
                                          {"Thursday", "星期四"}, {"Friday", "星期五"},  {"Saturday", "星期六"},
                                          {"Sunday", "星期日"}};
    // Three fixed columns plus three per weekday give 24; for Friday the fields are Fridayamount,
    // OverWaitFridayamount and OverDoFridayamount.
    for (const auto &d : days) {
        const QString day = QLatin1String(d[0]), name = QString::fromUtf8(d[1]);
        c.push_back({day + QStringLiteral("amount"), name + QStringLiteral("|总数"), 80, ReportColumn::Sum});
        c.push_back({QStringLiteral("OverWait") + day + QStringLiteral("amount"), name + QStringLiteral("|等候超时数"),
                     80, ReportColumn::Sum});
        c.push_back({QStringLiteral("OverDo") + day + QStringLiteral("amount"), name + QStringLiteral("|办理超时数"),
                     80, ReportColumn::Sum});
    }
    return c;
}

Columns avgTimeColumns()
{
    static const char *const columns[][2] = {
        {"THEID", "门店"},
        {"THEName", "名称"},
        {"NUM", "数量"},
        {"WAITMAX", "等候(分)|最大等候时间"},
        {"WAITMIN", "等候(分)|最小等候时间"},
        {"WAITAVG", "等候(分)|平均时间"},
        {"DOMAX", "办理(分)|最大办理时间"},
        {"DOMIN", "办理(分)|最小办理时间"},
        {"DOAVG", "办理(分)|平均办理时间"},
        {"DOSUM", "办理(分)|总时间"},
        {"OverWaitNum", "等候超时(分)|数量"},
        {"MaxOverWAITTIME", "等候超时(分)|最大时间"},
        {"AvgOverWAITTIME", "等候超时(分)|平均时间"},
        {"ZB", "等候超时(分)|数量占比(%)"},
        {"OverDoNum", "办理超时(分)|数量"},
        {"MaxOverDoTIME", "办理超时(分)|最大时间"},
        {"AvgOverDoTIME", "办理超时(分)|平均时间"},
        {"DOZB", "办理超时(分)|数量占比(%)"},
    };
    Columns c;
    for (const auto &s : columns) {
        ReportColumn col{QLatin1String(s[0]), QString::fromUtf8(s[1]), 80};
        // Every column is shown except the two maximum over-time columns, so 16 of the 18 are
        // visible.
        col.visible = col.field != QLatin1String("MaxOverWAITTIME") && col.field != QLatin1String("MaxOverDoTIME");
        c.push_back(col);
    }
    return c;
}

Columns queueListColumns()
{
    static const char *const columns[][2] = {
        {"REGIONNM", "所属区域"},
        {"LOCATENM", "名称"},
        {"ID", "编号"},
        {"SERVICETYPE", "业务类型"},
        {"SERVICEDESCRIPTION", "业务名称"},
        {"QUEUENUM", "排队号码"},
        {"WINDOWID", "办理窗口"},
        {"WORKERID", "员工"},
        {"LEVELS", "评比结果"},
        {"INDATETIME", "取号时间"},
        {"STARTDATETIME", "开始受理时间"},
        {"ENDDATETIME", "结束时间"},
        {"WAITTIME", "等待时间(分)"},
        {"WORKTIME", "受理时间(分)"},
        {"STATUS", "STATUS"},
        {"Mobile", "手机号码"},
    };
    Columns c;
    for (const auto &s : columns)
        c.push_back({QLatin1String(s[0]), QString::fromUtf8(s[1]), 80});
    // The indices follow the table above: 14 is STATUS, which is hidden, and 15 is Mobile;
    // reordering the table changes which columns these settings hit.
    c[14].visible = false;
    c[15].width = 74;
    return c;
}

Columns cleanupColumns()
{
    // Only the first column has a footer, and it counts the records.
    return {{QStringLiteral("ServiceType"), QStringLiteral("业务代码"), 80, ReportColumn::RecordCount},
            {QStringLiteral("servicedescription"), QStringLiteral("业务名称"), 120},
            {QStringLiteral("QueueNum"), QStringLiteral("号码"), 80},
            {QStringLiteral("InDateTime"), QStringLiteral("取号时间"), 160}};
}

int boundWidth(int width, int max)
{
    // The max test comes first. With max 300, a width of 350 gives 300, 30 gives 60 and 50 stays
    // 50. When max is below 60, a width under 40 still becomes 60.
    if (width > max)
        return max;
    return width < 40 ? 60 : width;
}

QString cellText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    // Date-times use one fixed year-first format to the second; doubles keep 12 significant
    // digits, so 1/3 shows as 0.333333333333 and 2.5 as 2.5.
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 12);
    return value.toString();
}

Columns resultColumns(const foundation::RecordSet &rows, int maxWidth)
{
    // A grid sizes a column to its title and values: about 7 pixels a Latin character,
    // 13 a Chinese one, and a margin.
    const auto pixels = [](const QString &s) {
        int w = 0;
        // Code points below U+2E80, where the CJK blocks begin, count 7 pixels and others 13. A
        // 7-letter Latin name gives 7 × 7 + 8 = 57, and four Chinese characters give 4 × 13 + 8 =
        // 60.
        for (const QChar c : s)
            w += c.unicode() < 0x2e80 ? 7 : 13;
        return w + 8;
    };
    Columns c;
    for (int f = 0; f < rows.fieldCount(); ++f) {
        const QString name = rows.fields().at(f).name;
        int w = pixels(name);
        // Only the first 200 rows are measured, which bounds the cost on large results.
        for (int r = 0; r < qMin(rows.rowCount(), 200); ++r)
            w = qMax(w, pixels(cellText(rows.value(r, f))));
        // The field name serves as the title too, and only field 0 gets the row-count footer.
        c.push_back({name, name, boundWidth(w, maxWidth), f == 0 ? ReportColumn::RowCount : ReportColumn::NoFooter});
    }
    return c;
}

QString footerCount(int rows) { return QStringLiteral("合计: %1行").arg(rows); }

QStringList footerTexts(const Columns &columns, const foundation::RecordSet &rows)
{
    QStringList out;
    for (const ReportColumn &c : columns) {
        if (c.footer == ReportColumn::RowCount) {
            out << footerCount(rows.rowCount());
        } else if (c.footer == ReportColumn::RecordCount) {
            out << QStringLiteral("记录数：%1").arg(rows.rowCount());
        } else if (c.footer == ReportColumn::Sum) {
            const int f = rows.fieldIndex(c.field);
            double sum = 0;
            // A summed field absent from the rows gives index -1, which skips the loop and shows
            // 0.
            for (int r = 0; f >= 0 && r < rows.rowCount(); ++r)
                sum += rows.value(r, f).toDouble();
            out << QString::number(sum, 'g', 12);
        } else {
            out << QString();
        }
    }
    return out;
}

bool isSubtotalRow(const foundation::RecordSet &rows, int row)
{
    const QString subtotal = QStringLiteral("小计");
    // The row is marked when any of the three ID columns contains the subtotal marker, or when
    // RegionID contains the total marker.
    return rows.text(row, QStringLiteral("ID")).contains(subtotal)
           || rows.text(row, QStringLiteral("ServiceTypeID")).contains(subtotal)
           || rows.text(row, QStringLiteral("LocateID")).contains(subtotal)
           || rows.text(row, QStringLiteral("RegionID")).contains(QStringLiteral("总计"));
}

ChartShape chartShape(const QString &boxText)
{
    switch (itemIndex(boxText, chartShapes())) {
    case 1:
        return ChartShape::FastLine;
    case 2:
        return ChartShape::Bar;
    default:
        return ChartShape::Line;
    }
}

QVector<SeriesSpec> betweenTimeSeries(const QVector<ServiceEntry> &services)
{
    QVector<SeriesSpec> out;
    for (const ServiceEntry &s : services) {
        // These fields and titles pair with betweenTimeColumns(), two series per service.
        out.push_back({QStringLiteral("All") + s.letter, s.name + QStringLiteral("数量")});
        out.push_back({QStringLiteral("OverWait") + s.letter, s.name + QStringLiteral("等候超时数量")});
    }
    return out;
}

QVector<SeriesSpec> dayListSeries(const QVector<ServiceEntry> &services)
{
    QVector<SeriesSpec> out;
    for (const ServiceEntry &s : services)
        out.push_back({QStringLiteral("T") + s.letter, s.name});
    return out;
}

QPair<double, double> scrollAxis(double min, double max, double percent)
{
    // The span stays the same: min 0, max 100 and 10 per cent give 10 to 110; a negative percent
    // shifts left.
    const double shift = (max - min) * percent / 100.0;
    return {min + shift, max + shift};
}

} // namespace reports
