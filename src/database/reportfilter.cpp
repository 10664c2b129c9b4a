/*
 * Turns a report page's filter text into a list of recognised conditions and then writes SQL from
 * those conditions, so the text itself never reaches a statement. parseReportFilter tokenizes the
 * text and lets FilterReader walk the tokens by the grammar below. The reader appends date ranges
 * and column conditions to a ReportFilter as it reads them. Afterwards parseReportFilter checks
 * that exact date-time ranges hold real date-times. ReportFilter::sql then writes each stored
 * value back through sqlText under fixed column names and aliases.
 */
#include "reportroutines.h"

#include "sqlquote.h"
#include "sqltoken.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace database {

// ---------------------------------------------------------------------------------
// The filter grammar: a sequence of " and <condition>" or " and (<condition>)" with
//   Convert(varchar(10), [alias.]InDateTime, 120) BETWEEN 'day' AND 'day'
//   [alias.]InDateTime BETWEEN 'date-time' AND 'date-time'
//   [alias.]<column> = 'value'        column: WindowID UserCode ServiceTypeID LocateID
//                                             RegionID QueueNum Status Levels
//   [alias.]LocateID in (select LocateID from Locate where LocateNM = 'name')
// where alias is a, Q or L; names and keywords in any case; blanks anywhere, comments
// nowhere.
namespace {

// Recursive-descent reader over the filter's tokens. m_i is the cursor into m_t, and each matcher
// moves it only when it succeeds. Each condition is appended to *m_out as soon as it is read, so a
// refused filter can leave earlier conditions there.
class FilterReader {
public:
    // Blank tokens are dropped so the grammar can ignore spacing. A blank whose first character is
    // not whitespace is a comment; it is only noted here and is refused by read().
    FilterReader(const QString &text, const QVector<Token> &tokens, ReportFilter *out) : m_out(out)
    {
        for (const Token &t : tokens) {
            if (t.kind != Token::Space)
                m_t << t;
            else if (!text.at(t.pos).isSpace()) // the tokenizer keeps a comment as a blank
                m_comment = true;
        }
    }

    // Succeeds only when the conditions use up every token, so an empty or all-blank text gives
    // true with no conditions. Each failure writes one message into *error.
    bool read(QString *error)
    {
        if (m_comment)
            return refuse(error, QStringLiteral("a comment"));
        while (m_i < m_t.size()) {
            if (!word("and"))
                return refuse(error, QStringLiteral("'%1' where \"and\" must begin a condition").arg(here()));
            // The parenthesis is optional, but an opened one must be closed right after its single
            // condition; nested parentheses fail the condition.
            const bool paren = symbol('(');
            if (!condition())
                return refuse(error, QStringLiteral("the condition at '%1'").arg(here()));
            if (paren && !symbol(')'))
                return refuse(error, QStringLiteral("'%1' where ')' must close the condition").arg(here()));
        }
        return true;
    }

private:
    // Always gives false, so that callers can write "return refuse(...)".
    bool refuse(QString *error, const QString &what) const
    {
        *error = QStringLiteral("The report filter is refused: %1. A filter holds only the conditions the report "
                                "pages build (dates, region, store, service, window, clerk, number, status, "
                                "evaluation), each with a quoted value.")
                     .arg(what);
        return false;
    }
    // The token at the cursor, used only to point at the spot in error messages.
    QString here() const { return m_i < m_t.size() ? m_t.at(m_i).text : QStringLiteral("end of text"); }
    bool word(const char *w)
    {
        if (m_i < m_t.size() && m_t.at(m_i).isWord(w)) {
            ++m_i;
            return true;
        }
        return false;
    }
    bool symbol(char c)
    {
        if (m_i < m_t.size() && m_t.at(m_i).isSymbol(c)) {
            ++m_i;
            return true;
        }
        return false;
    }
    bool number(const char *n)
    {
        if (m_i < m_t.size() && m_t.at(m_i).kind == Token::Number && m_t.at(m_i).text == QLatin1String(n)) {
            ++m_i;
            return true;
        }
        return false;
    }
    bool string(QString *value)
    {
        if (m_i < m_t.size() && m_t.at(m_i).kind == Token::String) {
            *value = m_t.at(m_i++).text;
            return true;
        }
        return false;
    }
    // [alias.]name; gives the name in lower case.
    bool column(QString *name)
    {
        // An alias is taken only when a word and a '.' are followed by at least one more token. It
        // must then be a, q or l in any case; any other alias fails the column instead of being
        // read as the name.
        if (m_i + 2 < m_t.size() && m_t.at(m_i).kind == Token::Word && m_t.at(m_i + 1).isSymbol('.')) {
            const Token &alias = m_t.at(m_i);
            if (!alias.isWord("a") && !alias.isWord("q") && !alias.isWord("l"))
                return false;
            m_i += 2;
        }
        // Lower-cased so that the comparisons and the field table below match names written in any
        // case.
        if (m_i >= m_t.size() || m_t.at(m_i).kind != Token::Word)
            return false;
        *name = m_t.at(m_i++).text.toLower();
        return true;
    }
    bool between(bool dayText)
    {
        ReportDateRange range;
        range.dayText = dayText;
        // Both bounds must be quoted strings, but their content is not checked here.
        // parseReportFilter checks date-time ranges afterwards, and ReportFilter::sql falls back
        // on text comparison for day ranges it cannot read.
        if (!word("between") || !string(&range.from) || !word("and") || !string(&range.to))
            return false;
        m_out->dates << range;
        return true;
    }
    bool dayCondition()
    {
        QString name;
        // Matches the tokens after "convert", as in "(varchar(10), a.InDateTime, 120) between 'x'
        // and 'y'". Any other length, column or style number fails the condition.
        return symbol('(') && word("varchar") && symbol('(') && number("10") && symbol(')') && symbol(',')
               && column(&name) && name == QLatin1String("indatetime") && symbol(',') && number("120") && symbol(')')
               && between(true);
    }
    // Accepts only this exact subquery after "LocateID in". The name is kept as a StoreName
    // condition, which sql() writes as a plain comparison on L.LocateNM.
    bool storeByName()
    {
        ReportCondition c;
        c.field = ReportCondition::StoreName;
        QString name;
        if (!(symbol('(') && word("select") && word("locateid") && word("from") && word("locate") && word("where")
              && column(&name) && name == QLatin1String("locatenm") && symbol('=') && string(&c.value) && symbol(')')))
            return false;
        m_out->conditions << c;
        return true;
    }
    bool condition()
    {
        // The order of tests matters: "convert" first, then InDateTime, then LocateID followed by
        // "in". A LocateID followed by '=' falls through to the table as a Store condition.
        if (word("convert"))
            return dayCondition();
        QString name;
        if (!column(&name))
            return false;
        if (name == QLatin1String("indatetime"))
            return between(false);
        if (name == QLatin1String("locateid") && word("in"))
            return storeByName();
        static const QHash<QString, ReportCondition::Field> fields = {
            {QStringLiteral("windowid"), ReportCondition::Window},
            {QStringLiteral("usercode"), ReportCondition::User},
            {QStringLiteral("servicetypeid"), ReportCondition::Service},
            {QStringLiteral("locateid"), ReportCondition::Store},
            {QStringLiteral("regionid"), ReportCondition::Region},
            {QStringLiteral("queuenum"), ReportCondition::Number},
            {QStringLiteral("status"), ReportCondition::Status},
            {QStringLiteral("levels"), ReportCondition::Levels},
        };
        const auto f = fields.constFind(name);
        ReportCondition c;
        // A name outside the table, an operator other than '=' or an unquoted value fails the
        // condition.
        if (f == fields.constEnd() || !symbol('=') || !string(&c.value))
            return false;
        c.field = f.value();
        m_out->conditions << c;
        return true;
    }

