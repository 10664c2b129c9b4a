#pragma once

#include <QString>

namespace database {
class Engine;
}

namespace foundation {

// width ≤ length: the text unchanged (never cut); otherwise fill characters in front.
QString PadLeft(const QString &text, int width, QChar fill);

struct CodeResult {
    QString code;
    QString error; // the query's or the conversion's failure, for the caller to raise
    bool ok() const { return error.isEmpty(); }
};

// The next numeric code of a table, zero-filled to width: largest + 1. On Pub_User the
// built-in row "Admin" is never counted.
CodeResult NextCode(database::Engine &db, const QString &table, const QString &column, int width);
// The next code of the form prefix + zero-filled number; width counts the prefix.
CodeResult NextPrefixedCode(database::Engine &db, const QString &table, const QString &column, const QString &prefix,
                            int width);

} // namespace foundation
