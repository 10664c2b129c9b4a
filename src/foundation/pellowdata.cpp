/*
 * Reads, packs and stores the business configuration as a master/detail pair. load runs one query
 * for the Pellow rows and one per row for its PrintVipQueue rows; toCbor and fromCbor wrap each
 * half's own packet as a byte string in a two-key CBOR map. savePellowDelta applies every master
 * change and then every detail change inside one transaction, handing the ServiceTypeID given to
 * each newly inserted business on to the variants inserted with it.
 */
#include "pellowdata.h"

#include "resolver.h"

#include "database/engine.h"
#include "database/sqlquote.h"

#include <QCborMap>
#include <QCborValue>
#include <QHash>

namespace foundation {

namespace {

const QLatin1String kMaster("master");
const QLatin1String kDetail("AdoPellowDetail");

// Anything but a map holding both halves as byte strings gives one general error, whatever part is
// wrong.
bool splitPair(const QByteArray &bytes, QByteArray *master, QByteArray *detail, QString *error)
{
    QCborParserError pe;
    const QCborValue v = QCborValue::fromCbor(bytes, &pe);
    if (pe.error != QCborError::NoError || !v.isMap() || !v[kMaster].isByteArray() || !v[kDetail].isByteArray()) {
        *error = QStringLiteral("The business packet cannot be read.");
        return false;
    }
    *master = v[kMaster].toByteArray();
    *detail = v[kDetail].toByteArray();
    return true;
}

// A master/detail pair (PellowData, PellowDelta) from its packet; each half reads itself.
template <typename Pair>
Pair pairFromCbor(const QByteArray &bytes, QString *error)
{
    using Part = decltype(Pair::master);
    Pair d;
    QByteArray m, dt;
    if (!splitPair(bytes, &m, &dt, error))
        return d;
    d.master = Part::fromCbor(m, error);
    // The detail is read only when the master read cleanly; after a failure error is set and the
    // detail stays empty.
    if (error->isEmpty())
        d.detail = Part::fromCbor(dt, error);
    return d;
}

QByteArray joinPair(const QByteArray &master, const QByteArray &detail)
{
    QCborMap m;
    m.insert(kMaster, master);
    m.insert(kDetail, detail);
    return QCborValue(m).toCbor();
}

// The 0x1F separator keeps apart pairs that plain joining would merge: LocateID "1" with
// ServiceTypeID "23" and "12" with "3" give different keys. A field index of -1 adds an empty
// value.
QString link(const QVector<QVariant> &row, int locate, int type)
{
    return row.value(locate).toString() + QLatin1Char('\x1f') + row.value(type).toString();
}

} // namespace

QByteArray PellowData::toCbor() const { return joinPair(master.toCbor(), detail.toCbor()); }

PellowData PellowData::fromCbor(const QByteArray &bytes, QString *error)
{
    return pairFromCbor<PellowData>(bytes, error);
}

PellowData PellowData::load(database::Engine &db, const QString &filter, QString *error)
{
    PellowData d;
    // filter is appended as it stands, so an empty one loads every business and a non-empty one is
    // read as more of the where clause.
    database::Result r = db.execute(QStringLiteral("Select * from Pellow where 1=1 ") + filter);
    if (!r.ok()) {
        *error = r.error;
        return {};
    }
    d.master = RecordSet::fromResult(r);
    // Matches nothing but gives PrintVipQueue's columns, so the detail set has its fields even
    // when no business was loaded.
    database::Result details = db.execute(QStringLiteral("Select * from PrintVipQueue where 1=0"));
    for (int i = 0; details.ok() && i < d.master.rowCount(); ++i) {
        const database::Result part = db.execute(database::sqlText(
            QStringLiteral("Select * from PrintVipQueue\n where LocateID=%1 and servicetypeID=%2"),
            d.master.text(i, QStringLiteral("LocateID")), d.master.text(i, QStringLiteral("ServiceTypeID"))));
        if (!part.ok())
            details = part;
        else
            details.rows += part.rows;
    }
    if (!details.ok()) {
        *error = details.error;
        return {};
    }
    d.detail = RecordSet::fromResult(details);
    return d;
}

QByteArray PellowDelta::toCbor() const { return joinPair(master.toCbor(), detail.toCbor()); }

PellowDelta PellowDelta::fromCbor(const QByteArray &bytes, QString *error)
{
    return pairFromCbor<PellowDelta>(bytes, error);
}

int savePellowDelta(database::Engine &db, const PellowDelta &input, QString *error)
{
    // A copy, since detail inserts' ServiceTypeID is rewritten below and applyChange is handed
    // each change by reference.
    PellowDelta delta = input;
    const ResolverTarget masterTarget{QStringLiteral("Pellow"),
                                      {QStringLiteral("ServiceTypeID"), QStringLiteral("LocateID")},
                                      QStringLiteral("ServiceTypeID"),
                                      QString()};
    const ResolverTarget detailTarget{
        QStringLiteral("PrintVIPQueue"),
        {QStringLiteral("ServiceTypeID"), QStringLiteral("LocateID"), QStringLiteral("VIPCode")},
        QStringLiteral("VIPCode"),
        QStringLiteral("V")};
    const int mLocate = delta.master.fieldIndex(QStringLiteral("LocateID"));
    const int mType = delta.master.fieldIndex(QStringLiteral("ServiceTypeID"));
    const int dLocate = delta.detail.fieldIndex(QStringLiteral("LocateID"));
    const int dType = delta.detail.fieldIndex(QStringLiteral("ServiceTypeID"));

    database::Result r = db.begin(true);
    if (!r.ok()) {
        *error = r.error;
        return 1;
    }
    // Every failure rolls back all earlier changes and reports one failed row.
    auto failed = [&](const QString &e) {
        db.rollback();
        *error = e;
        return 1;
    };
    // The key a business had on the client → the key it got here.
    QHash<QString, QString> newKeys;
    for (Delta::Change &c : delta.master.changes) {
        // The client-side key is taken before applyChange; the ServiceTypeID read from c.current
        // after it is the stored one. Example: a business at LocateID "01" sent as "T1" and stored
        // as "0005" maps "01\x1fT1" to "0005".
        const QString before = c.kind == Delta::Insert ? link(c.current, mLocate, mType) : QString();
        const QString e = applyChange(db, delta.master, c, masterTarget);
        if (!e.isEmpty())
            return failed(e);
        if (c.kind == Delta::Insert && mType >= 0)
            newKeys.insert(before, c.current.value(mType).toString());
    }
    for (Delta::Change &c : delta.detail.changes) {
        // Only detail inserts whose LocateID and ServiceTypeID match a business inserted in this
        // same delta are relinked; modified and deleted variants keep their keys.
        if (c.kind == Delta::Insert && dType >= 0) {
            const auto it = newKeys.constFind(link(c.current, dLocate, dType));
            if (it != newKeys.constEnd())
                c.current[dType] = *it;
        }
        const QString e = applyChange(db, delta.detail, c, detailTarget);
        if (!e.isEmpty())
            return failed(e);
    }
    r = db.commit();
    if (!r.ok())
        return failed(r.error);
    return 0;
}

} // namespace foundation
