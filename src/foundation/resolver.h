#pragma once

#include "recordset.h"

#include <QStringList>

namespace database {
class Engine;
}

namespace foundation {

// How a delta becomes statements on one table. Key fields identify a row (they form
// the where clause); every field is written. Without key fields a row is identified by
// all of its loaded values.
struct ResolverTarget {
    QString table;
    QStringList keyFields; // comma-separated in the callers' texts
    QString codeField;     // filled with NextCode(table, codeField, 6) on insert; may be empty
    QString codePrefix;    // with it, NextPrefixedCode(table, codeField, codePrefix, 6) instead
    static QStringList splitKeys(const QString &keyFields);
};

// The statement for one change (values quoted by the one helper). Empty when the
// change writes nothing (a modification of no field that is written).
QString resolverStatement(const Delta &delta, const Delta::Change &change, const ResolverTarget &target);

struct ApplyResult {
    int errorCount = 0;
    QString error; // the first failure
};

// Applies one change inside the caller's write transaction: draws the code of an
// inserted row first (into change.current). Empty on success, else the failure.
QString applyChange(database::Engine &db, const Delta &delta, Delta::Change &change, const ResolverTarget &target);

// Applies every change in one transaction, stopping at the first failure (which undoes
// them all): the rows are either all stored or none. An update or deletion that finds
// no row counts as a failure (another user changed or removed it).
ApplyResult applyDelta(database::Engine &db, Delta delta, const ResolverTarget &target);

} // namespace foundation
