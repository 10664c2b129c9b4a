/*
 * Implements SQL Server's scalar CONVERT, DATEDIFF, DATEADD and DATEPART over QVariant values,
 * with date-times held as the fixed 23-character text "yyyy-MM-dd HH:mm:ss.zzz". parseDateTime
 * turns a QDateTime, a QDate or text into a QDateTime, and formatDateTime writes it back. Each
 * date function parses its date arguments first and reports one that does not parse through
 * FunctionResult.error. A null date or amount argument gives an empty result: a null value and no
 * error. Part names pass through normalPart, so an abbreviation and its full name take the same
 * branch.
 */
#include "sqlfunctions.h"

#include <QRegularExpression>

namespace database {

QString formatDateTime(const QDateTime &dt)
{
    // An invalid date-time gives an empty string.
    if (!dt.isValid())
        return {};
    // Written by hand: every date-time of every packet passes here, and the format
    // parser of QDateTime::toString costs several times more.
    const QDate d = dt.date();
    const QTime t = dt.time();
    const int year = d.year();
    // The digit writer below keeps only four year digits and cannot write a minus sign, so years
    // outside 0..9999 take the slower general formatter.
    if (year < 0 || year > 9999)
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    char buf[24];
    // Writes the low `width` decimal digits of value at buf[at], zero-padded and right-aligned:
    // put(5, 3, 2) writes "03". Higher digits are dropped.
    auto put = [&buf](int at, int value, int width) {
        for (int k = width - 1; k >= 0; --k) {
            buf[at + k] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    buf[4] = '-';
    put(5, d.month(), 2);
    buf[7] = '-';
    put(8, d.day(), 2);
    buf[10] = ' ';
    put(11, t.hour(), 2);
    buf[13] = ':';
    put(14, t.minute(), 2);
    buf[16] = ':';
    put(17, t.second(), 2);
    buf[19] = '.';
    put(20, t.msec(), 3);
    // The 23 characters are copied by length, so buf needs no terminating zero.
    return QString::fromLatin1(buf, 23);
}

// ok must not be null; it is set false first and becomes true only when a valid date-time is
// returned.
QDateTime parseDateTime(const QVariant &value, bool *ok)
{
    *ok = false;
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime) {
        *ok = value.toDateTime().isValid();
        return value.toDateTime();
    }
    if (value.typeId() == QMetaType::QDate) {
        *ok = value.toDate().isValid();
        // A date alone becomes midnight of that day.
        return value.toDate().startOfDay();
    }
    const QString s = value.toString().trimmed();
    // Fast path for the form the engines store ("yyyy-MM-dd HH:mm:ss.zzz"): the
    // over-wait rule evaluates DATEDIFF on every waiting ticket.
    if (s.size() == 23 && s.at(4) == QLatin1Char('-') && s.at(7) == QLatin1Char('-') && s.at(10) == QLatin1Char(' ')
        && s.at(13) == QLatin1Char(':') && s.at(16) == QLatin1Char(':') && s.at(19) == QLatin1Char('.')) {
        // Returns -1 on any non-digit, which makes the QDate or QTime below invalid, so the text
        // falls through to the general parse.
        auto num = [&s](int from, int len) {
            int v = 0;
            for (int k = from; k < from + len; ++k) {
                const int d = s.at(k).unicode() - '0';
                if (d < 0 || d > 9)
                    return -1;
                v = v * 10 + d;
            }
            return v;
        };
        const QDate date(num(0, 4), num(5, 2), num(8, 2));
        const QTime time(num(11, 2), num(14, 2), num(17, 2), num(20, 3));
        // A well-shaped but impossible value, such as month 13, goes on to the general parse,
        // which checks it again and refuses it.
        if (date.isValid() && time.isValid()) {
            *ok = true;
            return QDateTime(date, time);
        }
    }
    // Accepts an optional date, either y-m-d with '-', '/' or '.' separators or compact yyyyMMdd,
    // then an optional time H:mm[:ss[.fff]] after an optional space or 'T'. The fraction may
    // follow ':' and has at most three digits. Because every part is optional the pattern also
    // matches empty text, hence the isEmpty check.
    static const QRegularExpression re(QStringLiteral(
        R"(^(?:(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})|(\d{4})(\d{2})(\d{2}))?(?:[ T]?(\d{1,2}):(\d{2})(?::(\d{2})(?:[.:](\d{1,3}))?)?)?$)"));
    const auto m = re.match(s);
    if (!m.hasMatch() || s.isEmpty())
        return {};
    // A time with no date falls on 1900-01-01.
    int y = 1900, mo = 1, d = 1;
    if (m.capturedLength(1)) {
        y = m.captured(1).toInt();
        mo = m.captured(2).toInt();
        d = m.captured(3).toInt();
    } else if (m.capturedLength(4)) {
        y = m.captured(4).toInt();
        mo = m.captured(5).toInt();
        d = m.captured(6).toInt();
    } else if (!m.capturedLength(7)) {
        return {};
    }
    int h = 0, mi = 0, sec = 0, ms = 0;
    if (m.capturedLength(7)) {
        h = m.captured(7).toInt();
        mi = m.captured(8).toInt();
        sec = m.captured(9).toInt();
        // The fraction is padded on the right, so ".5" is 500 ms and ".05" is 50 ms.
        QString frac = m.captured(10);
        if (!frac.isEmpty())
            ms = frac.leftJustified(3, QLatin1Char('0')).toInt();
    }
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec, ms);
    if (!date.isValid() || !time.isValid())
        return {};
    *ok = true;
    return QDateTime(date, time);
}

namespace {

// Maps a CONVERT style code to its text form; 21, 121 and any code not listed give the full form
// of formatDateTime.
QString dateStyle(const QDateTime &dt, int style)
{
    switch (style) {
    case 8:
    case 108:
        return dt.toString(QStringLiteral("HH:mm:ss"));
    case 112:
        return dt.toString(QStringLiteral("yyyyMMdd"));
    case 23:
        return dt.toString(QStringLiteral("yyyy-MM-dd"));
    case 111:
        return dt.toString(QStringLiteral("yyyy/MM/dd"));
    case 102:
        return dt.toString(QStringLiteral("yyyy.MM.dd"));
    case 114:
        return dt.toString(QStringLiteral("HH:mm:ss:zzz"));
    case 20:
    case 120:
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case 21:
    case 121:
    default:
        return formatDateTime(dt);
    }
}

// Lists exactly the codes with a case in dateStyle; tsqlConvert parses a string argument as a date
// only for these.
bool isDateStyle(int style)
{
    switch (style) {
    case 8:
    case 20:
    case 21:
    case 23:
    case 102:
    case 108:
    case 111:
    case 112:
    case 114:
    case 120:
    case 121:
        return true;
    default:
        return false;
    }
}

// Turns an abbreviation ("mm", "m") into its full name. A name that is already full, or one not
// known at all, comes back trimmed and lower-cased, and the caller then reports an unknown part.
QString normalPart(const QString &part)
{
    // T-SQL's abbreviations of the date parts (one or two), each with its full name.
    static const struct {
        const char *full, *abbreviation, *other;
    } kParts[] = {
        {"year", "yy", "yyyy"}, {"quarter", "qq", "q"}, {"month", "mm", "m"},           {"dayofyear", "dy", "y"},
        {"day", "dd", "d"},     {"week", "wk", "ww"},   {"weekday", "dw", "w"},         {"hour", "hh", nullptr},
        {"minute", "mi", "n"},  {"second", "ss", "s"},  {"millisecond", "ms", nullptr},
    };
    const QString p = part.trimmed().toLower();
    for (const auto &k : kParts)
        if (p == QLatin1String(k.abbreviation) || (k.other && p == QLatin1String(k.other)))
            return QString::fromLatin1(k.full);
    return p;
}

QString badDate(const QVariant &v)
{
    return QStringLiteral("Conversion failed when converting date and/or time from character string '%1'.")
        .arg(v.toString());
}

} // namespace

// Any name ending in "char" (char, varchar, nchar, nvarchar) is text.
ConvertKind convertKind(const QString &baseType)
{
    const QString type = baseType.trimmed().toLower();
    if (type.endsWith(QLatin1String("char")) || type == QLatin1String("text") || type == QLatin1String("ntext"))
        return ConvertKind::Text;
    if (type == QLatin1String("int") || type == QLatin1String("bigint") || type == QLatin1String("smallint")
        || type == QLatin1String("tinyint") || type == QLatin1String("bit"))
        return ConvertKind::Integer;
    if (type == QLatin1String("float") || type == QLatin1String("real") || type == QLatin1String("decimal")
        || type == QLatin1String("numeric") || type == QLatin1String("money"))
        return ConvertKind::Number;
    if (type == QLatin1String("datetime") || type == QLatin1String("smalldatetime"))
        return ConvertKind::DateTime;
    if (type == QLatin1String("date"))
        return ConvertKind::Date;
    return ConvertKind::Unknown;
}

FunctionResult tsqlConvert(const QString &typeText, const QVariant &value, int style)
{
    FunctionResult r;
    if (value.isNull())
        return r;
    // Takes the type name and an optional length or "max"; a second number, the scale of
    // "decimal(10,2)", is matched but ignored.
    static const QRegularExpression typeRe(
        QStringLiteral(R"(^\s*(\w+)\s*(?:\(\s*(\d+|max)\s*(?:,\s*\d+\s*)?\))?\s*$)"));
    // Lower-cased first, so "VARCHAR(MAX)" matches the lower-case "max".
    const auto m = typeRe.match(typeText.toLower());
    if (!m.hasMatch()) {
        r.error = QStringLiteral("Type %1 is not a defined system type.").arg(typeText);
        return r;
    }
    const QString type = m.captured(1);
    const QString len = m.captured(2);
    const ConvertKind kind = convertKind(type);
    if (kind == ConvertKind::Text) {
        QString text;
        bool isDate = false;
        QDateTime dt;
        // Date values, and strings under a date style, are parsed. A string that fails to parse
        // keeps its own text.
        if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate
            || (isDateStyle(style) && value.typeId() == QMetaType::QString)) {
            dt = parseDateTime(value, &isDate);
        }
        text = isDate ? dateStyle(dt, style) : value.toString();
        // Example: CONVERT(varchar(4), 12345) gives "1234". With no length, the limit is 30
        // characters.
        int n = 30; // SQL Server's length when a character type has none
        if (len == QLatin1String("max") || type.contains(QLatin1String("text")))
            n = -1;
        else if (!len.isEmpty())
            n = len.toInt();
        if (n >= 0 && text.size() > n)
            text.truncate(n);
        r.value = text;
        return r;
    }
    if (kind == ConvertKind::Integer) {
        bool ok = false;
        // Integer text converts directly. A non-string number such as the double 3.7 is cut toward
        // zero to 3, but the string "3.7" is an error.
        const qlonglong v = value.toString().trimmed().toLongLong(&ok);
        if (!ok) {
            const double d = value.toString().trimmed().toDouble(&ok);
            if (ok && value.typeId() != QMetaType::QString) {
                r.value = static_cast<qlonglong>(d);
                return r;
            }
            r.error = QStringLiteral("Conversion failed when converting the varchar value '%1' to data type int.")
                          .arg(value.toString());
            return r;
        }
        r.value = v;
        return r;
    }
    if (kind == ConvertKind::Number) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (!ok) {
            r.error = QStringLiteral("Error converting data type varchar to %1.").arg(type);
            return r;
        }
        r.value = d;
        return r;
    }
    if (kind == ConvertKind::DateTime || kind == ConvertKind::Date) {
        bool ok = false;
        const QDateTime dt = parseDateTime(value, &ok);
        if (!ok) {
            r.error = badDate(value);
            return r;
        }
        // Both date kinds return text, not a QDateTime: a date alone as "yyyy-MM-dd", a date-time
        // in the full form.
        r.value = kind == ConvertKind::Date ? dt.toString(QStringLiteral("yyyy-MM-dd")) : formatDateTime(dt);
        return r;
    }
    // Reached for ConvertKind::Unknown, a name the pattern accepted but convertKind does not know.
    r.error = QStringLiteral("Type %1 is not a defined system type.").arg(typeText);
    return r;
}

