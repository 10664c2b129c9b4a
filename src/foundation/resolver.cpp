/*
 * Turns the changes of a Delta into SQL statements on one table and runs them. applyDelta opens a
 * write transaction and hands each change to applyChange. applyChange first draws a code for an
 * inserted row when the target asks for one, then gets the statement text from resolverStatement,
 * executes it and checks how many rows it touched. The first failure rolls the whole transaction
 * back. Names are bracket-quoted and values written as literals by the two local helpers.
 */
#include "resolver.h"

#include "codes.h"

#include "database/engine.h"
#include "database/result.h"
#include "database/sqlfunctions.h"
#include "database/sqlquote.h"

namespace foundation {

namespace {

// Brackets a table or column name and doubles any ']' inside, so the name cannot close the quote
// early: "a]b" becomes "[a]]b]".
QString name(const QString &n)
{
    QString escaped = n;
    escaped.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + escaped + QLatin1Char(']');
}

// Booleans become 1 or 0, and doubles keep 17 significant digits so the value reads back
// unchanged. Date-times pass through formatDateTime before quoting, and every other kind is quoted
// as text.
QString literal(const QVariant &v)
{
    switch (database::valueKind(v)) {
    case database::ValueKind::Null:
        return QStringLiteral("NULL");
    case database::ValueKind::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case database::ValueKind::Integer:
        return QString::number(v.toLongLong());
    case database::ValueKind::Float:
        return QString::number(v.toDouble(), 'g', 17);
    case database::ValueKind::DateTime:
        return database::sqlQuote(database::formatDateTime(v.toDateTime()));
    default:
        return database::sqlQuote(v.toString());
    }
}

bool isKey(const ResolverTarget &t, const QString &field)
{
    for (const QString &k : t.keyFields)
        if (k.compare(field, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Matches the row by its original (loaded) values, not the current ones, so a row another user
// changed is not found. A null original needs IS NULL, because "= NULL" never matches. Example:
// fields Id and Name with key "Id" and original Id 7 give "[Id] = 7".
QString whereClause(const Delta &d, const Delta::Change &c, const ResolverTarget &t)
{
    QStringList parts;
    for (int i = 0; i < d.fields.size(); ++i) {
        if (!t.keyFields.isEmpty() && !isKey(t, d.fields.at(i).name))
            continue;
        const QVariant v = c.original.value(i);
        parts << (v.isNull() ? name(d.fields.at(i).name) + QStringLiteral(" IS NULL")
                             : name(d.fields.at(i).name) + QStringLiteral(" = ") + literal(v));
    }
    return parts.join(QStringLiteral(" AND "));
}

} // namespace

// Drops empty pieces and surrounding blanks: " Id , Code,," gives ["Id", "Code"].
QStringList ResolverTarget::splitKeys(const QString &keyFields)
{
    QStringList keys;
    for (const QString &k : keyFields.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!k.trimmed().isEmpty())
            keys << k.trimmed();
    return keys;
}

QString resolverStatement(const Delta &d, const Delta::Change &c, const ResolverTarget &t)
{
    switch (c.kind) {
    case Delta::Insert: {
        QStringList names, values;
        for (int i = 0; i < d.fields.size(); ++i) {
            const QVariant v = c.current.value(i);
            if (v.isNull())
                continue; // the column's default applies
            names << name(d.fields.at(i).name);
            values << literal(v);
        }
        // With every value null there is no column list to write, so the row takes all of its
        // defaults.
        if (names.isEmpty())
            return QStringLiteral("INSERT INTO ") + name(t.table) + QStringLiteral(" DEFAULT VALUES");
        return QStringLiteral("INSERT INTO ") + name(t.table) + QStringLiteral(" (") + names.join(QStringLiteral(", "))
               + QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    case Delta::Modify: {
        QStringList sets;
        for (int i = 0; i < d.fields.size(); ++i)
            if (c.changed(i))
                sets << name(d.fields.at(i).name) + QStringLiteral(" = ") + literal(c.current.value(i));
        // No changed field means nothing to write; applyChange then runs no statement and reports
        // success.
        if (sets.isEmpty())
            return {};
        return QStringLiteral("UPDATE ") + name(t.table) + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "))
               + QStringLiteral(" WHERE ") + whereClause(d, c, t);
    }
    case Delta::Delete:
        return QStringLiteral("DELETE FROM ") + name(t.table) + QStringLiteral(" WHERE ") + whereClause(d, c, t);
    }
    return {};
}

QString applyChange(database::Engine &db, const Delta &delta, Delta::Change &c, const ResolverTarget &target)
{
    // The drawn code is written into current before the statement is built, so the INSERT carries
    // it.
    if (c.kind == Delta::Insert && !target.codeField.isEmpty()) {
        // Under the caller's write lock, so two consoles saving at once never draw one code.
        const CodeResult code = target.codePrefix.isEmpty()
                                    ? NextCode(db, target.table, target.codeField, 6)
                                    : NextPrefixedCode(db, target.table, target.codeField, target.codePrefix, 6);
        if (!code.ok())
            return code.error;
        const int codeIndex = delta.fieldIndex(target.codeField);
        if (codeIndex >= 0)
            c.current[codeIndex] = code.code;
    }
    const QString sql = resolverStatement(delta, c, target);
    if (sql.isEmpty())
        return {};
    const database::Result r = db.execute(sql);
    if (!r.ok())
        return r.error;
    // Inserts are exempt. Zero rows on an update or delete means the where clause, built from
    // original values, no longer matched.
    if (c.kind != Delta::Insert && r.rowsAffected == 0)
        return QStringLiteral("Record not found or changed by another user (table %1).").arg(target.table);
    return {};
}

// The delta is taken by value, so codes drawn into its changes stay in this copy. An empty delta
// succeeds without opening a transaction.
ApplyResult applyDelta(database::Engine &db, Delta delta, const ResolverTarget &target)
{
    if (delta.isEmpty())
        return {};
    database::Result r = db.begin(true);
    if (!r.ok())
        return {1, r.error};
    for (Delta::Change &c : delta.changes) {
        const QString error = applyChange(db, delta, c, target);
        if (!error.isEmpty()) {
            db.rollback();
            return {1, error};
        }
    }
    r = db.commit();
    // A failed commit is also rolled back, so no transaction is left open.
    if (!r.ok()) {
        db.rollback();
        return {1, r.error};
    }
    return {};
}

} // namespace foundation
