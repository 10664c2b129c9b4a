#pragma once

#include "recordset.h"

namespace database {
class Engine;
}

namespace foundation {

// The business configuration's packet: business rows (Pellow) with, as the nested data
// set "AdoPellowDetail", their member-level variants (PrintVIPQueue), linked on
// LocateID and ServiceTypeID.
struct PellowData {
    RecordSet master;
    RecordSet detail;
    QByteArray toCbor() const;
    static PellowData fromCbor(const QByteArray &bytes, QString *error);
    // "Select * from Pellow where 1=1 " + filter, and each row's variants.
    static PellowData load(database::Engine &db, const QString &filter, QString *error);
};

struct PellowDelta {
    Delta master;
    Delta detail;
    QByteArray toCbor() const;
    static PellowDelta fromCbor(const QByteArray &bytes, QString *error);
};

// Stores a PellowDelta in one transaction, business rows before their variants. A new
// business gets ServiceTypeID from NextCode; a new variant gets VIPCode from
// NextPrefixedCode ("V", 6), and the ServiceTypeID of a business inserted with it.
// Returns the rows that failed (0 or 1: the first failure undoes everything).
int savePellowDelta(database::Engine &db, const PellowDelta &delta, QString *error);

} // namespace foundation
