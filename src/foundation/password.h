#pragma once

#include <QString>

namespace database {
class Engine;
}

namespace foundation {

class Gateway;

// Passwords are kept as salted slow hashes (yescrypt, "$y$…", through libxcrypt). A
// stored value that is no hash is an old plain-text password and still compares as
// text, so a database from before keeps working until it is converted.
bool isPasswordHash(const QString &stored);
// A fresh salt every call; empty when the system library cannot hash (never the
// plain text).
QString hashPassword(const QString &plain);
// typed against stored: a hash is checked by hashing typed with its salt; anything
// else is compared as text, exactly (callers trim as their login always did).
bool verifyPassword(const QString &stored, const QString &typed);

// The one-time conversion of a database from before: every staff password kept as
// text becomes the hash of that text, trimmed (every login trims the stored value).
// All rows or none; returns how many were converted, -1 with *error on failure.
int convertPlainPasswords(database::Engine &db, QString *error);

// The built-in account of the console ("Wren") has no Pub_User row: its password hash
// is a QueueSys row of no store. Without that row the account still has its old default.
inline const QString kBuiltInAccount = QStringLiteral("Wren");
inline const QString kBuiltInPasswordName = QStringLiteral("BuiltInPassword");
inline const QString kBuiltInDefaultPassword = QStringLiteral("Wren");

struct BuiltInPassword {
    QString hash;  // empty while the default is unchanged
    QString error; // the look-up failed (the caller refuses the login)
    bool isDefault() const { return hash.isEmpty(); }
};
BuiltInPassword readBuiltInPassword(Gateway &gateway);
// Stores the hash of a new password; empty on success, else the failure.
QString changeBuiltInPassword(Gateway &gateway, const QString &newPassword);

} // namespace foundation