FunctionResult tsqlDateDiff(const QString &partText, const QVariant &a, const QVariant &b)
{
    FunctionResult r;
    if (a.isNull() || b.isNull())
        return r;
    bool okA = false, okB = false;
    const QDateTime x = parseDateTime(a, &okA);
    const QDateTime y = parseDateTime(b, &okB);
    if (!okA || !okB) {
        // Names the first argument that failed to parse: a when a failed, otherwise b.
        r.error = badDate(okA ? b : a);
        return r;
    }
    const QString part = normalPart(partText);
    // Boundaries crossed: both ends are cut down to the part first, so 10:59:59 to
    // 11:00:00 counts one minute although only a second passed.
    auto floorTo = [](const QDateTime &dt, int unitSecs) {
        // Seconds are shifted by the offset from UTC so boundaries fall on local wall-clock time.
        // Division floors for negative values: s = -1 with a 60-second unit gives (-1 - 60 + 1) /
        // 60 = -1, not 0.
        const qint64 s = dt.toSecsSinceEpoch() + dt.offsetFromUtc();
        return s >= 0 ? s / unitSecs : (s - unitSecs + 1) / unitSecs;
    };
    // Year, quarter and month look only at the calendar fields, and "day" and "dayofyear" both
    // count days. Weeks start on Sunday, because dayOfWeek() % 7 maps Sunday to 0: Saturday to the
    // next Sunday is (1 + 6 - 0) / 7 = 1. "weekday" has no branch here and ends in the error.
    qint64 v = 0;
    if (part == QLatin1String("year"))
        v = y.date().year() - x.date().year();
    else if (part == QLatin1String("quarter"))
        v = (y.date().year() * 4 + (y.date().month() - 1) / 3) - (x.date().year() * 4 + (x.date().month() - 1) / 3);
    else if (part == QLatin1String("month"))
        v = (y.date().year() * 12 + y.date().month()) - (x.date().year() * 12 + x.date().month());
    else if (part == QLatin1String("day") || part == QLatin1String("dayofyear"))
        v = x.date().daysTo(y.date());
    else if (part == QLatin1String("week"))
        v = (x.date().daysTo(y.date()) + (x.date().dayOfWeek() % 7) - (y.date().dayOfWeek() % 7)) / 7;
    else if (part == QLatin1String("hour"))
        v = floorTo(y, 3600) - floorTo(x, 3600);
    else if (part == QLatin1String("minute"))
        v = floorTo(y, 60) - floorTo(x, 60);
    else if (part == QLatin1String("second"))
        v = floorTo(y, 1) - floorTo(x, 1);
    else if (part == QLatin1String("millisecond"))
        v = x.msecsTo(y);
    else {
        // The message quotes the part as the caller wrote it, not the normalised name.
        r.error = QStringLiteral("'%1' is not a recognized datediff option.").arg(partText);
        return r;
    }
    r.value = v;
    return r;
}

