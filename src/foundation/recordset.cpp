/*
 * Holds a query result as fields plus two row lists: the base, as loaded or last merged, and the
 * current rows, each remembering its base index or, when appended, none. Edits touch only current
 * rows; delta compares the two lists into deleted, modified and inserted rows, and mergeChangeLog
 * makes the current rows the new base once a save succeeds. Packets and deltas are CBOR maps with
 * a field list of names and type names: a RecordSet is written through CborWriter and read as a
 * stream by PacketReader, a Delta read as a QCborValue tree. Date-times travel as text and are
 * parsed back only for fields declared datetime.
 */
#include "recordset.h"

#include "database/result.h"
#include "database/sqlfunctions.h"

#include "cborwriter.h"
#include <QCborArray>
#include <QCborMap>

#include <QCborStreamReader>
#include <QCborValue>

namespace foundation {

namespace {

struct TypeName {
    QMetaType::Type type;
    const char *name;
};
// Both LongLong and Int are written as "integer" and reading takes the first match, so an Int
// field comes back as LongLong; a type not listed goes out as "string" and comes back as QString.
const TypeName kTypeNames[] = {
    {QMetaType::QString, "string"},   {QMetaType::LongLong, "integer"}, {QMetaType::Int, "integer"},
    {QMetaType::Double, "float"},     {QMetaType::Bool, "boolean"},     {QMetaType::QDateTime, "datetime"},
    {QMetaType::QByteArray, "bytes"},
};

// Case-insensitive; the first of two like-named fields wins.
int indexOf(const QVector<Field> &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void writeValue(CborWriter &w, const QVariant &v)
{
    // Chosen by database::valueKind, not by the field's declared type; integers are widened to 64
    // bits and date-times go out as formatDateTime text.
    switch (database::valueKind(v)) {
    case database::ValueKind::Null:
        w.append(nullptr);
        break;
    case database::ValueKind::Integer:
        w.append(qint64(v.toLongLong()));
        break;
    case database::ValueKind::Float:
        w.append(v.toDouble());
        break;
    case database::ValueKind::Bool:
        w.append(v.toBool());
        break;
    case database::ValueKind::DateTime:
        w.append(database::formatDateTime(v.toDateTime()));
        break;
    case database::ValueKind::Bytes:
        w.append(v.toByteArray());
        break;
    case database::ValueKind::Text:
        w.append(v.toString());
    }
}

void writeFields(CborWriter &w, const QVector<Field> &fields)
{
    w.startArray(quint64(fields.size()));
    for (const Field &f : fields) {
        w.startMap(2);
        w.append(QLatin1String("name"));
        w.append(f.name);
        w.append(QLatin1String("type"));
        w.append(fieldTypeName(f.type));
        w.endMap();
    }
    w.endArray();
}

void writeValues(CborWriter &w, const QVector<QVariant> &values)
{
    w.startArray(quint64(values.size()));
    for (const QVariant &v : values)
        writeValue(w, v);
    w.endArray();
}

QVariant readValue(const QCborValue &c, const Field &f)
{
    if (c.isNull() || c.isUndefined())
        return {};
    if (c.isString()) {
        // Text in a datetime field becomes a QDateTime only when it parses; otherwise it stays
        // text rather than failing the read.
        if (f.type == QMetaType::QDateTime) {
            bool ok = false;
            const QDateTime dt = database::parseDateTime(c.toString(), &ok);
            if (ok)
                return dt;
        }
        return c.toString();
    }
    if (c.isInteger())
        return c.toInteger();
    if (c.isDouble())
        return c.toDouble();
    if (c.isBool())
        return c.toBool();
    if (c.isByteArray())
        return c.toByteArray();
    return c.toVariant();
}

// Fields are appended to *fields; a description without a type, or with an unknown one, gives
// QString.
bool readFields(const QCborValue &v, QVector<Field> *fields, QString *error)
{
    if (!v.isArray()) {
        *error = QStringLiteral("The data packet has no field list.");
        return false;
    }
    for (const QCborValue &f : v.toArray()) {
        // A computed column may have no name (a scalar function's result).
        if (!f[QLatin1String("name")].isString()) {
            *error = QStringLiteral("The data packet has a field description without a name.");
            return false;
        }
        fields->push_back(
            {f[QLatin1String("name")].toString(), fieldTypeFromName(f[QLatin1String("type")].toString())});
    }
    return true;
}

bool readValues(const QCborValue &v, const QVector<Field> &fields, QVector<QVariant> *out, QString *error)
{
    const QCborArray a = v.toArray();
    // Each row must be an array of exactly one value per field; a non-array counts as a mismatch,
    // as toArray would give an empty array.
    if (!v.isArray() || a.size() != fields.size()) {
        *error = QStringLiteral("A row of the data packet does not match its field list.");
        return false;
    }
    out->reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i)
        out->push_back(readValue(a.at(i), fields.at(i)));
    return true;
}

// Sets *error only on failure and never clears it, so callers clear it first; the value is
// returned either way and the caller checks error.
QCborValue parse(const QByteArray &bytes, const char *what, QString *error)
{
    QCborParserError pe;
    const QCborValue v = QCborValue::fromCbor(bytes, &pe);
    if (pe.error != QCborError::NoError)
        *error = QStringLiteral("The %1 cannot be read: %2").arg(QLatin1String(what), pe.errorString());
    else if (!v.isMap())
        *error = QStringLiteral("The %1 cannot be read: it is not a map.").arg(QLatin1String(what));
    return v;
}

// Streams a packet {"fields": [{"name", "type"}…], "rows": [[…]…]}.
class PacketReader {
public:
    explicit PacketReader(const QByteArray &bytes) : m_r(bytes) {}
    // Its own message first, else the stream reader's error.
    QString error() { return m_error.isEmpty() ? m_r.lastError().toString() : m_error; }

