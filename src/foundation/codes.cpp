/*
 * Works out the next code for a table column: it reads the column's current maximum through the
 * engine, adds one and zero-fills the result to a fixed width. Both public functions share the
 * maxId and increment steps. NextPrefixedCode strips the prefix before counting and puts it back
 * afterwards. Failures come back in CodeResult.error instead of being raised.
 */
#include "codes.h"

#include "database/engine.h"

namespace foundation {

QString PadLeft(const QString &text, int width, QChar fill)
{
    // The text is never truncated: PadLeft("10000", 4, '0') stays "10000", so a code can grow past
    // its width.
    if (width <= text.size())
        return text;
    return QString(width - text.size(), fill) + text;
}

namespace {

CodeResult maxId(database::Engine &db, const QString &sql, QString *id)
{
    const database::Result r = db.execute(sql);
    if (!r.ok())
        return {QString(), r.error};
    *id = r.text(0, QStringLiteral("Id")).trimmed();
    return {};
}

CodeResult increment(const QString &number, const QString &prefix, int width)
{
    bool ok = false;
    const qlonglong n = number.toLongLong(&ok);
    if (!ok)
        return {QString(), QStringLiteral("'%1' is not a valid integer value").arg(number)};
    // Example: number "0099", prefix "A", width 5 gives 99+1 = 100, padded to 4 digits, so the
    // result is "A0100".
    return {prefix + PadLeft(QString::number(n + 1), width - int(prefix.size()), QLatin1Char('0')), QString()};
}

} // namespace

CodeResult NextCode(database::Engine &db, const QString &table, const QString &column, int width)
{
    const QString sql = table.toUpper() == QLatin1String("PUB_USER")
                            ? QStringLiteral("Select max(UserCode) as Id From Pub_user where UserCode<>'Admin'")
                            : QStringLiteral("Select max(") + column + QStringLiteral(") as Id From ") + table;
    QString id;
    CodeResult r = maxId(db, sql, &id);
    if (!r.ok())
        return r;
    // An empty maximum starts the sequence at 1; for example, width 4 gives "0001".
    if (id.isEmpty())
        return {PadLeft(QStringLiteral("1"), width, QLatin1Char('0')), QString()};
    return increment(id, QString(), width);
}

CodeResult NextPrefixedCode(database::Engine &db, const QString &table, const QString &column, const QString &prefix,
                            int width)
{
    QString id;
    CodeResult r = maxId(db, QStringLiteral("Select max(") + column + QStringLiteral(") as Id From ") + table, &id);
    if (!r.ok())
        return r;
    if (id.isEmpty())
        return {prefix + PadLeft(QStringLiteral("1"), width - int(prefix.size()), QLatin1Char('0')), QString()};
    // mid drops as many leading characters as the prefix has, so it assumes the stored maximum
    // begins with that prefix.
    return increment(id.mid(prefix.size()), prefix, width);
}

} // namespace foundation
