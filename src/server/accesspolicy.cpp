/*
 * Loads the keys that callers present, ties each key to a class of allowed statement shapes read
 * from list files, and checks every client statement against that class. load reads "class key"
 * lines and builds one shared CallerClass per distinct class name, reading its lists once.
 * singleKey instead builds a policy with a single catch-all class. classFor turns a key into its
 * class, and ClientGate::admit refuses schema statements for everyone and unlisted shapes for
 * callers bound to a list. After record opens an append file, noteShape writes each distinct
 * class-and-shape line to it once, under the recorder's mutex.
 */
#include "accesspolicy.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace server {

namespace {

// Compares every character, so the time taken does not tell how much matched.
bool sameKey(const QString &a, const QString &b)
{
    // The size XOR makes keys of different lengths differ even when one is a prefix of the other
    // ("abc" against "abcd" gives 3^4 = 7). The loop then runs to the longer length, padding the
    // shorter key with zero.
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    int diff = int(x.size() ^ y.size());
    for (qsizetype i = 0; i < qMax(x.size(), y.size()); ++i)
        diff |= (i < x.size() ? x.at(i) : 0) ^ (i < y.size() ? y.at(i) : 0);
    return diff == 0;
}

// Adds the hash of each trimmed line that is neither empty nor a "#" comment. Fails only when the
// file cannot be opened.
bool readList(const QString &path, QSet<quint64> *shapes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("Cannot read the statement list \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            shapes->insert(database::statementShapeHash(line));
    }
    return true;
}

} // namespace

QString methodEntry(const QString &method, const QString &detail)
{
    // Both parts are lower-cased, so ("SaveData", "Region RegionId") gives "@savedata region
    // regionid".
    QString e = QLatin1Char('@') + method.toLower();
    if (!detail.isEmpty())
        e += QLatin1Char(' ') + detail.toLower();
    return e;
}

struct AccessPolicy::Recorder {
    QMutex lock;
    QFile file;
    QSet<QString> seen;
};

AccessPolicy AccessPolicy::singleKey(const QString &key)
{
    AccessPolicy p;
    // With an empty key, m_keys stays empty, so keyRequired() is false and classFor returns this
    // class for any key.
    auto open = std::make_shared<CallerClass>();
    open->name = QStringLiteral("any");
    open->anyData = true;
    if (key.isEmpty())
        p.m_open = open;
    else
        p.m_keys.push_back({key, open});
    return p;
}

bool AccessPolicy::load(const QString &keysFile, const QString &listsDir, QString *error, bool learning)
{
    QFile f(keysFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("Cannot read the keys file \"%1\": %2").arg(keysFile, f.errorString());
        return false;
    }
    // The state is reset only after the file opens, so an unreadable keys file leaves the previous
    // keys in place.
    m_keys.clear();
    m_open.reset();
    m_perProgram = true;
    const QString dir = listsDir.isEmpty() ? QStringLiteral(":/allowlists") : listsDir;
    QHash<QString, std::shared_ptr<CallerClass>> classes;
    QTextStream in(&f);
    int lineNo = 0;
    static const QRegularExpression blank(QStringLiteral("\\s+"));
    while (!in.atEnd()) {
        ++lineNo;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(blank);
        if (parts.size() != 2 || parts.at(1).size() < 8) {
            *error = QStringLiteral("%1 line %2: expected \"class key\" with a key of at least 8 characters.")
                         .arg(keysFile)
                         .arg(lineNo);
            return false;
        }
        const QString name = parts.at(0).toLower();
        // Names are lower-cased before lookup, so keys of one class share one CallerClass.
        // "kiosk+terminal" reads kiosk.txt and terminal.txt into a single shape set.
        std::shared_ptr<CallerClass> &c = classes[name];
        if (!c) {
            c = std::make_shared<CallerClass>();
            c->name = name;
            c->anyData = name == QLatin1String("admin");
            if (!c->anyData)
                for (const QString &part : name.split(QLatin1Char('+'))) {
                    const QString list = QDir(dir).filePath(part + QStringLiteral(".txt"));
                    // In learning mode a missing list is skipped, but a list that exists and
                    // cannot be read still fails the load.
                    if ((!learning || QFile::exists(list)) && !readList(list, &c->shapes, error))
                        return false;
                }
        }
        // Keys are compared case-sensitively across all earlier lines, so repeating a key even
        // within its own class is an error.
        for (const Key &k : qAsConst(m_keys))
            if (k.key == parts.at(1)) {
                *error = QStringLiteral("%1 line %2: the key is given to two classes.").arg(keysFile).arg(lineNo);
                return false;
            }
        m_keys.push_back({parts.at(1), c});
    }
    if (m_keys.isEmpty()) {
        *error = QStringLiteral("The keys file \"%1\" holds no key.").arg(keysFile);
        return false;
    }
    return true;
}

const CallerClass *AccessPolicy::classFor(const QString &key) const
{
    // An open policy ignores the key altogether.
    if (m_open)
        return m_open.get();
    const CallerClass *found = nullptr;
    for (const Key &k : m_keys) // every key compared, found or not
        if (sameKey(key, k.key))
            found = k.caller.get();
    return found;
}

bool AccessPolicy::record(const QString &file, QString *error)
{
    // The recorder sits behind a shared pointer, so the const noteShape can write to it.
    auto r = std::make_shared<Recorder>();
    r->file.setFileName(file);
    if (!r->file.open(QIODevice::Append | QIODevice::Text)) {
        *error = QStringLiteral("Cannot write \"%1\": %2").arg(file, r->file.errorString());
        return false;
    }
    m_record = r;
    return true;
}

void AccessPolicy::noteShape(const CallerClass &caller, const QString &shape) const
{
    if (!m_record || shape.isEmpty())
        return;
    const QString line = caller.name + QLatin1Char('\t') + shape + QLatin1Char('\n');
    QMutexLocker lock(&m_record->lock);
    // The whole line is the duplicate test, so the same shape seen under two classes is written
    // twice.
    if (m_record->seen.contains(line))
        return;
    m_record->seen.insert(line);
    m_record->file.write(line.toUtf8());
    m_record->file.flush();
}

QString ClientGate::admit(const database::Translation &t) const
{
    refusal.clear();
    const bool schema =
        t.kind == database::Translation::Catalog || (t.kind == database::Translation::Sql && !t.dataStatement);
    static const QRegularExpression into(QStringLiteral("\\binto\\b"), QRegularExpression::CaseInsensitiveOption);
    // SELECT … INTO makes a table on a server engine.
    if (schema || (t.query && t.sql.contains(QLatin1String("into"), Qt::CaseInsensitive) && t.sql.contains(into))) {
        refusal = QStringLiteral("schema statement");
        return QStringLiteral("Schema statements, PRAGMA and database commands are not accepted from the programs.");
    }
    // This test comes after the schema refusal, so neither anyData nor learning lets a schema
    // statement through.
    if (m_caller.anyData || m_learning || m_caller.shapes.contains(t.shape))
        return QString();
    refusal = QStringLiteral("statement not listed for %1").arg(m_caller.name);
    return QStringLiteral("This statement is not one that the %1 program sends; the server refused it.")
        .arg(m_caller.name);
}

} // namespace server