    bool read(QVector<Field> *fields, QVector<QVector<QVariant>> *rows)
    {
        // Keys may come in any order except that rows must follow fields; unknown keys are
        // skipped. Fields without rows read as an empty set, and success needs a clean container
        // exit and no stream error.
        if (!m_r.isMap() || !m_r.enterContainer())
            return fail("it is not a map");
        bool haveFields = false;
        while (m_r.hasNext()) {
            QString key;
            if (!text(&key))
                return fail("a key is not text");
            if (key == QLatin1String("fields")) {
                if (!readFields(fields))
                    return false;
                haveFields = true;
            } else if (key == QLatin1String("rows")) {
                if (!haveFields)
                    return fail("rows come before the field list");
                if (!readRows(*fields, rows))
                    return false;
            } else if (!m_r.next()) {
                return false;
            }
        }
        if (!haveFields)
            return fail("it has no field list");
        return m_r.leaveContainer() && m_r.lastError() == QCborError::NoError;
    }

private:
    bool fail(const char *why)
    {
        if (m_error.isEmpty())
            m_error = QLatin1String(why);
        return false;
    }

    bool text(QString *out)
    {
        // Returns false without reading when the item is no text. A text may arrive in chunks: the
        // first is moved into out, the rest appended, and only the closing EndOfString status
        // counts as success, so an error in any chunk fails.
        if (!m_r.isString())
            return false;
        auto chunk = m_r.readString();
        *out = chunk.status == QCborStreamReader::Ok ? std::move(chunk.data) : QString();
        if (chunk.status == QCborStreamReader::Ok)
            chunk = m_r.readString();
        while (chunk.status == QCborStreamReader::Ok) { // a text sent in pieces
            *out += chunk.data;
            chunk = m_r.readString();
        }
        return chunk.status == QCborStreamReader::EndOfString;
    }

    bool bytes(QByteArray *out)
    {
        // Same as text for byte strings; the caller has already switched on the type.
        out->clear();
        auto chunk = m_r.readByteArray();
        while (chunk.status == QCborStreamReader::Ok) {
            *out += chunk.data;
            chunk = m_r.readByteArray();
        }
        return chunk.status == QCborStreamReader::EndOfString;
    }

