#pragma once

#include "sqlstatement.h"
#include "sqltoken.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace database {

// What the target engine lacks of T-SQL, and how the rewrite spells it there.
struct Dialect {
    QString nullFunction = QStringLiteral("ifnull");
    // Literals become bound parameters in data statements, so that the same statement
    // text recurs with other values and its prepared form can be reused.
    bool parameterize = true;
    // "?" for SQLite; "$%1" (numbered) for PostgreSQL.
    QString placeholder = QStringLiteral("?");
    // A server engine folds unquoted names to lower case: quoted names ([Name], "Name")
    // are folded too, so that they still find the tables and columns; result columns get
    // their spelling back from the statement's own words (Translation::names).
    bool foldQuotedNames = false;
    // Convert(type, …) becomes a function per kind of result (hq_convert_text, _int,
    // _num, _dt, _date) where a function's result type must be fixed.
    bool typedConvert = false;
    // When set, GetDate() becomes this date-time as a typed value: the engine's clock
    // reaches a server that cannot call back into the program.
    QString nowText;
    QString dateTimeType = QStringLiteral("timestamp(3)");
};

struct RoutineCall {
    QString name;                   // without any dbo. prefix
    QVector<QVariant> args;         // positional, in call order
    QHash<QString, QVariant> named; // @name = value, keyed by lower-case name without @
    bool scalar = false;            // select fn(args): one value, one row
};

struct CatalogCommand {
    enum Kind { CreateDatabase, RestoreDatabase };
    Kind kind = CreateDatabase;
    QString database;
    QString fileName;                       // CREATE DATABASE … FileName=
    QString disk;                           // RESTORE … FROM disk=
    QVector<QPair<QString, QString>> moves; // RESTORE … Move 'logical' to 'file'
    bool replace = false;
};

struct Translation {
    enum Kind { Sql, Call, Catalog, Error };
    Kind kind = Error;
    QString error;
    QString sql;                // native text (Sql, and the fallback of a scalar Call)
    QVector<QVariant> binds;    // values for the placeholders of sql
    bool dataStatement = false; // SELECT/INSERT/UPDATE/DELETE
    bool query = false;         // starts with SELECT (or WITH)
    QStringList names;          // names and aliases as written (with foldQuotedNames)
    RoutineCall call;
    CatalogCommand catalog;
    quint64 shape = 0; // statementShapeHash of the text (0 for an Error)
};

// Parentheses deeper than any program nests them are refused before the rewrite, whose
// recursion follows the nesting.
inline constexpr int kMaxNesting = 64;

// A statement's shape: its tokens with every literal (string or number) taken out and
// a list of literals after IN collapsed to one, names and keywords in lower case,
// comments and blanks gone, one space between tokens. The same program statement sent
// with other values has one shape; the allow-lists of the application server hold them.
QString statementShape(const QString &tsql);
// The hash of statementShape's text, computed without building it (FNV-1a, 64 bits).
quint64 statementShapeHash(const QString &shapeText);
quint64 statementShapeHash(const QVector<Token> &tokens);

// Turns one T-SQL statement into what the engine runs. Refuses a text that holds a
// second statement.
Translation translate(const QString &tsql, const Dialect &dialect = Dialect());
// The same for the tokens of one text, as tokenize() gave them (they are rewritten).
Translation translateTokenList(TokenList &list, const Dialect &dialect);

// translate() with the translations of recent statement texts kept: programs send the
// same statements again and again with other values in their quoted literals, and a
// data statement whose literals all became bound values translates to the same native
// text whatever they hold. Such a translation is kept per text with its literals cut
// out, and a later text of that form only gets its own literals as the binds. A text
// sent again as it stands (a terminal's calls, and the statements its routines run, name
// the same store and window each time) is not even split into tokens: its translation
// is kept per exact text too. Bounded: each table starts afresh when full. One per
// engine connection (not shared between threads).
class TranslationCache {
public:
    explicit TranslationCache(int capacity = 1024) : m_capacity(capacity) {}
    Translation translate(const QString &tsql, const Dialect &dialect);
    // The same for a statement built from a pattern: the pattern is read once (with
    // sentinels for its values) and its translation kept with where each bind comes
    // from, a value, the pattern's own literal, or the time of a dialect that writes it.
    // A pattern that does not translate that way goes by its text.
    Translation translate(const SqlStatement &statement, const Dialect &dialect);
    int size() const { return int(m_entries.size()); }
    int patternSize() const { return int(m_patterns.size()); }
    quint64 patternHits() const { return m_patternHits; }
    int exactSize() const { return int(m_exact.size()); }
    quint64 hits() const { return m_hits; }

private:
    struct Pattern {
        bool bound = false; // false: the pattern's texts are translated one by one
        Translation translation;
        // Per bind: a value's index, kNow, or kConstant - k for constants[k].
        QVector<int> sources;
        QVector<QVariant> constants;
        static constexpr int kNow = -1;
        static constexpr int kConstant = -2;
    };
    Translation translateNew(const QString &tsql, const Dialect &dialect);
    static Pattern readPattern(const SqlStatement &statement, const Dialect &dialect);
    QHash<QString, Pattern> m_patterns;
    QHash<QString, Translation> m_entries;
    QHash<QString, Translation> m_exact;
    int m_capacity;
    quint64 m_hits = 0;
    quint64 m_patternHits = 0;
};

} // namespace database
