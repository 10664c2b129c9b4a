#include "tsqlbridge.h"

namespace database {

namespace {

Translation refused(const QString &message)
{
    Translation r;
    r.kind = Translation::Error;
    r.error = message;
    return r;
}

// The text with the contents of its quoted literals taken out (N'…' kept apart from
// '…'), and those contents in order.
QString literalFreeText(const QString &tsql, const QVector<Token> &tokens, QVector<QVariant> *literals)
{
    QString key;
    key.reserve(tsql.size());
    for (int k = 0; k < tokens.size(); ++k) {
        const Token &tok = tokens.at(k);
        const int end = k + 1 < tokens.size() ? tokens.at(k + 1).pos : int(tsql.size());
        if (tok.kind == Token::String) {
            literals->push_back(tok.text);
            key += tsql.at(tok.pos) == QLatin1Char('\'') ? QChar(1) : QChar(2);
        } else {
            key += QStringView(tsql).mid(tok.pos, end - tok.pos);
        }
    }
    return key;
}

// Only when every literal of the text became a bind, in order and unchanged, does the
// native text not depend on what the literals hold.
bool literalsOnlyBound(const Translation &t, const QVector<QVariant> &literals)
{
    return t.kind == Translation::Sql && t.dataStatement && t.binds == literals;
}

// A routine call whose arguments are its text's literals, in order, and nothing else (for
// a function called in a select, its fallback's binds too): the call does not depend on
// what they hold either. The calls of a thousand stores' terminals, each naming its store
// and window, are then translated once.
bool callOfLiterals(const Translation &t, const QVector<QVariant> &literals)
{
    return t.kind == Translation::Call && t.call.named.isEmpty() && t.call.args == literals
           && (t.binds.isEmpty() || t.binds == literals);
}

} // namespace

Translation TranslationCache::translate(const QString &tsql, const Dialect &dialect)
{
    // A dialect that writes the time into the text translates the same text differently
    // from one moment to the next.
    const bool exact = dialect.nowText.isEmpty();
    if (exact) {
        const auto same = m_exact.constFind(tsql);
        if (same != m_exact.constEnd()) {
            ++m_hits;
            return *same;
        }
    }
    Translation t = translateNew(tsql, dialect);
    if (exact && (t.kind == Translation::Sql || t.kind == Translation::Call)) {
        if (m_exact.size() >= m_capacity)
            m_exact.clear();
        m_exact.insert(tsql, t);
    }
    return t;
}

Translation TranslationCache::translateNew(const QString &tsql, const Dialect &dialect)
{
    TokenList list = tokenize(tsql);
    if (!list.error.isEmpty())
        return refused(list.error);
    QVector<QVariant> literals;
    const QString key = literalFreeText(tsql, list.tokens, &literals);
    const auto found = m_entries.constFind(key);
    if (found != m_entries.constEnd()) {
        ++m_hits;
        Translation t = *found;
        if (t.kind == Translation::Call) {
            if (!t.binds.isEmpty())
                t.binds = literals;
            t.call.args = std::move(literals);
        } else {
            t.binds = std::move(literals);
        }
        return t;
    }
    Translation t = translateTokenList(list, dialect);
    if (dialect.parameterize && (literalsOnlyBound(t, literals) || callOfLiterals(t, literals))) {
        if (m_entries.size() >= m_capacity)
            m_entries.clear();
        m_entries.insert(key, t);
    }
    return t;
}

// Each bind of the translation of the pattern's probe text, traced back to where it
// comes from. The pattern is bound only when every place of a value became exactly that
// value's bind, and nothing of a sentinel reached the native text: then the translation
// does not depend on what the values hold, as with the literal-free texts above.
TranslationCache::Pattern TranslationCache::readPattern(const SqlStatement &statement, const Dialect &dialect)
{
    static const QString now = QChar(1) + QStringLiteral("now") + QChar(1);
    Dialect probe = dialect;
    if (!probe.nowText.isEmpty())
        probe.nowText = now;
    Pattern p;
    p.translation = database::translate(statement.probeText(), probe);
    const Translation &t = p.translation;
    if (!dialect.parameterize || t.kind != Translation::Sql || !t.dataStatement || t.sql.contains(QChar(1)))
        return p;
    QHash<QString, int> sentinels;
    for (int i = 0; i < statement.values.size(); ++i)
        if (!statement.values.at(i).fragment)
            sentinels.insert(SqlStatement::sentinel(i), i);
    int valuePlaces = 0;
    for (const QVariant &bind : t.binds) {
        const QString text = bind.toString();
        const auto value = sentinels.constFind(text);
        if (value != sentinels.constEnd()) {
            p.sources << *value;
            ++valuePlaces;
        } else if (text == now) {
            p.sources << Pattern::kNow;
        } else if (text.contains(QChar(1))) {
            return p; // a value changed on its way: its texts go one by one
        } else {
            p.sources << Pattern::kConstant - int(p.constants.size());
            p.constants << bind;
        }
    }
    p.bound = valuePlaces == statement.quotedPlaces();
    p.translation.binds.clear();
    return p;
}

Translation TranslationCache::translate(const SqlStatement &statement, const Dialect &dialect)
{
    // The pattern alone names it, unless code-built fragments stand among its values.
    QString key = statement.pattern;
    for (int i = 0; i < statement.values.size(); ++i) {
        const SqlStatement::Value &v = statement.values.at(i);
        if (v.fragment)
        {
            key += QChar(0);
            key += QChar(ushort(i + 1));
            key += v.text;
        }
    }
    auto found = m_patterns.constFind(key);
    if (found == m_patterns.constEnd()) {
        if (m_patterns.size() >= m_capacity)
            m_patterns.clear();
        found = m_patterns.insert(key, readPattern(statement, dialect));
    } else if (found->bound) {
        ++m_hits;
        ++m_patternHits;
    }
    const Pattern &p = *found;
    if (!p.bound)
        return translate(statement.text(), dialect);
    Translation t = p.translation;
    t.binds.reserve(p.sources.size());
    for (const int source : p.sources) {
        if (source >= 0)
            t.binds << statement.values.at(source).text;
        else if (source == Pattern::kNow)
            t.binds << dialect.nowText;
        else
            t.binds << p.constants.at(Pattern::kConstant - source);
    }
    return t;
}

} // namespace database