    bool readFields(QVector<Field> *fields)
    {
        if (!m_r.isArray() || !m_r.enterContainer())
            return fail("the field list is not a list");
        while (m_r.hasNext()) {
            if (!m_r.isMap() || !m_r.enterContainer())
                return fail("a field description is not a map");
            Field f;
            bool named = false;
            while (m_r.hasNext()) {
                QString key, value;
                if (!text(&key))
                    return fail("a field key is not text");
                // A name or type whose value is not text fails text without reading, so the last
                // branch skips that value; a non-text name therefore ends in the no-name failure.
                if (key == QLatin1String("name") && text(&value)) {
                    f.name = value;
                    named = true;
                } else if (key == QLatin1String("type") && text(&value)) {
                    f.type = fieldTypeFromName(value);
                } else if (!m_r.next()) {
                    return false;
                }
            }
            if (!named)
                return fail("a field description has no name");
            // Not checked here; a stream error still fails read's final lastError check.
            m_r.leaveContainer();
            fields->push_back(f);
        }
        return m_r.leaveContainer();
    }

    bool value(const Field &f, QVariant *out)
    {
        // Reading a string or byte string advances the stream itself, so only the other branches
        // call next(). Half-precision floats, tags and nested arrays or maps fall to the default
        // and fail the whole packet.
        switch (m_r.type()) {
        case QCborStreamReader::UnsignedInteger:
        case QCborStreamReader::NegativeInteger:
            *out = qlonglong(m_r.toInteger());
            return m_r.next();
        case QCborStreamReader::Double:
            *out = m_r.toDouble();
            return m_r.next();
        case QCborStreamReader::Float:
            *out = double(m_r.toFloat());
            return m_r.next();
        case QCborStreamReader::SimpleType:
            // Null, undefined and any other simple value read as a null QVariant.
            if (m_r.isBool())
                *out = m_r.toBool();
            else
                *out = QVariant(); // null, undefined
            return m_r.next();
        case QCborStreamReader::String: {
            QString s;
            if (!text(&s))
                return false;
            if (f.type == QMetaType::QDateTime) {
                bool ok = false;
                const QDateTime dt = database::parseDateTime(s, &ok);
                if (ok) {
                    *out = dt;
                    return true;
                }
            }
            *out = s;
            return true;
        }
        case QCborStreamReader::ByteArray: {
            QByteArray b;
            if (!bytes(&b))
                return false;
            *out = b;
            return true;
        }
        default:
            return fail("a value is of a kind packets do not hold");
        }
    }

    bool readRows(const QVector<Field> &fields, QVector<QVector<QVariant>> *rows)
    {
        if (!m_r.isArray())
            return fail("the rows are not a list");
        // The reservation is capped at 1,048,576 rows, so a packet declaring, say, 2^40 rows
        // cannot force a huge allocation before any row is read.
        if (m_r.isLengthKnown())
            rows->reserve(qsizetype(qMin<quint64>(m_r.length(), 1u << 20)));
        if (!m_r.enterContainer())
            return false;
        while (m_r.hasNext()) {
            // A declared row length is checked here; an indefinite-length row is counted while
            // read.
            if (!m_r.isArray() || (m_r.isLengthKnown() && m_r.length() != quint64(fields.size())))
                return fail("a row does not match its field list");
            if (!m_r.enterContainer())
                return false;
            QVector<QVariant> row;
            row.reserve(fields.size());
            while (m_r.hasNext()) {
                // Stops an indefinite-length row with extra values before fields.at is asked for
                // an index past the end.
                if (row.size() == fields.size())
                    return fail("a row does not match its field list");
                QVariant v;
                if (!value(fields.at(row.size()), &v))
                    return false;
                row.push_back(std::move(v));
            }
            if (row.size() != fields.size())
                return fail("a row does not match its field list");
            m_r.leaveContainer();
            rows->push_back(std::move(row));
        }
        return m_r.leaveContainer();
    }

