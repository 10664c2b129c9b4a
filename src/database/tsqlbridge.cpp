/*
 * Translates one T-SQL statement into text for the engine described by a Dialect, or into a
 * routine call or catalog command. translate tokenizes the text. translateTokenList allows a
 * single statement, limits nesting and hashes the statement's shape. translateTokens then chooses
 * by the first word: EXEC goes to parseExec, CREATE or RESTORE DATABASE to parseCatalog, and
 * anything else through Rewriter. Rewriter rewrites each parenthesised scope recursively and
 * renders the result, turning string literals into binds when the dialect parameterizes data
 * statements. walkShape feeds both statementShape and ShapeHash, so a shape's text and its hash
 * agree.
 */
#include "tsqlbridge.h"

#include "sqlfunctions.h"

#include <QSet>

namespace database {
namespace {

const QSet<QString> &keywords()
{
    // Lower-case entries, checked after toLower. isAlias treats a Word found here, other than end,
    // as not ending an expression.
    static const QSet<QString> k = {
        QStringLiteral("select"),  QStringLiteral("from"),     QStringLiteral("where"),  QStringLiteral("and"),
        QStringLiteral("or"),      QStringLiteral("not"),      QStringLiteral("like"),   QStringLiteral("in"),
        QStringLiteral("is"),      QStringLiteral("null"),     QStringLiteral("as"),     QStringLiteral("on"),
        QStringLiteral("join"),    QStringLiteral("inner"),    QStringLiteral("left"),   QStringLiteral("right"),
        QStringLiteral("outer"),   QStringLiteral("cross"),    QStringLiteral("full"),   QStringLiteral("between"),
        QStringLiteral("then"),    QStringLiteral("else"),     QStringLiteral("when"),   QStringLiteral("case"),
        QStringLiteral("by"),      QStringLiteral("set"),      QStringLiteral("values"), QStringLiteral("into"),
        QStringLiteral("exists"),  QStringLiteral("distinct"), QStringLiteral("top"),    QStringLiteral("order"),
        QStringLiteral("group"),   QStringLiteral("having"),   QStringLiteral("union"),  QStringLiteral("all"),
        QStringLiteral("desc"),    QStringLiteral("asc"),      QStringLiteral("limit"),  QStringLiteral("update"),
        QStringLiteral("delete"),  QStringLiteral("insert"),   QStringLiteral("exec"),   QStringLiteral("execute"),
        QStringLiteral("with"),    QStringLiteral("escape"),   QStringLiteral("return"), QStringLiteral("if"),
        QStringLiteral("collate"), QStringLiteral("default"),
    };
    return k;
}

// Holds references to the whole token vector and the dialect, so both must outlive it. It builds
// new token vectors. The first problem goes into error, after which every scope loop stops and
// callers give up.
class Rewriter {
public:
    Rewriter(const QVector<Token> &toks, const Dialect &d) : t(toks), dialect(d) {}

    QString error;

