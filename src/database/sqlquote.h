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

// The same for a name (a database, a table) that must keep its spelling: "Name".
inline QString sqlQuoteName(const QString &name)
{
    QString out = name;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace database