    QVector<Token> m_t;
    int m_i = 0;
    bool m_comment = false;
    ReportFilter *m_out;
};

// Tries the four formats in turn and gives an invalid QDateTime when none fits. The date-only
// format gives midnight of that day.
QDateTime dateTimeOf(const QString &text)
{
    const QString t = text.trimmed();
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    return {};
}

} // namespace

// The pattern demands four, two and two digits before parsing. A day written any other way never
// parses, and an impossible day still gives an invalid QDate.
QDate reportDay(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return re.match(text).hasMatch() ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
}

// Clears *out first. On false, *error holds the reason and *out may keep what was read before the
// refusal.
bool parseReportFilter(const QString &text, ReportFilter *out, QString *error)
{
    *out = ReportFilter();
    const TokenList tokens = tokenize(text);
    if (!tokens.error.isEmpty()) {
        *error = QStringLiteral("The report filter is refused: %1.").arg(tokens.error);
        return false;
    }
    if (!FilterReader(text, tokens.tokens, out).read(error))
        return false;
    // Only exact date-time ranges are checked here; a day range passes even when its texts are not
    // days.
    for (const ReportDateRange &d : qAsConst(out->dates)) {
        if (!d.dayText && (!dateTimeOf(d.from).isValid() || !dateTimeOf(d.to).isValid())) {
            *error =
                QStringLiteral("The report filter is refused: '%1' and '%2' must be date-times (yyyy-mm-dd hh:mm:ss).")
                    .arg(d.from, d.to);
            return false;
        }
    }
    return true;
}

// Gives either nothing or items that each begin with " and ", so the result can follow an existing
// Where clause.
QString ReportFilter::sql() const
{
    QString s;
    for (const ReportDateRange &d : dates) {
        const QDate from = reportDay(d.from), to = reportDay(d.to);
        if (!d.dayText) {
            // The upper bound gets .999 so that its whole last second counts: a bound of 10:00:00
            // covers tickets up to 10:00:00.999.
            s += sqlText(QStringLiteral(" and a.InDateTime between %1 and %2"),
                         dateTimeOf(d.from).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         dateTimeOf(d.to).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.999")));
        } else if (from.isValid() && to.isValid()) {
            // The same days as the day texts compared, but a range the date index serves.
            s += sqlText(QStringLiteral(" and a.InDateTime>=%1 and a.InDateTime<%2"),
                         from.toString(QStringLiteral("yyyy-MM-dd")),
                         to.addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
        } else {
            // Day texts that do not read as days keep the filter's own comparison of formatted
            // text, with the values quoted again.
            s += sqlText(QStringLiteral(" and Convert(varchar(10),a.InDateTime,120) BETWEEN %1 AND %2"), d.from, d.to);
        }
    }
    for (const ReportCondition &c : conditions) {
        // Indexed by c.field, so this list must stay in the order of ReportCondition::Field's
        // values. Whatever alias the filter used is replaced by a. or L.
        static const char *const columns[] = {"a.WindowID", "a.UserCode", "a.ServiceTypeID", "a.LocateID", "L.RegionID",
                                              "L.LocateNM", "a.QueueNum", "a.Status",        "a.Levels"};
        s += sqlText(QStringLiteral(" and %1=%2").arg(QLatin1String(columns[c.field])), c.value);
    }
    return s;
}

} // namespace database
