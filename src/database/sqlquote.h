#pragma once

#include <QString>

namespace database {

// The one place where a value becomes SQL text. Every value any program or routine
// embeds in a statement passes through here, so a name such as O'Brien is stored as
// typed and never ends a literal early. A where-fragment that travels as one routine
// argument is quoted twice: its values first, then the whole fragment.
inline QString sqlQuote(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : value) {
        out += c;
        if (c == QLatin1Char('\''))
            out += QLatin1Char('\'');
    }
    out += QLatin1Char('\'');
    return out;
}

// Text that is already SQL, built by code (a column list, an in-list, a where-fragment
// made with sqlText): sqlText puts it in as it stands. A value is never one.
struct SqlFragment {
    QString text;
};

namespace detail {
inline QString sqlArg(const QString &value) { return sqlQuote(value); }
inline const QString &sqlArg(const SqlFragment &fragment) { return fragment.text; }
} // namespace detail

// Statement text from a pattern: each %1, %2 … receives its value quoted by sqlQuote,
// so a value can never reach the text unquoted, and a value holding "%2" is not read
// as a placeholder (arg() does not scan what it put in). The pattern keeps the statement's exact
// spelling: sqlText(QStringLiteral("Select * From Pub_User Where UserCode=%1"), code).
template <typename... Values>
QString sqlText(const QString &pattern, const Values &...values)
{
    if constexpr (sizeof...(Values) == 0)
        return pattern;
    else
        return pattern.arg(detail::sqlArg(values)...);
}

// The same for a name (a database, a table) that must keep its spelling: "Name".
inline QString sqlQuoteName(const QString &name)
{
    QString out = name;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace database