    // Rewrites the tokens in [from, to) as one scope (a statement or a parenthesised
    // group): a Top n found at this level becomes a LIMIT at the scope's end.
    QVector<Token> scope(int from, int to)
    {
        QVector<Token> out;
        QString limit;
        int i = from;
        while (i < to && error.isEmpty()) {
            const Token &tok = t.at(i);
            // A dbo owner, bare or quoted, is dropped together with its dot, so dbo.t becomes t.
            // The dot must be the very next token.
            if ((tok.isWord("dbo")
                 || (tok.kind == Token::Quoted && tok.text.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0))
                && i + 1 < to && t.at(i + 1).isSymbol('.')) {
                i += 2;
                continue;
            }
            // The group goes to a recursive scope call, so a Top inside a subquery becomes a LIMIT
            // at that subquery's end, and joinTexts works on each level on its own.
            if (tok.kind == Token::Symbol && tok.isSymbol('(')) {
                const int close = matching(i, to);
                if (close < 0) {
                    error = QStringLiteral("Incorrect syntax: unbalanced parentheses near position %1").arg(tok.pos);
                    break;
                }
                out.push_back(tok);
                out += scope(i + 1, close);
                out.push_back(t.at(close));
                i = close + 1;
                continue;
            }
            if (tok.kind == Token::Word) {
                // A word counts as a call when the next non-blank token is '(', so "getdate ()"
                // qualifies.
                const int open = nextSignificant(i + 1, to);
                const bool call = open >= 0 && t.at(open).isSymbol('(');
                // getdate is replaced only when the dialect supplies a now text; otherwise it
                // passes through unchanged.
                if (call && tok.isWord("getdate") && !dialect.nowText.isEmpty()) {
                    const int close = nextSignificant(open + 1, to);
                    if (close < 0 || !t.at(close).isSymbol(')')) {
                        error = QStringLiteral("The getdate function takes no arguments (position %1)").arg(tok.pos);
                        break;
                    }
                    appendNow(out);
                    i = close + 1;
                    continue;
                }
                if (call && tok.isWord("isnull")) {
                    out.push_back(word(dialect.nullFunction, tok.pos));
                    // Only the name is swapped for the dialect's null function. i moves to the '('
                    // so the argument list takes the group path on the next pass.
                    i = open;
                    continue;
                }
                if (call
                    && (tok.isWord("convert") || tok.isWord("datediff") || tok.isWord("dateadd")
                        || tok.isWord("datepart"))) {
                    if (!function(tok, open, to, out, i))
                        break;
                    continue;
                }
                // Top counts only right after select or distinct in the output so far; a word top
                // anywhere else is copied as it is.
                if (tok.isWord("top") && previousWordIs(out, {"select", "distinct"})) {
                    if (!takeTop(tok, i, to, limit))
                        break;
                    continue;
                }
            }
            // A string in alias position becomes a Quoted name, so it renders as a name and never
            // becomes a bind.
            if (tok.kind == Token::String && isAlias(out, i, to)) {
                Token q = tok;
                q.kind = Token::Quoted;
                out.push_back(q);
                ++i;
                continue;
            }
            out.push_back(tok);
            ++i;
        }
        // Runs once the whole scope is built, when Convert calls already carry their hq_convert
        // names and inner groups are closed.
        joinTexts(out);
        // Trailing blanks are trimmed before LIMIT is added. Synthesized tokens carry pos 0.
        if (!limit.isEmpty())
            appendLimit(out, limit);
        return out;
    }

private:
    // Top n (or Top (n)) at tok: its count goes to limit, i past it.
    bool takeTop(const Token &tok, int &i, int to, QString &limit)
    {
        // For "top (10) x", j moves from the '(' to 10, limit becomes "10", and i ends just past
        // the next significant token, taken to be the ')'. Without parentheses, i ends just past
        // the number.
        int j = nextSignificant(i + 1, to);
        bool paren = false;
        if (j >= 0 && t.at(j).isSymbol('(')) {
            paren = true;
            j = nextSignificant(j + 1, to);
        }
        if (j < 0 || t.at(j).kind != Token::Number) {
            error = QStringLiteral("Incorrect syntax near 'Top' at position %1").arg(tok.pos);
            return false;
        }
        limit = t.at(j).text;
        if (paren)
            j = nextSignificant(j + 1, to);
        i = j + 1;
        return true;
    }

    void appendLimit(QVector<Token> &out, const QString &limit)
    {
        // Trimming first gives exactly one space: "… x LIMIT 10".
        while (!out.isEmpty() && out.constLast().kind == Token::Space)
            out.pop_back();
        out.push_back(space());
        out.push_back(word(QStringLiteral("LIMIT"), 0));
        out.push_back(space());
        Token n;
        n.kind = Token::Number;
        n.text = limit;
        out.push_back(n);
    }

    // Indexes passed to scope, matching and nextSignificant point into this input vector; out
    // vectors hold only the rewritten tokens.
    const QVector<Token> &t;
    const Dialect &dialect;