// Adds amount units of the part and always returns the full text form. Years, quarters and months
// go through int, and "weekday" and "dayofyear" add days.
FunctionResult tsqlDateAdd(const QString &partText, const QVariant &amount, const QVariant &date)
{
    FunctionResult r;
    if (date.isNull() || amount.isNull())
        return r;
    bool ok = false;
    const QDateTime dt = parseDateTime(date, &ok);
    if (!ok) {
        r.error = badDate(date);
        return r;
    }
    // The amount is read as a whole number.
    const qint64 n = amount.toLongLong();
    const QString part = normalPart(partText);
    QDateTime out;
    if (part == QLatin1String("year"))
        out = dt.addYears(int(n));
    else if (part == QLatin1String("quarter"))
        out = dt.addMonths(int(n * 3));
    else if (part == QLatin1String("month"))
        out = dt.addMonths(int(n));
    else if (part == QLatin1String("day") || part == QLatin1String("dayofyear") || part == QLatin1String("weekday"))
        out = dt.addDays(n);
    else if (part == QLatin1String("week"))
        out = dt.addDays(n * 7);
    else if (part == QLatin1String("hour"))
        out = dt.addSecs(n * 3600);
    else if (part == QLatin1String("minute"))
        out = dt.addSecs(n * 60);
    else if (part == QLatin1String("second"))
        out = dt.addSecs(n);
    else if (part == QLatin1String("millisecond"))
        out = dt.addMSecs(n);
    else {
        r.error = QStringLiteral("'%1' is not a recognized dateadd option.").arg(partText);
        return r;
    }
    r.value = formatDateTime(out);
    return r;
}

