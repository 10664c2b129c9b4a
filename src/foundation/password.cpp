/*
 * Hashes passwords with libxcrypt and checks a typed password against a stored hash or, for a
 * value isPasswordHash rejects, against the text itself. convertPlainPasswords hashes a user
 * table's plain texts in one transaction, and the built-in account's hash is kept in a QueueSys
 * row read and written through the Gateway.
 */
#include "password.h"

#include "gateway.h"

#include "database/engine.h"
#include "database/sqlquote.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace foundation {

namespace {

// yescrypt's default cost of the system library (what passwd uses for logins).
const char kPrefix[] = "$y$";

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // Every byte is looked at, so the time taken does not tell how much matched.
    int diff = int(a.size() ^ b.size());
    // Runs to the longer length with missing bytes as 0, and the size difference already in diff
    // stops a prefix from matching: "ab" against "abc" fails.
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i)
        diff |= (i < a.size() ? a.at(i) : 0) ^ (i < b.size() ? b.at(i) : 0);
    return diff == 0;
}

QByteArray cryptWith(const QByteArray &plain, const QByteArray &setting)
{
    // crypt_data is large, so it goes on the heap, and it is zeroed before use as libxcrypt asks
    // of a fresh structure.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    // setting may be a whole stored hash: crypt_r takes the scheme and salt from it, so a matching
    // password reproduces that very hash.
    const char *out = crypt_r(plain.constData(), setting.constData(), data.get());
    // A failure gives null or a text starting with '*', never a hash.
    if (!out || out[0] != '$')
        return {};
    return QByteArray(out);
}

} // namespace

bool isPasswordHash(const QString &stored)
{
    // The schemes libxcrypt reads; "$y$" is the one written.
    static const char *const prefixes[] = {"$y$", "$gy$", "$7$", "$2b$", "$2y$", "$6$", "$5$"};
    for (const char *p : prefixes)
        if (stored.startsWith(QLatin1String(p)) && stored.size() > 20)
            return true;
    return false;
}

QString hashPassword(const QString &plain)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // Null random bytes: the library draws the salt from the system's source itself.
    if (!crypt_gensalt_rn(kPrefix, 0, nullptr, 0, setting, int(sizeof setting)) || setting[0] != '$')
        return {};
    return QString::fromLatin1(cryptWith(plain.toUtf8(), QByteArray(setting)));
}

bool verifyPassword(const QString &stored, const QString &typed)
{
    if (!isPasswordHash(stored))
        return stored == typed;
    const QByteArray hash = stored.toLatin1();
    const QByteArray again = cryptWith(typed.toUtf8(), hash);
    return !again.isEmpty() && sameBytes(again, hash);
}

// Rows already holding a hash are skipped, so a rerun converts only the rest; any failure of
// hashing, an update or the commit rolls everything back and returns -1, so error must not be
// null.
int convertPlainPasswords(database::Engine &db, QString *error)
{
    database::Result r = db.begin(true);
    if (r.ok())
        r = db.execute(QStringLiteral("Select UserCode, PASSSTR From Pub_User"));
    int converted = 0;
    for (int i = 0; r.ok() && i < r.rows.size(); ++i) {
        const QString stored = database::valueText(r.rows.at(i).value(1));
        if (isPasswordHash(stored))
            continue;
        const QString hash = hashPassword(stored.trimmed());
        if (hash.isEmpty()) {
            r = database::Result::failure(QStringLiteral("The system library could not hash a password."));
            break;
        }
        const database::Result u =
            db.execute(database::sqlText(QStringLiteral("Update Pub_User Set PASSSTR=%1 Where UserCode=%2"), hash,
                                         database::valueText(r.rows.at(i).value(0))));
        if (!u.ok()) {
            r = u;
            break;
        }
        ++converted;
    }
    if (r.ok())
        r = db.commit();
    if (!r.ok()) {
        db.rollback();
        *error = r.error;
        return -1;
    }
    return converted;
}

// A missing row is no error: the hash stays empty and isDefault() holds. A failed query gives its
// error and no hash.
BuiltInPassword readBuiltInPassword(Gateway &gateway)
{
    const Outcome<RecordSet> o = gateway.OpenSql(
        database::sqlText(QStringLiteral("Select TheNumber from QueueSys where TheName=%1 and LocateID=%2"),
                          kBuiltInPasswordName, QString()));
    if (!o.ok())
        return {QString(), o.error};
    if (o.value.isEmpty())
        return {};
    return {o.value.text(0, QStringLiteral("TheNumber")).trimmed(), QString()};
}

QString changeBuiltInPassword(Gateway &gateway, const QString &newPassword)
{
    // Hashed first, so a hashing failure leaves the database untouched.
    const QString hash = hashPassword(newPassword);
    if (hash.isEmpty())
        return QStringLiteral("The system library could not hash the password.");
    const BuiltInPassword old = readBuiltInPassword(gateway);
    if (!old.error.isEmpty())
        return old.error;
    const QString sql =
        old.isDefault()
            ? database::sqlText(
                QStringLiteral("Insert Into QueueSys(TheName,TheNumber,Remark,LocateID) Values (%1,%2,NULL,%3)"),
                kBuiltInPasswordName, hash, QString())
            : database::sqlText(QStringLiteral("Update QueueSys Set TheNumber=%1 where TheName=%2 and LocateID=%3"),
                                hash, kBuiltInPasswordName, QString());
    if (!gateway.ExecSql(sql))
        return gateway.lastError();
    return {};
}

} // namespace foundation