    // T-SQL joins texts with +, which both engines read as addition ('A' + '001' gives
    // 1 there): a + with a text on either side at this level becomes ||. A text is a
    // string literal or a Convert to a character type.
    static void joinTexts(QVector<Token> &out)
    {
        // Depth keeps the change to + signs at this level; inner groups were already joined by
        // their own scope calls. 'A' + '001' becomes 'A' || '001'.
        int depth = 0;
        for (int k = 0; k < out.size(); ++k) {
            if (out.at(k).isSymbol('('))
                ++depth;
            else if (out.at(k).isSymbol(')'))
                --depth;
            else if (depth == 0 && out.at(k).isSymbol('+') && (textBefore(out, k) || textAfter(out, k)))
                out[k].text = QStringLiteral("||");
        }
    }
    static bool textBefore(const QVector<Token> &out, int k)
    {
        // A text before the + is either a string literal or a group whose opening '(' follows a
        // Convert to a character type.
        int p = k - 1;
        while (p >= 0 && out.at(p).kind == Token::Space)
            --p;
        if (p < 0)
            return false;
        if (out.at(p).kind == Token::String)
            return true;
        if (!out.at(p).isSymbol(')'))
            return false;
        int depth = 0;
        // Walks back to the '(' that matches the ')'.
        for (int q = p; q >= 0; --q) {
            if (out.at(q).isSymbol(')'))
                ++depth;
            else if (out.at(q).isSymbol('(') && --depth == 0)
                return convertsToText(out, q);
        }
        return false;
    }
    static bool textAfter(const QVector<Token> &out, int k)
    {
        int n = k + 1;
        while (n < out.size() && out.at(n).kind == Token::Space)
            ++n;
        if (n >= out.size())
            return false;
        if (out.at(n).kind == Token::String)
            return true;
        // The '(' must come right after the word with no blank between, which is how function()
        // emits it.
        return out.at(n).kind == Token::Word && n + 1 < out.size() && out.at(n + 1).isSymbol('(')
               && convertsToText(out, n + 1);
    }
    // The group opening at open is the argument list of a Convert to a character type.
    static bool convertsToText(const QVector<Token> &out, int open)
    {
        // Any hq_convert name passes the prefix test. function() emitted the first argument as a
        // String holding the lower-cased type, so "varchar(10)" is cut at '(' to "varchar" before
        // convertKind. Without a '(', left(-1) keeps the whole text.
        int w = open - 1;
        while (w >= 0 && out.at(w).kind == Token::Space)
            --w;
        if (w < 0 || out.at(w).kind != Token::Word || !out.at(w).text.startsWith(QLatin1String("hq_convert")))
            return false;
        return open + 1 < out.size() && out.at(open + 1).kind == Token::String
               && convertKind(out.at(open + 1).text.left(out.at(open + 1).text.indexOf(QLatin1Char('('))))
                      == ConvertKind::Text;
    }

    void appendNow(QVector<Token> &out) const
    {
        // getdate() becomes CAST('now text' AS the dialect's date-time type). The literal is a
        // String token, so under parameterize it becomes a bind like any other.
        out.push_back(word(QStringLiteral("CAST"), 0));
        out.push_back(symbol('('));
        Token lit;
        lit.kind = Token::String;
        lit.text = dialect.nowText;
        out.push_back(lit);
        out.push_back(space());
        out.push_back(word(QStringLiteral("AS"), 0));
        out.push_back(space());
        out.push_back(word(dialect.dateTimeType, 0));
        out.push_back(symbol(')'));
    }

    // The function that converts to a type, by the kind of value it gives.
    QString convertFunction(const QString &type) const
    {
        // Without typedConvert one generic function serves every type. Otherwise the function
        // depends on the kind of the type name with its size removed, and Unknown yields an empty
        // name, which function() reports as an undefined type.
        if (!dialect.typedConvert)
            return QStringLiteral("hq_convert");
        switch (convertKind(type.left(type.indexOf(QLatin1Char('('))))) {
        case ConvertKind::Text:
            return QStringLiteral("hq_convert_text");
        case ConvertKind::Integer:
            return QStringLiteral("hq_convert_int");
        case ConvertKind::Number:
            return QStringLiteral("hq_convert_num");
        case ConvertKind::DateTime:
            return QStringLiteral("hq_convert_dt");
        case ConvertKind::Date:
            return QStringLiteral("hq_convert_date");
        case ConvertKind::Unknown:
            break;
        }
        return {};
    }

