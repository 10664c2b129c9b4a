#include "requesthandler.h"

#include "foundation/pellowdata.h"
#include "foundation/recordset.h"
#include "foundation/resolver.h"

#include "database/engine.h"

namespace server {

using foundation::Delta;
using foundation::RecordSet;

namespace {

struct Method {
    const char *name;
    int arity;
    bool controller;  // offered to "Saldrin.Ondrell" too
};
// Argument kinds are checked per method below; arity here.
const Method kMethods[] = {
    {"getSqlValueField", 2, true}, {"GetExecuteSql", 2, true}, {"GetSearchData", 2, true},
    {"SaveData", 4, true},         {"SaveOneTable", 4, false}, {"GetPellowData", 2, false},
    {"SavePellowData", 2, false},
    // Our own addition: the first rows only, for a caller that reads the front of an
    // ordered line (the controller), so a long line never crosses the wire.
    {"GetSearchDataTop", 3, true},
};

const Method *findMethod(const QString &name)
{
    for (const Method &m : kMethods)
        if (name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

bool sameKey(const QString &a, const QString &b)
{
    // Compare every character, so the time taken does not tell how much matched.
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    int diff = int(x.size() ^ y.size());
    for (qsizetype i = 0; i < qMax(x.size(), y.size()); ++i)
        diff |= (i < x.size() ? x.at(i) : 0) ^ (i < y.size() ? y.at(i) : 0);
    return diff == 0;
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

RequestHandler::RequestHandler(QString accessKey) : m_accessKey(std::move(accessKey)) {}

bool RequestHandler::knownServer(const QString &name)
{
    return name.compare(QLatin1String("Brennic.Queue"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("Saldrin.Ondrell"), Qt::CaseInsensitive) == 0;
}

wire::Reply RequestHandler::handle(const wire::Request &req, database::Engine &db, QString *refusal) const
{
    refusal->clear();
    if (!m_accessKey.isEmpty() && !sameKey(req.key, m_accessKey)) {
        *refusal = QStringLiteral("wrong or missing access key");
        return error(QStringLiteral("Access denied: the access key is wrong or missing."));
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
    for (qsizetype i = 0; shaped && i < a.size(); ++i) {
        if (i == 0 && deltaFirst)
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

    wire::Reply r;
    r.args = a;
    if (name == QLatin1String("getSqlValueField")) {
        const database::Result res = db.execute(a.at(0).toString(), 1);
        if (!res.ok())
            return error(res.error);
        r.result = res.scalarText();
    } else if (name == QLatin1String("GetExecuteSql")) {
        const database::Result res = db.execute(a.at(0).toString());
        if (!res.ok())
            return error(res.error);
        r.result = 0;
    } else if (name == QLatin1String("GetSearchData") || countLast) {
        const database::Result res = countLast ? db.execute(a.at(0).toString(), int(a.at(2).toInteger()))
                                               : db.execute(a.at(0).toString());
        if (!res.ok())
            return error(res.error);
        r.result = RecordSet::fromResult(res).toCbor();
    } else if (name == QLatin1String("SaveData") || name == QLatin1String("SaveOneTable")) {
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
