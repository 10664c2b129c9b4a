#pragma once

#include <QString>

namespace database {

// The one place where a value becomes SQL text. Every value any program or routine
// embeds in a statement passes through here, so a name such as O'Brien is stored as
// typed and never ends a literal early.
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

// A where-fragment travels as one quoted argument of a routine: its own literals are
// quoted first (sqlQuote), then the whole fragment is quoted again.
inline QString sqlQuoteFragment(const QString &fragment) { return sqlQuote(fragment); }

} // namespace database