    static Token word(const QString &w, int pos)
    {
        Token x;
        x.kind = Token::Word;
        x.text = w;
        x.pos = pos;
        return x;
    }
    static Token space()
    {
        Token x;
        x.kind = Token::Space;
        x.text = QStringLiteral(" ");
        return x;
    }
    static Token symbol(char c)
    {
        Token x;
        x.kind = Token::Symbol;
        x.text = QString(QLatin1Char(c));
        return x;
    }

    int nextSignificant(int i, int to) const
    {
        // Returns -1 instead of to, so callers test for < 0.
        while (i < to && t.at(i).kind == Token::Space)
            ++i;
        return i < to ? i : -1;
    }

    int matching(int open, int to) const
    {
        // open must index a '('. Counting from it gives its partner within [open, to), or -1 when
        // the group never closes there.
        int depth = 0;
        for (int i = open; i < to; ++i) {
            if (t.at(i).isSymbol('('))
                ++depth;
            else if (t.at(i).isSymbol(')') && --depth == 0)
                return i;
        }
        return -1;
    }

    static const Token *lastSignificant(const QVector<Token> &out)
    {
        for (int i = out.size() - 1; i >= 0; --i)
            if (out.at(i).kind != Token::Space)
                return &out.at(i);
        return nullptr;
    }

    static bool previousWordIs(const QVector<Token> &out, std::initializer_list<const char *> words)
    {
        const Token *p = lastSignificant(out);
        if (!p)
            return false;
        for (const char *w : words)
            if (p->isWord(w))
                return true;
        return false;
    }

    // A string literal standing where a column alias stands: `expr 'alias'`,
    // `expr as 'alias'`. Anywhere else a string is a value.
    bool isAlias(const QVector<Token> &out, int i, int to) const
    {
        // In "select x 'total' from t", x is a non-keyword Word and from follows, so 'total' is an
        // alias. In "where a = 'x'" the '=' before it makes it a value. end counts because it
        // closes a case expression. i indexes the input while out holds the output.
        const Token *p = lastSignificant(out);
        if (!p)
            return false;
        if (p->isWord("as"))
            return true;
        const bool exprEnd = (p->kind == Token::Word && (!keywords().contains(p->text.toLower()) || p->isWord("end")))
                             || p->kind == Token::Quoted || p->kind == Token::Number || p->isSymbol(')');
        if (!exprEnd)
            return false;
        // A string at the very end of the scope also counts as an alias.
        const int n = nextSignificant(i + 1, to);
        return n < 0 || t.at(n).isSymbol(',') || t.at(n).isWord("from");
    }

