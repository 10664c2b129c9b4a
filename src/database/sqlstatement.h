#pragma once

#include "sqlquote.h"

#include <QVarLengthArray>

namespace database {

// A statement as a routine builds it: its pattern, and the values for %1, %2 … kept
// apart. text() is what sqlText makes of the same pattern and values. A connection that
// has seen the pattern once finds its translation by the pattern alone and binds the
// values, so a statement that names another store or window each time (at a thousand
// stores, nearly every one) is not read again token by token.
struct SqlStatement {
    struct Value {
        QString text;
        bool fragment = false; // code-built SQL put in as it stands, never a value
    };
    QString pattern;
    QVarLengthArray<Value, 8> values;

    QString text() const;
    // The text with the values replaced by sentinel, for reading the pattern once: each
    // value i becomes the literal sentinel(i), a fragment stands as it is.
    QString probeText() const;
    static QString sentinel(int i);
    // How many places of the pattern take a quoted value (a value used twice counts twice).
    int quotedPlaces() const;
};

namespace detail {
inline SqlStatement::Value statementValue(const QString &value) { return {value, false}; }
inline SqlStatement::Value statementValue(const SqlFragment &fragment) { return {fragment.text, true}; }
} // namespace detail

// sqlText's pattern and values, kept apart: sqlStatement(p, a, b).text() == sqlText(p, a, b)
// for a pattern whose placeholders are %1 … %n.
template <typename... Values>
SqlStatement sqlStatement(const QString &pattern, const Values &...values)
{
    SqlStatement s;
    s.pattern = pattern;
    (s.values.append(detail::statementValue(values)), ...);
    return s;
}

} // namespace database
