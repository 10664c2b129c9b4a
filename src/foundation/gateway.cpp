/*
 * Gives the programs a single way to run SQL, whichever connection is configured. In direct mode
 * the statement goes to TfDM's engine; otherwise it is sent as a named method call over the active
 * remote connection. Every public call clears m_lastError, and fail records each failure there.
 * remote connects per call, counts calls and adds up the time spent waiting. Remote calls carry
 * info.RemoteCallMode as an argument and read it back from args afterwards, so a server reply can
 * update it.
 */
#include "gateway.h"

#include "dialogs.h"
#include "resolver.h"

#include <QElapsedTimer>

namespace foundation {

namespace {

// Gives the text of a scalar CBOR value: bool becomes "1" or "0", doubles keep 15 significant
// digits, and any other kind gives empty text.
QString cborText(const QCborValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isInteger())
        return QString::number(v.toInteger());
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return {};
}

} // namespace

Gateway::Gateway(TfDM &dm) : m_dm(dm) {}

QString Gateway::fail(const QString &error)
{
    // An empty error is replaced, so m_lastError is never blank after a failure.
    m_lastError = error.isEmpty() ? QStringLiteral("Unknown failure") : error;
    return m_lastError;
}

database::Engine *Gateway::direct()
{
    database::Engine *db = m_dm.ADOMain();
    if (!db)
        fail(QStringLiteral("The database is not connected."));
    return db;
}

RemoteReply Gateway::remote(const QString &method, QCborArray &args, Disconnect disconnect)
{
    RemoteConnection *c = m_dm.ActiveConnection();
    // With no connection of the configured type, nothing is counted or timed.
    if (!c) {
        RemoteReply r;
        r.error = fail(QStringLiteral("Connection type \"%1\" has no application-server connection.")
                           .arg(m_dm.sysInfo().ConnectionType));
        return r;
    }
    RemoteReply r;
    ++m_remoteCalls;
    QElapsedTimer waited;
    waited.start();
    // Each call connects first; a connect failure becomes the reply's error and the method is not
    // called.
    const QString connectError = c->setConnected(true);
    if (!connectError.isEmpty())
        r.error = connectError;
    else
        r = c->call(method, args);
    // After disconnects even after a failure; Keep leaves the connection open for the next call.
    if (disconnect == Disconnect::After)
        c->setConnected(false);
    // The time includes connecting, the call and any disconnect.
    m_remoteWaitNs += waited.nsecsElapsed();
    if (!r.ok())
        fail(r.error);
    return r;
}

Outcome<bool> Gateway::SqlHasRows(const QString &sql)
{
    m_lastError.clear();
    if (m_dm.sysInfo().isDirect()) {
        database::Engine *db = direct();
        if (!db)
            return {false, m_lastError};
        // One row is enough to tell whether the query returns any.
        const database::Result r = db->execute(sql, 1);
        if (!r.ok())
            return {false, fail(r.error)};
        return {!r.rows.isEmpty(), {}};
    }
    // The remote path has no row test: only a non-empty scalar counts as true. A row whose value
    // converts to empty text counts as none, and a failed call gives false with only m_lastError
    // set.
    QCborArray args{sql, QString()};
    const RemoteReply r = remote(QStringLiteral("getSqlValueField"), args);
    return {r.ok() && !cborText(r.result).isEmpty(), {}};
}

Outcome<QString> Gateway::SqlScalar(const QString &sql, const QString &callerText)
{
    m_lastError.clear();
    if (m_dm.sysInfo().isDirect()) {
        database::Engine *db = direct();
        // On any failure the caller's text comes back as the value, as a default.
        if (!db)
            return {callerText, m_lastError};
        const database::Result r = db->execute(sql, 1);
        if (!r.ok())
            return {callerText, fail(r.error)};
        return {r.scalarText(), {}};
    }
    TSysInfo &info = m_dm.sysInfo();
    QCborArray args{sql, info.RemoteCallMode};
    const RemoteReply r = remote(QStringLiteral("getSqlValueField"), args);
    // A remote failure gives callerText with an empty Outcome error; the reason is only in
    // m_lastError.
    if (!r.ok())
        return {callerText, {}};
    info.RemoteCallMode = args.at(1).toString(info.RemoteCallMode);
    return {cborText(r.result), {}};
}

bool Gateway::ExecSql(const QString &sql)
{
    m_lastError.clear();
    if (m_dm.sysInfo().isDirect()) {
        database::Engine *db = direct();
        if (!db)
            return false;
        const database::Result r = db->execute(sql);
        if (!r.ok())
            fail(r.error);
        return r.ok();
    }
    TSysInfo &info = m_dm.sysInfo();
    QCborArray args{sql, info.RemoteCallMode};
    const RemoteReply r = remote(QStringLiteral("GetExecuteSql"), args);
    if (!r.ok())
        return false;
    info.RemoteCallMode = args.at(1).toString(info.RemoteCallMode);
    // The server answers 0 for success. Any other number, or a non-integer, counts as failure.
    if (!r.result.isInteger() || r.result.toInteger() != 0) {
        fail(QStringLiteral("The application server did not execute the statement (answer %1).")
                 .arg(cborText(r.result)));
        return false;
    }
    return true;
}

Outcome<RecordSet> Gateway::OpenSql(const QString &sql) { return openSql(sql, -1); }

Outcome<RecordSet> Gateway::OpenSql(const QString &sql, int maxRows) { return openSql(sql, maxRows); }