    // Convert(type, x[, style]) and DATEDIFF/DATEADD/DATEPART(part, …): the first
    // argument is a type or a date part, not an expression; it travels as a text.
    bool function(const Token &name, int open, int to, QVector<Token> &out, int &i)
    {
        // Splits at the first comma outside inner parentheses. For datediff(day, a, b) the first
        // argument is "day" and the output is hq_datediff('day', a, b), with "a, b" rewritten as
        // its own scope.
        const int close = matching(open, to);
        if (close < 0) {
            error = QStringLiteral("Incorrect syntax: unbalanced parentheses near position %1").arg(name.pos);
            return false;
        }
        int depth = 0;
        int firstEnd = -1;
        for (int k = open + 1; k < close; ++k) {
            if (t.at(k).isSymbol('('))
                ++depth;
            else if (t.at(k).isSymbol(')'))
                --depth;
            else if (depth == 0 && t.at(k).isSymbol(',')) {
                firstEnd = k;
                break;
            }
        }
        if (firstEnd < 0) {
            error =
                QStringLiteral("The %1 function requires more arguments (position %2)").arg(name.text).arg(name.pos);
            return false;
        }
        // Blanks are dropped while joining, so "varchar (10)" becomes "varchar(10)".
        QString first;
        for (int k = open + 1; k < firstEnd; ++k)
            if (t.at(k).kind != Token::Space)
                first += t.at(k).text;
        // The name is lower-cased, so DATEADD becomes hq_dateadd; Convert instead takes its name
        // from the type.
        QString fn = QStringLiteral("hq_") + name.text.toLower();
        if (name.isWord("convert")) {
            fn = convertFunction(first.toLower());
            if (fn.isEmpty()) {
                error = QStringLiteral("Type %1 is not a defined system type.").arg(first);
                return false;
            }
        }
        out.push_back(word(fn, name.pos));
        out.push_back(symbol('('));
        Token lit;
        lit.kind = Token::String;
        lit.text = first.toLower();
        out.push_back(lit);
        out.push_back(symbol(','));
        out += scope(firstEnd + 1, close);
        out.push_back(symbol(')'));
        i = close + 1;
        return true;
    }
};

// Skips blanks; returns the index of the next significant token or -1.
int next(const QVector<Token> &t, int i)
{
    // Returns -1 when only blanks remain.
    while (i < t.size() && t.at(i).kind == Token::Space)
        ++i;
    return i < t.size() ? i : -1;
}

bool nameAt(const QVector<Token> &t, int &i, QString &name)
{
    // Reads a dotted name with blanks allowed around the dots, keeping only the last part:
    // dbo.[proc] gives "proc". On success i stands just past that part.
    i = next(t, i);
    if (i < 0 || (t.at(i).kind != Token::Word && t.at(i).kind != Token::Quoted))
        return false;
    name = t.at(i).text;
    int dot = next(t, i + 1);
    while (dot >= 0 && t.at(dot).isSymbol('.')) {
        const int part = next(t, dot + 1);
        if (part < 0 || (t.at(part).kind != Token::Word && t.at(part).kind != Token::Quoted))
            return false;
        name = t.at(part).text; // the last part names the routine; owner prefixes drop
        i = part;
        dot = next(t, i + 1);
    }
    ++i;
    return true;
}

// A literal argument value: 'text', N'text', a number, NULL or a bare word.
bool valueAt(const QVector<Token> &t, int &i, QVariant &value)
{
    i = next(t, i);
    if (i < 0)
        return false;
    bool negative = false;
    if (t.at(i).isSymbol('-')) {
        negative = true;
        i = next(t, i + 1);
        if (i < 0)
            return false;
    }
    const Token &tok = t.at(i);
    ++i;
    switch (tok.kind) {
    case Token::String:
        value = tok.text;
        return !negative;
    case Token::Number: {
        const QString txt = negative ? QLatin1Char('-') + tok.text : tok.text;
        bool ok = false;
        const qlonglong v = txt.toLongLong(&ok);
        value = ok ? QVariant(v) : QVariant(txt.toDouble());
        return true;
    }
    case Token::Word:
        if (negative)
            return false;
        value = tok.isWord("null") ? QVariant() : QVariant(tok.text);
        return true;
    default:
        return false;
    }
}

Translation fail(const QString &message)
{
    Translation r;
    r.kind = Translation::Error;
    r.error = message;
    return r;
}

Translation parseExec(const QVector<Token> &t, int i)
{
    // Positional and named arguments may mix. For "exec p 1, @x = 'a'", args is [1] and named is
    // {x: "a"}, with the name lower-cased and its sign removed.
    Translation r;
    r.kind = Translation::Call;
    if (!nameAt(t, i, r.call.name))
        return fail(QStringLiteral("Incorrect syntax: a procedure name must follow EXEC"));
    int j = next(t, i);
    while (j >= 0) {
        QString named;
        if (t.at(j).kind == Token::Param) {
            named = t.at(j).text.mid(1).toLower();
            const int eq = next(t, j + 1);
            if (eq < 0 || !t.at(eq).isSymbol('='))
                return fail(QStringLiteral("Incorrect syntax near '%1'").arg(t.at(j).text));
            j = eq + 1;
        }
        QVariant v;
        if (!valueAt(t, j, v))
            return fail(QStringLiteral("Incorrect syntax in the arguments of procedure '%1'").arg(r.call.name));
        if (named.isEmpty())
            r.call.args.push_back(v);
        else
            r.call.named.insert(named, v);
        j = next(t, j);
        if (j < 0)
            break;
        // After each value only a comma or the end may follow, and a comma may not be the last
        // token.
        if (!t.at(j).isSymbol(','))
            return fail(QStringLiteral("Incorrect syntax near '%1' in the arguments of procedure '%2'")
                            .arg(t.at(j).text, r.call.name));
        j = next(t, j + 1);
        if (j < 0)
            return fail(QStringLiteral("Incorrect syntax: missing argument after ','"));
    }
    return r;
}

// select [dbo].fn(args): a scalar routine call, provided nothing else follows.
bool parseScalarCall(const QVector<Token> &t, int i, RoutineCall &call)
{
    // Accepts only literal arguments and nothing after the closing parenthesis. The semicolon was
    // already cut away, so "select f(1);" still qualifies.
    int j = i;
    if (!nameAt(t, j, call.name))
        return false;
    j = next(t, j);
    if (j < 0 || !t.at(j).isSymbol('('))
        return false;
    j = next(t, j + 1);
    if (j >= 0 && t.at(j).isSymbol(')')) {
        call.scalar = true;
        return next(t, j + 1) < 0;
    }
    while (j >= 0) {
        QVariant v;
        if (!valueAt(t, j, v))
            return false;
        call.args.push_back(v);
        j = next(t, j);
        if (j < 0)
            return false;
        if (t.at(j).isSymbol(')'))
            break;
        if (!t.at(j).isSymbol(','))
            return false;
        // Steps past the comma; valueAt skips the blanks after it.
        ++j;
    }
    call.scalar = true;
    return next(t, j + 1) < 0;
}

Translation parseCatalog(const QVector<Token> &t, int i, CatalogCommand::Kind kind)
{
    // After the database name, the rest is scanned for filename=, disk=, replace and move 'a' to
    // 'b', in any order. A value that is not a string literal after the expected '=' reads as
    // empty.
    Translation r;
    r.kind = Translation::Catalog;
    r.catalog.kind = kind;
    if (!nameAt(t, i, r.catalog.database))
        return fail(QStringLiteral("Incorrect syntax: a database name is expected"));
    for (int j = i; j < t.size(); ++j) {
        const Token &tok = t.at(j);
        auto stringAfter = [&](int k, bool needEquals) -> QString {
            int m = next(t, k + 1);
            if (needEquals) {
                if (m < 0 || !t.at(m).isSymbol('='))
                    return QString();
                m = next(t, m + 1);
            }
            return m >= 0 && t.at(m).kind == Token::String ? t.at(m).text : QString();
        };
        if (tok.isWord("filename"))
            r.catalog.fileName = stringAfter(j, true);
        else if (tok.isWord("disk"))
            r.catalog.disk = stringAfter(j, true);
        else if (tok.isWord("replace"))
            r.catalog.replace = true;
        else if (tok.isWord("move")) {
            int a = next(t, j + 1);
            int to = a >= 0 ? next(t, a + 1) : -1;
            int b = to >= 0 ? next(t, to + 1) : -1;
            if (a < 0 || t.at(a).kind != Token::String || to < 0 || !t.at(to).isWord("to") || b < 0
                || t.at(b).kind != Token::String)
                return fail(QStringLiteral("Incorrect syntax near 'Move'"));
            r.catalog.moves.push_back({t.at(a).text, t.at(b).text});
            j = b;
        }
    }
    // RESTORE needs a disk; CREATE accepts none.
    if (kind == CatalogCommand::RestoreDatabase && r.catalog.disk.isEmpty())
        return fail(QStringLiteral("RESTORE DATABASE needs FROM disk='file'"));
    return r;
}

// Walks the tokens as their shape: sink(piece, lower, bracketed) once per significant
// token; a trailing semicolon is no part of it.
template <class Sink>
void walkShape(const QVector<Token> &t, Sink sink)
{
    // Literals become "?", words are lower-cased and quoted names bracketed. In an in list,
    // consecutive literals fold into one "?": "in (1, 2, 3)" and "in (4)" both give "in ( ? )".
    static const QString literal = QStringLiteral("?");
    bool inList = false;      // right after "in ("
    bool lastLiteral = false; // the list's previous piece was a literal
    for (int i = 0; i < t.size(); ++i) {
        const Token &tok = t.at(i);
        switch (tok.kind) {
        case Token::Space:
            continue;
        case Token::Symbol:
            // A final semicolon ends the walk, so "x;" and "x" have the same shape.
            if (tok.isSymbol(';') && next(t, i + 1) < 0)
                return;
            break;
        default:
            break;
        }
        switch (tok.kind) {
        case Token::Space:
            continue;
        case Token::String:
        case Token::Number:
            if (inList && lastLiteral)
                continue; // ", ?" already stands for the whole list
            sink(QStringView(literal), false, false);
            lastLiteral = inList;
            continue;
        case Token::Symbol:
            // A comma between two list literals is dropped; a comma before anything else is
            // emitted and ends the folding.
            if (inList && lastLiteral && tok.isSymbol(',')) {
                const int n = next(t, i + 1);
                if (n >= 0 && (t.at(n).kind == Token::String || t.at(n).kind == Token::Number))
                    continue;
            }
            // The '(' opens a list only when the nearest significant token before it is the word
            // in.
            inList = tok.isSymbol('(') && i > 0 && [&] {
                int p = i - 1;
                while (p >= 0 && t.at(p).kind == Token::Space)
                    --p;
                return p >= 0 && t.at(p).isWord("in");
            }();
            lastLiteral = false;
            sink(QStringView(tok.text), false, false);
            continue;
        case Token::Quoted:
            inList = lastLiteral = false;
            sink(QStringView(tok.text), true, true);
            continue;
        default:
            inList = lastLiteral = false;
            sink(QStringView(tok.text), true, false);
        }
    }
}

struct ShapeHash {
    // Xor-then-multiply over each UTF-16 unit. Pieces are joined by ' ' and quoted names wrapped
    // in '[' ']', exactly as statementShape writes them.
    quint64 h = 14695981039346656037ULL;
    bool first = true;
    void feed(char16_t c)
    {
        h ^= c;
        h *= 1099511628211ULL;
    }
    void operator()(QStringView piece, bool lower, bool bracketed)
    {
        if (!first)
            feed(u' ');
        first = false;
        if (bracketed)
            feed(u'[');
        for (const QChar c : piece)
            feed(lower ? lowerChar(c) : c.unicode());
        if (bracketed)
            feed(u']');
    }
    static char16_t lowerChar(QChar c)
    {
        const char16_t u = c.unicode();
        // ASCII takes a fast path; other characters use QChar::toLower.
        if (u < 128)
            return u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
        return c.toLower().unicode();
    }
};

Translation translateTokens(QVector<Token> &t, int first, const Dialect &dialect);

} // namespace

// Gives the same value as statementShapeHash(statementShape(text)), because both feed identical
// characters.
quint64 statementShapeHash(const QVector<Token> &tokens)
{
    ShapeHash sink;
    walkShape(tokens, [&sink](QStringView piece, bool lower, bool bracketed) { sink(piece, lower, bracketed); });
    return sink.h;
}

quint64 statementShapeHash(const QString &shapeText)
{
    ShapeHash sink;
    for (const QChar c : shapeText)
        sink.feed(c.unicode());
    return sink.h;
}

QString statementShape(const QString &tsql)
{
    TokenList list = tokenize(tsql);
    // Text that does not tokenize has an empty shape.
    if (!list.error.isEmpty())
        return QString();
    QString out;
    walkShape(list.tokens, [&out](QStringView piece, bool lower, bool bracketed) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        if (bracketed)
            out += QLatin1Char('[');
        for (const QChar c : piece)
            out += QChar(lower ? ShapeHash::lowerChar(c) : c.unicode());
        if (bracketed)
            out += QLatin1Char(']');
    });
    return out;
}

