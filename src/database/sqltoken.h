#pragma once

#include <QString>
#include <QVector>

namespace database {

// A lexical token of T-SQL text. The bridge rewrites token lists, never raw text, so
// that nothing inside a string literal or a comment is ever touched.
struct Token {
    enum Kind {
        Space,  // blanks, line breaks and comments
        Word,   // identifier or keyword
        Quoted, // "name" or [name]; text holds the bare name
        String, // 'text' or N'text'; text holds the value with quotes undone
        Number,
        Param,  // :name or @name
        Symbol, // operators and punctuation
    };
    Kind kind = Space;
    QString text; // as written, except for Quoted and String (see above)
    int pos = 0;  // offset in the source, for error messages

    bool isWord(const char *lower) const;
    bool isSymbol(char c) const { return kind == Symbol && text.size() == 1 && text.at(0) == QLatin1Char(c); }
};

struct TokenList {
    QVector<Token> tokens;
    QString error; // empty when the text was well formed
};

TokenList tokenize(const QString &sql);

// Renders tokens back to SQL text: strings re-quoted, names double-quoted.
void appendToken(QString &out, const Token &token);
QString renderTokens(const QVector<Token> &tokens, int from = 0, int to = -1);

} // namespace database