    QCborStreamReader m_r;
    QString m_error;
};

} // namespace

QString fieldTypeName(QMetaType::Type type)
{
    for (const TypeName &t : kTypeNames)
        if (t.type == type)
            return QLatin1String(t.name);
    return QStringLiteral("string");
}

QMetaType::Type fieldTypeFromName(const QString &name)
{
    for (const TypeName &t : kTypeNames)
        if (name == QLatin1String(t.name))
            return t.type;
    return QMetaType::QString;
}

bool Delta::Change::changed(int field) const
{
    // For inserts and deletes every field counts as changed.
    if (kind != Modify)
        return true;
    return !RecordSet::sameValue(original.value(field), current.value(field));
}

int Delta::fieldIndex(const QString &name) const { return indexOf(fields, name); }

QByteArray Delta::toCbor() const
{
    // Indexed by c.kind, so this order must match Delta's Insert, Modify and Delete values.
    static const char *const kinds[] = {"insert", "modify", "delete"};
    QByteArray out;
    CborWriter w(&out);
    w.startMap(2);
    w.append(QLatin1String("fields"));
    writeFields(w, fields);
    w.append(QLatin1String("changes"));
    w.startArray(quint64(changes.size()));
    for (const Change &c : changes) {
        w.startMap(3);
        w.append(QLatin1String("kind"));
        w.append(QLatin1String(kinds[c.kind]));
        w.append(QLatin1String("original"));
        // Both lists are always written; an insert's original and a delete's current go out empty.
        writeValues(w, c.original);
        w.append(QLatin1String("current"));
        writeValues(w, c.current);
        w.endMap();
    }
    w.endArray();
    w.endMap();
    return out;
}

Delta Delta::fromCbor(const QByteArray &bytes, QString *error)
{
    error->clear();
    Delta d;
    const QCborValue v = parse(bytes, "delta", error);
    if (!error->isEmpty() || !readFields(v[QLatin1String("fields")], &d.fields, error))
        return {};
    if (!v[QLatin1String("changes")].isArray()) {
        *error = QStringLiteral("The delta has no change list.");
        return {};
    }
    for (const QCborValue &c : v[QLatin1String("changes")].toArray()) {
        Change ch;
        const QString kind = c[QLatin1String("kind")].toString();
        if (kind == QLatin1String("insert"))
            ch.kind = Insert;
        else if (kind == QLatin1String("modify"))
            ch.kind = Modify;
        else if (kind == QLatin1String("delete"))
            ch.kind = Delete;
        else {
            *error = QStringLiteral("The delta holds a change of unknown kind \"%1\".").arg(kind);
            return {};
        }
        // original is read only for modify and delete, current only for insert and modify, so the
        // empty lists the writer sends are not read; any failure returns an empty Delta.
        if ((ch.kind != Insert && !readValues(c[QLatin1String("original")], d.fields, &ch.original, error))
            || (ch.kind != Delete && !readValues(c[QLatin1String("current")], d.fields, &ch.current, error)))
            return {};
        d.changes.push_back(ch);
    }
    return d;
}

RecordSet::RecordSet(QVector<Field> fields) : m_fields(std::move(fields)) {}

RecordSet RecordSet::fromResult(const database::Result &result)
{
    RecordSet rs;
    // A statement without a result set gives a set with no fields and no rows.
    if (!result.hasResultSet)
        return rs;
    rs.m_fields.reserve(result.columns.size());
    for (const database::Column &c : result.columns)
        rs.m_fields.push_back({c.name, c.type});
    // Base and current rows are copies of the same result rows; Qt's implicit sharing keeps them
    // on one buffer until first written, which isModified's pointer test relies on.
    rs.m_base = result.rows;
    rs.m_rows.resize(result.rows.size());
    for (int i = 0; i < result.rows.size(); ++i)
        rs.m_rows[i] = {result.rows.at(i), i};
    return rs;
}

int RecordSet::fieldIndex(const QString &name) const { return indexOf(m_fields, name); }

QVariant RecordSet::value(int row, int field) const
{
    // Out of range gives a null QVariant, so an unknown field name reads as null.
    if (row < 0 || row >= m_rows.size() || field < 0 || field >= m_fields.size())
        return {};
    return m_rows.at(row).values.at(field);
}

QVariant RecordSet::value(int row, const QString &name) const { return value(row, fieldIndex(name)); }

QString RecordSet::text(int row, const QString &name) const { return database::valueText(value(row, name)); }

int RecordSet::appendRow(const QVector<QVariant> &values)
{
    Row r;
    r.values = values;
    // Padded with nulls or cut to the field count.
    r.values.resize(m_fields.size());
    m_rows.push_back(r);
    return int(m_rows.size()) - 1;
}

bool RecordSet::setValue(int row, int field, const QVariant &value)
{
    if (row < 0 || row >= m_rows.size() || field < 0 || field >= m_fields.size())
        return false;
    // The first write to a loaded row detaches its values from the base row, which isModified
    // notices by the data pointers.
    m_rows[row].values[field] = value;
    return true;
}

bool RecordSet::setValue(int row, const QString &name, const QVariant &value)
{
    return setValue(row, fieldIndex(name), value);
}

void RecordSet::deleteRow(int row)
{
    // Removing a loaded row leaves its base row unreferenced, which delta reports as a Delete;
    // removing an appended row leaves no trace.
    if (row >= 0 && row < m_rows.size())
        m_rows.remove(row);
}

bool RecordSet::isModified(int row) const
{
    const Row &r = m_rows.at(row);
    // An appended row is an insert, never a modify.
    if (r.origin < 0)
        return false;
    const QVector<QVariant> &base = m_base.at(r.origin);
    if (r.values.constData() == base.constData())
        return false; // still sharing the loaded row: never written to
    // A value set back to what was loaded counts as unmodified, since values are compared one by
    // one.
    for (int i = 0; i < r.values.size(); ++i)
        if (!sameValue(r.values.at(i), base.at(i)))
            return true;
    return false;
}

QVariant RecordSet::originalValue(int row, int field) const
{
    const Row &r = m_rows.at(row);
    return r.origin < 0 ? QVariant() : m_base.at(r.origin).value(field);
}

int RecordSet::changeCount() const
{
    // Runs on every edit of a grid: counts without building the delta.
    int count = int(m_base.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).origin < 0)
            ++count;
        else if (!isModified(i))
            --count;
    }
    return count;
}