Translation translate(const QString &tsql, const Dialect &dialect)
{
    TokenList list = tokenize(tsql);
    if (!list.error.isEmpty())
        return fail(list.error);
    return translateTokenList(list, dialect);
}

// Truncates list at the semicolon. "select 1; " keeps "select 1", while "select 1; select 2" is
// refused.
Translation translateTokenList(TokenList &list, const Dialect &dialect)
{
    QVector<Token> &t = list.tokens;

    // One statement per call: a trailing semicolon is fine, a second statement is not.
    for (int i = 0; i < t.size(); ++i) {
        if (t.at(i).isSymbol(';')) {
            if (next(t, i + 1) >= 0)
                return fail(QStringLiteral("Only one statement may be sent per call; found more after position %1")
                                .arg(t.at(i).pos));
            t.resize(i);
            break;
        }
    }
    const int first = next(t, 0);
    if (first < 0)
        return fail(QStringLiteral("Empty statement"));
    // Checked before any recursion, so Rewriter's recursive scope calls go no deeper than
    // kMaxNesting. Unbalanced parentheses are reported later by matching.
    int depth = 0;
    for (const Token &tok : t) {
        if (tok.isSymbol('(') && ++depth > kMaxNesting)
            return fail(QStringLiteral("The statement nests parentheses deeper than %1 levels (position %2).")
                            .arg(kMaxNesting)
                            .arg(tok.pos));
        if (tok.isSymbol(')'))
            --depth;
    }
    // Hashed from the truncated input before rewriting, and attached only to results that are not
    // errors.
    const quint64 shape = statementShapeHash(t);
    Translation r = translateTokens(t, first, dialect);
    if (r.kind != Translation::Error)
        r.shape = shape;
    return r;
}