Outcome<RecordSet> Gateway::openSql(const QString &sql, int maxRows)
{
    m_lastError.clear();
    if (m_dm.sysInfo().isDirect()) {
        database::Engine *db = direct();
        if (!db)
            return {{}, m_lastError};
        // A negative maxRows means no row limit.
        const database::Result r = maxRows < 0 ? db->execute(sql) : db->execute(sql, maxRows);
        if (!r.ok())
            return {{}, fail(r.error)};
        return {RecordSet::fromResult(r), {}};
    }
    TSysInfo &info = m_dm.sysInfo();
    QCborArray args{sql, info.RemoteCallMode};
    RemoteReply r;
    // Only a "has no method" error triggers the GetSearchData retry, which makes two remote calls.
    // Otherwise args takes the first two values of top, so the mode is read back from the call
    // actually made.
    if (maxRows >= 0) {
        // queue-server sends only the first rows; a server without that method gets
        // the ordinary call.
        QCborArray top{sql, info.RemoteCallMode, maxRows};
        r = remote(QStringLiteral("GetSearchDataTop"), top);
        if (!r.ok() && r.error.contains(QLatin1String("has no method")))
            r = remote(QStringLiteral("GetSearchData"), args);
        else
            args = QCborArray{top.at(0), top.at(1)};
    } else {
        r = remote(QStringLiteral("GetSearchData"), args);
    }
    if (!r.ok())
        return {{}, m_lastError};
    info.RemoteCallMode = args.at(1).toString(info.RemoteCallMode);
    QString error;
    // The reply carries the record set as CBOR bytes; a decode error fails the whole call.
    RecordSet rs = RecordSet::fromCbor(r.result.toByteArray(), &error);
    if (!error.isEmpty())
        return {{}, fail(error)};
    return {rs, {}};
}

int Gateway::SaveDelta(const RecordSet &data, const QString &tableName, const QString &keyFields,
                       const QString &codeField)
{
    m_lastError.clear();
    const Delta delta = data.delta();
    // When the call itself fails, every change counts as failed (at least one), so a
    // caller that takes 0 as success never mistakes it for one.
    const int allFailed = qMax(1, int(delta.changes.size()));
    if (m_dm.sysInfo().isDirect()) {
        database::Engine *db = direct();
        if (!db)
            return allFailed;
        // keyFields is split into the resolver's key list, and the code field is passed through.
        const ApplyResult r =
            applyDelta(*db, delta, {tableName, ResolverTarget::splitKeys(keyFields), codeField, QString()});
        if (r.errorCount)
            fail(r.error);
        return r.errorCount;
    }
    TSysInfo &info = m_dm.sysInfo();
    QCborArray args{delta.toCbor(), tableName, keyFields, info.RemoteCallMode};
    // Keep leaves the connection open after saving.
    const RemoteReply r = remote(QStringLiteral("SaveData"), args, Disconnect::Keep);
    if (!r.ok())
        return allFailed;
    // The mode travels as the fourth argument here, so it is read back from index 3.
    info.RemoteCallMode = args.at(3).toString(info.RemoteCallMode);
    if (!r.result.isInteger()) {
        fail(QStringLiteral("The application server gave no error count."));
        return allFailed;
    }
    const int failed = int(r.result.toInteger());
    if (failed)
        fail(QStringLiteral("%1 row(s) could not be stored.").arg(failed));
    return failed;
}

// Codes always come from the direct engine, even when the program is set up for remote calls;
// without ADOMain this fails.
CodeResult Gateway::NextCode(const QString &table, const QString &column, int width)
{
    m_lastError.clear();
    database::Engine *db = direct();
    if (!db)
        return {QString(), m_lastError};
    CodeResult r = foundation::NextCode(*db, table, column, width);
    if (!r.ok())
        fail(r.error);
    return r;
}

CodeResult Gateway::NextPrefixedCode(const QString &table, const QString &column, const QString &prefix, int width)
{
    m_lastError.clear();
    database::Engine *db = direct();
    if (!db)
        return {QString(), m_lastError};
    CodeResult r = foundation::NextPrefixedCode(*db, table, column, prefix, width);
    if (!r.ok())
        fail(r.error);
    return r;
}

// On failure, items is left untouched and the error is returned. Otherwise the optional "all"
// entry comes first, followed by the first column of each row. A result with no fields gives only
// that entry.
QString Gateway::FillComboFromSql(const QString &sql, QStringList &items, bool addAll)
{
    const Outcome<RecordSet> o = OpenSql(sql);
    if (o.raised())
        return o.error;
    items.clear();
    if (addAll)
        items << QStringLiteral("所有");
    if (o.value.fieldCount() == 0)
        return {};
    for (int i = 0; i < o.value.rowCount(); ++i)
        items << database::valueText(o.value.value(i, 0));
    return {};
}

bool CheckRight(const QString &store, const LoginValues &login, Dialogs &dialogs)
{
    // The built-in administrator name passes without checks. Anyone else needs the matching store
    // or IsAdmin, or is warned and refused.
    if (login.UserName == QStringLiteral("管理员"))
        return true;
    if (store == login.LocateNM || login.IsAdmin)
        return true;
    ShowMessageBox(dialogs, QStringLiteral("此门店不是您所属门店，您不能进行此操作！"), QStringLiteral("提示"), MbOk);
    return false;
}

int ShowMessageBox(Dialogs &dialogs, const QString &text, const QString &caption, int flags)
{
    return dialogs.messageBox(text, caption, flags);
}

} // namespace foundation