Delta RecordSet::delta() const
{
    Delta d;
    d.fields = m_fields;
    // Marks the base rows some current row still points at; the rest were deleted.
    QVector<bool> kept(m_base.size(), false);
    for (const Row &r : m_rows)
        if (r.origin >= 0)
            kept[r.origin] = true;
    // Changes come out as deletes, then modifies, then inserts, each group in row order.
    for (int i = 0; i < m_base.size(); ++i)
        if (!kept.at(i))
            d.changes.push_back({Delta::Delete, m_base.at(i), {}});
    for (int i = 0; i < m_rows.size(); ++i)
        if (isModified(i))
            d.changes.push_back({Delta::Modify, m_base.at(m_rows.at(i).origin), m_rows.at(i).values});
    for (const Row &r : m_rows)
        if (r.origin < 0)
            d.changes.push_back({Delta::Insert, {}, r.values});
    return d;
}

void RecordSet::mergeChangeLog()
{
    // After a successful save: the current rows become the base in their present order and share
    // its data again, after which delta() is empty.
    m_base.clear();
    m_base.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        m_base.push_back(m_rows.at(i).values);
        m_rows[i].origin = i;
    }
}

void RecordSet::undoAll()
{
    // Drops appended rows, brings back deleted ones and undoes edits, leaving the rows in base
    // order.
    m_rows.resize(m_base.size());
    for (int i = 0; i < m_base.size(); ++i)
        m_rows[i] = {m_base.at(i), i};
}

QByteArray RecordSet::toCbor() const
{
    QByteArray out;
    // Roughly 12 bytes per value, to avoid repeated growth while writing.
    out.reserve(64 + m_rows.size() * m_fields.size() * 12);
    CborWriter w(&out);
    w.startMap(2);
    w.append(QLatin1String("fields"));
    writeFields(w, m_fields);
    w.append(QLatin1String("rows"));
    // Only the current rows are written, so a set read from the packet has no pending changes.
    w.startArray(quint64(m_rows.size()));
    for (const Row &r : m_rows)
        writeValues(w, r.values);
    w.endArray();
    w.endMap();
    return out;
}

RecordSet RecordSet::fromCbor(const QByteArray &bytes, QString *error)
{
    // Read as a stream: a packet of many rows never becomes a tree of QCborValues.
    error->clear();
    RecordSet rs;
    PacketReader p(bytes);
    // Rows go into the base; undoAll then makes the current rows from it.
    if (!p.read(&rs.m_fields, &rs.m_base)) {
        *error = QStringLiteral("The data packet cannot be read: %1").arg(p.error());
        return {};
    }
    rs.undoAll();
    return rs;
}

bool RecordSet::sameValue(const QVariant &a, const QVariant &b)
{
    // A null value equals only another null.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.typeId() == b.typeId())
        return a == b;
    // Values of different types compare by their database::valueText, so a LongLong read from a
    // packet and an Int loaded from the database are equal when their texts are.
    return database::valueText(a) == database::valueText(b);
}

} // namespace foundation