namespace {

Translation translateTokens(QVector<Token> &t, int first, const Dialect &dialect)
{

    // The first significant token chooses the route; only EXEC and CREATE/RESTORE DATABASE bypass
    // Rewriter.
    const Token &head = t.at(first);
    if (head.isWord("exec") || head.isWord("execute"))
        return parseExec(t, first + 1);
    if (head.isWord("create") || head.isWord("restore")) {
        const int second = next(t, first + 1);
        if (second >= 0 && t.at(second).isWord("database"))
            return parseCatalog(t, second + 1,
                                head.isWord("create") ? CatalogCommand::CreateDatabase
                                                      : CatalogCommand::RestoreDatabase);
    }

    Rewriter rw(t, dialect);
    QVector<Token> out = rw.scope(first, t.size());
    if (!rw.error.isEmpty())
        return fail(rw.error);
    while (!out.isEmpty() && out.constLast().kind == Token::Space)
        out.pop_back();

    Translation r;
    r.kind = Translation::Sql;
    r.query = head.isWord("select") || head.isWord("with");
    // names keeps every Word and Quoted text as written, before quoted names are lower-cased.
    if (dialect.foldQuotedNames) {
        for (Token &tok : out) {
            if (tok.kind == Token::Word || tok.kind == Token::Quoted)
                r.names << tok.text;
            if (tok.kind == Token::Quoted)
                tok.text = tok.text.toLower();
        }
    }
    r.dataStatement = head.isWord("select") || head.isWord("insert") || head.isWord("update") || head.isWord("delete")
                      || head.isWord("with");
    // A select of a single routine call with literal arguments is reported as a Call, and sql is
    // still filled below.
    if (head.isWord("select") && parseScalarCall(t, first + 1, r.call))
        r.kind = Translation::Call; // the engine runs it as a routine when one has that name

    // Every String left after rewriting becomes a bind in order, including Convert types, date
    // parts and the now text. A placeholder with %1 is numbered from 1, so "$%1" gives $1, $2; any
    // other placeholder is repeated as it is.
    if (dialect.parameterize && r.dataStatement) {
        QString sql;
        const bool numbered = dialect.placeholder.contains(QLatin1String("%1"));
        for (int k = 0; k < out.size(); ++k) {
            const Token &tok = out.at(k);
            if (tok.kind == Token::String) {
                r.binds.push_back(tok.text);
                sql += numbered ? dialect.placeholder.arg(r.binds.size()) : dialect.placeholder;
                // '1'and … is fine in T-SQL; $1and is not a parameter followed by a word.
                if (k + 1 < out.size() && (out.at(k + 1).kind == Token::Word || out.at(k + 1).kind == Token::Number))
                    sql += QLatin1Char(' ');
            } else {
                appendToken(sql, tok);
            }
        }
        r.sql = sql;
    } else {
        // Without binds, string literals are quoted again by renderTokens.
        r.sql = renderTokens(out);
    }
    return r;
}

} // namespace

} // namespace database
