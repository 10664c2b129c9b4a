#include "requesthandler.h"

#include "changehub.h"

#include "foundation/pellowdata.h"
#include "foundation/recordset.h"
#include "foundation/resolver.h"

#include "database/engine.h"
#include "database/routines.h"

#include <atomic>
#include <memory>

namespace server {

using foundation::Delta;
using foundation::RecordSet;

namespace {

struct Method {
    const char *name;
    int arity;
    bool controller; // offered to "Saldrin.Ondrell" too
};
// Argument kinds are checked per method below; arity here.
const Method kMethods[] = {
    {"getSqlValueField", 2, true},
    {"GetExecuteSql", 2, true},
    {"GetSearchData", 2, true},
    {"SaveData", 4, true},
    {"SaveOneTable", 4, false},
    {"GetPellowData", 2, false},
    {"SavePellowData", 2, false},
    // Our own addition: the first rows only, for a caller that reads the front of an
    // ordered line (the controller), so a long line never crosses the wire.
    {"GetSearchDataTop", 3, true},
    // Ours too: returns when one of the keys (foundation/changekeys.h) moves past the
    // version the caller has seen, or after a time-out; instead of polling the rows.
    // Arguments: the keys, the versions seen, the time-out in ms; instead of the keys, the
    // number of the set this connection named last (see RequestHandler::handle).
    {"WaitForChange", 3, true},
};

// Bounds of one waiting call.
constexpr qsizetype kMaxWatchedKeys = 20000;
constexpr qsizetype kMaxKeyLength = 300;

const Method *findMethod(const QString &name)
{
    for (const Method &m : kMethods)
        if (name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

wire::Reply error(const QString &text)
{
    wire::Reply r;
    r.error = text;
    return r;
}

wire::Reply saveDelta(database::Engine &db, const QByteArray &bytes, const QString &table, const QString &keys)
{
    QString err;
    const Delta delta = Delta::fromCbor(bytes, &err);
    if (!err.isEmpty())
        return error(err);
    const foundation::ApplyResult a =
        foundation::applyDelta(db, delta, {table, foundation::ResolverTarget::splitKeys(keys), QString(), QString()});
    wire::Reply r;
    r.result = a.errorCount;
    return r;
}

} // namespace

RequestHandler::RequestHandler(QString accessKey) : m_policy(AccessPolicy::singleKey(accessKey)) {}
RequestHandler::RequestHandler(AccessPolicy policy) : m_policy(std::move(policy)) {}

const QString &RequestHandler::wrongKey()
{
    static const QString text = QStringLiteral("wrong or missing access key");
    return text;
}

bool RequestHandler::methodAllowed(const CallerClass &caller, const QString &entry, QString *refusal) const
{
    if (m_policy.recording())
        m_policy.noteShape(caller, entry);
    if (caller.anyData || m_policy.recording() || caller.shapes.contains(database::statementShapeHash(entry)))
        return true;
    *refusal = QStringLiteral("call not listed for %1: %2").arg(caller.name, entry.left(200));
    return false;
}

// The methods that take a statement: it passes the caller's gate in the engine, on the
// tokens the engine runs.
wire::Reply RequestHandler::runStatement(const QString &name, const QCborArray &a, const CallerClass &caller,
                                         database::Engine &db, QString *refusal) const
{
    const QString sql = a.at(0).toString();
    const ClientGate gate(caller, m_policy.recording());
    db.armGate(&gate);
    database::Result res;
    if (name == QLatin1String("getSqlValueField"))
        res = db.execute(sql, 1);
    else if (name == QLatin1String("GetSearchDataTop"))
        res = db.execute(sql, int(a.at(2).toInteger()));
    else
        res = db.execute(sql);
    db.armGate(nullptr);
    if (!gate.refusal.isEmpty())
        *refusal = gate.refusal + QStringLiteral(": ") + database::statementShape(sql).left(300);
    else if (res.ok() && m_policy.recording())
        m_policy.noteShape(caller, database::statementShape(sql));
    if (!res.ok())
        return error(res.error);
    wire::Reply r;
    r.args = a;
    if (name == QLatin1String("getSqlValueField"))
        r.result = res.scalarText();
    else if (name == QLatin1String("GetExecuteSql"))
        r.result = 0;
    else
        r.result = RecordSet::fromResult(res).toCbor();
    return r;
}

bool RequestHandler::waitingCall(const wire::Request &request)
{
    return request.method.compare(QLatin1String("WaitForChange"), Qt::CaseInsensitive) == 0;
}

wire::Reply RequestHandler::waitForChange(const QCborArray &a, Parking *parking) const
{
    if (!m_hub || !parking)
        return error(QStringLiteral("WaitForChange is not offered on this connection."));
    quint64 *const kept = parking->kept;
    const int timeoutMs = int(a.at(2).toInteger());
    // What is kept is known when the wait parks: the answer does not look at the
    // connection, which may be gone by the time it comes. The mark is the set's number:
    // a caller names it to wait on the set again, and one that names another (a
    // connection shared by a proxy between callers) is told to name its keys.
    const auto answer = [](const QCborMap &changed, quint64 set) {
        wire::Reply r;
        QCborMap m = changed;
        if (set)
            m.insert(keptMarker(), qint64(set));
        r.result = m;
        return r;
    };
    QCborMap changed;
    if (a.at(0).isInteger()) {
        const quint64 id = quint64(a.at(0).toInteger());
        if (!kept || !*kept || *kept != id)
            return answer(changed, 0);
        const auto later = [finish = parking->done, answer, id](const QCborMap &m) { finish(answer(m, id)); };
        switch (m_hub->waitAgain(id, timeoutMs, later, &changed)) {
        case ChangeHub::Again::Answered:
            return answer(changed, id);
        case ChangeHub::Again::Unknown:
            m_hub->drop(id);
            *kept = 0;
            return answer(changed, 0);
        case ChangeHub::Again::Parked:
            parking->id = id;
            parking->parked = true;
            return {};
        }
    }
    const QCborArray k = a.at(0).toArray(), v = a.at(1).toArray();
    bool shaped = k.size() <= kMaxWatchedKeys && v.size() <= k.size();
    // A program waits on every key of its hall at once: each is made text once.
    const auto texts = [&shaped](const QCborArray &values) {
        QStringList out;
        out.reserve(values.size());
        for (const QCborValue &x : values) {
            QString t = x.toString();
            shaped = shaped && x.isString() && t.size() <= kMaxKeyLength;
            out << std::move(t);
        }
        return out;
    };
    const QStringList keys = shaped ? texts(k) : QStringList();
    const QStringList seen = shaped ? texts(v) : QStringList();
    if (!shaped)
        return error(QStringLiteral("WaitForChange takes at most %1 keys and their versions, as text.")
                         .arg(kMaxWatchedKeys));
    if (kept && *kept) {
        m_hub->drop(*kept);
        *kept = 0;
    }
    quint64 id = 0;
    // The set's number is known once the hub registers it. A wait ended on another thread
    // before it is noted here answers without it: the caller then names its keys again.
    auto set = std::make_shared<std::atomic<quint64>>(0);
    const auto later = [finish = parking->done, answer, set](const QCborMap &m) { finish(answer(m, set->load())); };
    const bool now = m_hub->wait(keys, seen, timeoutMs, later, &changed, &id, kept != nullptr);
    if (kept) {
        *kept = id;
        set->store(id);
    }
    if (now)
        return answer(changed, kept ? id : 0);
    parking->id = id;
    parking->parked = true;
    return {};
}

bool RequestHandler::batchable(const wire::Request &req, database::Engine &db) const
{
    const Method *m = findMethod(req.method);
    if (!m || !m_policy.classFor(req.key) || !knownServer(req.server) || req.args.size() != m->arity)
        return false;
    const QLatin1String name(m->name);
    if (name.startsWith(QLatin1String("Save")))
        return req.args.at(0).isByteArray();
    if (name == QLatin1String("GetPellowData") || name == QLatin1String("WaitForChange") || !req.args.at(0).isString())
        return false;
    const database::Translation t = db.translation(req.args.at(0).toString());
    if (t.kind == database::Translation::Sql)
        return t.dataStatement && !t.query;
    if (t.kind != database::Translation::Call)
        return false;
    const database::Routine *routine = database::RoutineRegistry::standard().find(t.call.name);
    return routine && (routine->brief || routine->access == database::Routine::Write);
}

bool RequestHandler::knownServer(const QString &name)
{
    return name.compare(QLatin1String("Brennic.Queue"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("Saldrin.Ondrell"), Qt::CaseInsensitive) == 0;
}

wire::Reply RequestHandler::handle(const wire::Request &req, database::Engine &db, QString *refusal,
                                   Parking *parking) const
{
    refusal->clear();
    const CallerClass *caller = m_policy.classFor(req.key);
    if (!caller) {
        *refusal = wrongKey();
        return error(wrongKeyAnswer());
    }
    if (!knownServer(req.server)) {
        *refusal = QStringLiteral("unknown server \"%1\"").arg(req.server.left(80));
        return error(QStringLiteral("No application server \"%1\" is offered here.").arg(req.server.left(80)));
    }
    const Method *m = findMethod(req.method);
    const bool controller = req.server.compare(QLatin1String("Saldrin.Ondrell"), Qt::CaseInsensitive) == 0;
    if (!m || (controller && !m->controller)) {
        *refusal = QStringLiteral("unknown method \"%1\"").arg(req.method.left(80));
        return error(QStringLiteral("%1 has no method \"%2\".").arg(req.server, req.method.left(80)));
    }
    const QCborArray &a = req.args;
    const QString name = QLatin1String(m->name);
    // Text arguments must be text; the first argument of the Save methods is a delta.
    bool shaped = a.size() == m->arity;
    const bool deltaFirst = name.startsWith(QLatin1String("Save"));
    const bool countLast = name == QLatin1String("GetSearchDataTop");
    const bool wait = name == QLatin1String("WaitForChange");
    for (qsizetype i = 0; shaped && i < a.size(); ++i) {
        if (wait)
            shaped = i < 2 ? a.at(i).isArray() || (i == 0 && a.at(i).isInteger()) : a.at(i).isInteger();
        else if (i == 0 && deltaFirst)
            shaped = a.at(i).isByteArray();
        else if (i == 2 && countLast)
            shaped = a.at(i).isInteger() && a.at(i).toInteger() >= 0 && a.at(i).toInteger() <= 1000000;
        else
            shaped = a.at(i).isString();
    }
    if (!shaped) {
        *refusal = QStringLiteral("bad arguments to %1").arg(name);
        return error(QStringLiteral("%1 takes %2 arguments of other kinds than those sent.").arg(name).arg(m->arity));
    }

    if (name == QLatin1String("getSqlValueField") || name == QLatin1String("GetExecuteSql")
        || name == QLatin1String("GetSearchData") || countLast)
        return runStatement(name, a, *caller, db, refusal);
    QString entry = methodEntry(name);
    if (name.startsWith(QLatin1String("Save")) && a.size() >= 3 && name != QLatin1String("SavePellowData"))
        entry = methodEntry(name, a.at(1).toString() + QLatin1Char(' ') + a.at(2).toString());
    else if (name == QLatin1String("GetPellowData"))
        entry = methodEntry(name, database::statementShape(a.at(0).toString()));
    if (!methodAllowed(*caller, entry, refusal))
        return error(QStringLiteral("%1 is not a call that the %2 program makes; the server refused it.")
                         .arg(name, caller->name));
    if (wait)
        return waitForChange(a, parking);

    wire::Reply r;
    r.args = a;
    if (name == QLatin1String("SaveData") || name == QLatin1String("SaveOneTable")) {
        wire::Reply s = saveDelta(db, a.at(0).toByteArray(), a.at(1).toString(), a.at(2).toString());
        if (!s.error.isEmpty())
            return s;
        r.result = s.result;
    } else if (name == QLatin1String("GetPellowData")) {
        QString err;
        const foundation::PellowData data = foundation::PellowData::load(db, a.at(0).toString(), &err);
        if (!err.isEmpty())
            return error(err);
        r.result = data.toCbor();
    } else {
        QString err;
        const foundation::PellowDelta delta = foundation::PellowDelta::fromCbor(a.at(0).toByteArray(), &err);
        if (!err.isEmpty())
            return error(err);
        r.result = foundation::savePellowDelta(db, delta, &err);
    }
    return r;
}

} // namespace server
