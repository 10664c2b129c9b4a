/*
 * Splits T-SQL text into tokens in one left-to-right pass, and turns tokens back into text.
 * tokenize looks at the current character to choose a branch: blanks, comments, strings, quoted
 * names, numbers, parameters, words or symbols. Each branch moves i past its token and records the
 * token's start offset. readDelimited, numberEnd and symbolAt each find where one kind of token
 * ends. On an unclosed comment, string or quoted name, tokenize stops and returns the tokens read
 * so far with an error message. appendToken and renderTokens re-quote String and Quoted tokens,
 * because their text holds only the bare value.
 */
#include "sqltoken.h"

#include "sqlquote.h"

namespace database {

bool Token::isWord(const char *lower) const
{
    // The comparison ignores case, so isWord("select") matches SELECT, and only Word tokens
    // qualify, never Quoted names.
    return kind == Word && text.compare(QLatin1String(lower), Qt::CaseInsensitive) == 0;
}

// A '#' may start a word, so #t is one Word; '$' may continue a word but never start one.
static bool isWordStart(QChar c) { return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('#'); }
static bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('$');
}

// Reads up to the closing delimiter, a doubled delimiter standing for itself. On
// return i is past the closing delimiter; false when the text ends first.
static bool readDelimited(const QString &sql, int &i, QChar close, QString &value)
{
    const int n = sql.size();
    while (i < n) {
        // i advances before the test, so on the closing delimiter it already stands past it. For
        // it''s' read after the opening quote, the doubled quote adds one ' and the final quote
        // returns true with value it's.
        const QChar d = sql.at(i++);
        if (d != close) {
            value += d;
        } else if (i < n && sql.at(i) == close) {
            value += d;
            ++i;
        } else {
            return true;
        }
    }
    return false;
}

// Where a number starting at i ends: digits and points, then an exponent.
static int numberEnd(const QString &sql, int i)
{
    const int n = sql.size();
    // Digits and points are taken together. An e counts only when a digit or sign follows it:
    // 1.5e-3x stops at x, while 1e alone ends before the e.
    while (i < n && (sql.at(i).isDigit() || sql.at(i) == QLatin1Char('.')))
        ++i;
    if (i < n && (sql.at(i) == QLatin1Char('e') || sql.at(i) == QLatin1Char('E')) && i + 1 < n
        && (sql.at(i + 1).isDigit() || sql.at(i + 1) == QLatin1Char('-') || sql.at(i + 1) == QLatin1Char('+'))) {
        i += 2;
        while (i < n && sql.at(i).isDigit())
            ++i;
    }
    return i;
}

// The operator at i: one of the two-character ones, else the character.
static QString symbolAt(const QString &sql, int i)
{
    // For "<=5" the pair "<=" is returned; for "<5" only "<".
    static const char *const twoChar[] = {"<>", "<=", ">=", "!=", "||", "!<", "!>"};
    // At the last character only a single-character symbol is possible.
    if (i + 1 < sql.size()) {
        const QString pair = sql.mid(i, 2);
        for (const char *t : twoChar)
            if (pair == QLatin1String(t))
                return pair;
    }
    return QString(sql.at(i));
}

TokenList tokenize(const QString &sql)
{
    TokenList out;
    const int n = sql.size();
    out.tokens.reserve(n / 4 + 8); // statements average a token every few characters
    int i = 0;
    // pos records the token's first character, which error messages later report.
    auto push = [&](Token::Kind k, int start, QString text) {
        Token t;
        t.kind = k;
        t.text = std::move(text);
        t.pos = start;
        out.tokens.push_back(std::move(t));
    };
    while (i < n) {
        const QChar c = sql.at(i);
        const int start = i;
        if (c.isSpace()) {
            while (i < n && sql.at(i).isSpace())
                ++i;
            push(Token::Space, start, sql.mid(start, i - start));
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            // A line comment runs up to the newline but not through it, so the newline becomes its
            // own Space token. The comment collapses to one blank so the tokens on either side
            // stay apart.
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            push(Token::Space, start, QStringLiteral(" "));
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const int end = sql.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) {
                out.error = QStringLiteral("Unclosed comment at position %1").arg(start);
                return out;
            }
            i = end + 2;
            push(Token::Space, start, QStringLiteral(" "));
        } else if (c == QLatin1Char('\'')
                   || ((c == QLatin1Char('N') || c == QLatin1Char('n')) && i + 1 < n
                       && sql.at(i + 1) == QLatin1Char('\''))) {
            // For N'…' the N is skipped, but the token's pos stays on the N.
            if (c != QLatin1Char('\''))
                ++i;
            ++i;
            QString value;
            if (!readDelimited(sql, i, QLatin1Char('\''), value)) {
                out.error = QStringLiteral("Unclosed quotation mark after the character string starting at position %1")
                                .arg(start);
                return out;
            }
            push(Token::String, start, value);
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            // Both forms accept a doubled closer: [a]]b] reads as the name a]b.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
            ++i;
            QString name;
            if (!readDelimited(sql, i, close, name)) {
                out.error = QStringLiteral("Unclosed quoted name starting at position %1").arg(start);
                return out;
            }
            push(Token::Quoted, start, name);
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && sql.at(i + 1).isDigit())) {
            i = numberEnd(sql, i);
            push(Token::Number, start, sql.mid(start, i - start));
        } else if ((c == QLatin1Char('@') || c == QLatin1Char(':')) && i + 1 < n && isWordStart(sql.at(i + 1))) {
            ++i;
            while (i < n && isWordChar(sql.at(i)))
                ++i;
            push(Token::Param, start, sql.mid(start, i - start));
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(sql.at(i)))
                ++i;
            push(Token::Word, start, sql.mid(start, i - start));
        } else {
            // Any other character becomes a Symbol of one or two characters, so the loop always
            // advances.
            const QString sym = symbolAt(sql, i);
            i += sym.size();
            push(Token::Symbol, start, sym);
        }
    }
    return out;
}

void appendToken(QString &out, const Token &t)
{
    switch (t.kind) {
    case Token::String:
        // String and Quoted text holds the bare value, so it is quoted again here; every other
        // kind is written out as it was read.
        out += sqlQuote(t.text);
        break;
    case Token::Quoted:
        out += sqlQuoteName(t.text);
        break;
    default:
        out += t.text;
    }
}

QString renderTokens(const QVector<Token> &tokens, int from, int to)
{
    // A to of -1 means up to the end; the range is [from, to).
    if (to < 0)
        to = tokens.size();
    QString out;
    for (int i = from; i < to; ++i)
        appendToken(out, tokens.at(i));
    return out;
}

} // namespace database