// Returns one field of the date as an integer. "week" is QDate's ISO 8601 week number, and weekday
// runs from Sunday = 1 to Saturday = 7.
FunctionResult tsqlDatePart(const QString &partText, const QVariant &date)
{
    FunctionResult r;
    if (date.isNull())
        return r;
    bool ok = false;
    const QDateTime dt = parseDateTime(date, &ok);
    if (!ok) {
        r.error = badDate(date);
        return r;
    }
    const QString part = normalPart(partText);
    if (part == QLatin1String("year"))
        r.value = dt.date().year();
    else if (part == QLatin1String("quarter"))
        r.value = (dt.date().month() - 1) / 3 + 1;
    else if (part == QLatin1String("month"))
        r.value = dt.date().month();
    else if (part == QLatin1String("dayofyear"))
        r.value = dt.date().dayOfYear();
    else if (part == QLatin1String("day"))
        r.value = dt.date().day();
    else if (part == QLatin1String("week"))
        r.value = dt.date().weekNumber();
    else if (part == QLatin1String("weekday"))
        r.value = dt.date().dayOfWeek() % 7 + 1; // Sunday = 1
    else if (part == QLatin1String("hour"))
        r.value = dt.time().hour();
    else if (part == QLatin1String("minute"))
        r.value = dt.time().minute();
    else if (part == QLatin1String("second"))
        r.value = dt.time().second();
    else if (part == QLatin1String("millisecond"))
        r.value = dt.time().msec();
    else
        r.error = QStringLiteral("'%1' is not a recognized datepart option.").arg(partText);
    // An unknown part leaves the value null alongside the error.
    return r;
}

} // namespace database
