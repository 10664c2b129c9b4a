/*
 * Renders a SqlStatement by walking its pattern the way QString::arg reads placeholders and
 * handing each valid place to a callback. text() inserts each value quoted, or a fragment as it
 * stands. probeText() inserts quoted sentinels in place of the values. quotedPlaces() only counts
 * the places.
 */
#include "sqlstatement.h"

namespace database {
namespace {

// Walks the pattern as QString::arg reads it: "%" and one or two digits name a value.
template <typename Place>
QString substitute(const QString &pattern, int count, Place place)
{
    QString out;
    out.reserve(pattern.size() + 16 * count);
    const int n = int(pattern.size());
    int from = 0;
    for (int i = 0; i < n; ++i) {
        if (pattern.at(i) != QLatin1Char('%') || i + 1 >= n || !pattern.at(i + 1).isDigit())
            continue;
        int number = pattern.at(i + 1).digitValue();
        int end = i + 2;
        // A second digit is taken greedily: with twelve values, "%12" names the value at index 11.
        if (end < n && pattern.at(end).isDigit()) {
            number = number * 10 + pattern.at(end).digitValue();
            ++end;
        }
        // With two values, "%0" or "%9" is left as written.
        if (number < 1 || number > count)
            continue;
        out += QStringView(pattern).mid(from, i - from);
        place(out, number - 1);
        from = end;
        // The loop's ++i resumes right after the digits just consumed.
        i = end - 1;
    }
    out += QStringView(pattern).mid(from);
    return out;
}

} // namespace

// For i = 3, this is character 1, then "3", then character 1.
QString SqlStatement::sentinel(int i) { return QChar(1) + QString::number(i) + QChar(1); }

QString SqlStatement::text() const
{
    return substitute(pattern, int(values.size()), [this](QString &out, int i) {
        const Value &v = values.at(i);
        out += v.fragment ? v.text : sqlQuote(v.text);
    });
}

QString SqlStatement::probeText() const
{
    return substitute(pattern, int(values.size()), [this](QString &out, int i) {
        const Value &v = values.at(i);
        out += v.fragment ? v.text : sqlQuote(sentinel(i));
    });
}

int SqlStatement::quotedPlaces() const
{
    int places = 0;
    // The callback only counts, so the text substitute returns is discarded.
    substitute(pattern, int(values.size()), [this, &places](QString &, int i) {
        if (!values.at(i).fragment)
            ++places;
    });
    return places;
}

} // namespace database
