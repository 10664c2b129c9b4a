/*
 * Runs a group of SQL statements as one unit, builds statements that restore rows, and makes one
 * bracketed call to the application server. On a direct connection runTogether wraps the
 * statements in a database transaction. Otherwise it runs them one by one and, at the first
 * failure, runs the caller's undo list. insertStatements turns a record set that was read earlier
 * into those undo inserts, so callers read the rows before they change them.
 */
#include "statementbatch.h"

#include "foundation/gateway.h"

#include "database/sqlquote.h"

namespace console {

QString runTogether(foundation::Gateway &gateway, const QStringList &statements, const QStringList &undo)
{
    foundation::TfDM &dm = gateway.dataModule();
    // Direct connection: begin, run each statement, then commit; any failure rolls back and
    // returns the error text.
    if (dm.sysInfo().isDirect()) {
        database::Engine *db = dm.ADOMain();
        if (!db)
            return QStringLiteral("The database is not connected.");
        const database::Result begun = db->begin(true);
        if (!begun.ok())
            return begun.error;
        for (const QString &s : statements)
            if (!gateway.ExecSql(s)) {
                const QString error = gateway.lastError();
                db->rollback();
                return error;
            }
        const database::Result done = db->commit();
        if (!done.ok()) {
            db->rollback();
            return done.error;
        }
        return {};
    }
    // Without a transaction, the statements before the failing one have already taken effect; the
    // undo statements run whatever their own results, and only the first error is returned.
    for (const QString &s : statements)
        if (!gateway.ExecSql(s)) {
            const QString error = gateway.lastError();
            for (const QString &u : undo)
                gateway.ExecSql(u);
            return error;
        }
    return {};
}

QStringList insertStatements(const QString &table, const foundation::RecordSet &rows)
{
    QStringList names;
    for (const foundation::Field &f : rows.fields())
        names << f.name;
    QStringList out;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList values;
        for (int f = 0; f < rows.fieldCount(); ++f) {
            const QVariant v = rows.value(r, f);
            // A null value becomes the literal NULL; every other value is passed to sqlQuote as
            // text, whatever its type.
            values << (v.isNull() ? QStringLiteral("NULL") : database::sqlQuote(v.toString()));
        }
        // One insert per row, with the columns in the record set's field order.
        out << QStringLiteral("Insert Into %1(%2) Values(%3)")
                   .arg(table, names.join(QLatin1Char(',')), values.join(QLatin1Char(',')));
    }
    return out;
}

} // namespace console

namespace console {

foundation::RemoteReply callApplicationServer(foundation::Gateway &gateway, const QString &method, QCborArray &args)
{
    foundation::RemoteConnection *c = gateway.dataModule().ActiveConnection();
    foundation::RemoteReply r;
    if (!c) {
        r.error = QStringLiteral("This connection type has no application server.");
        return r;
    }
    // setConnected's result is stored as the reply's error, so the call runs only when connecting
    // reports success.
    r.error = c->setConnected(true);
    if (r.ok())
        r = c->call(method, args);
    // Disconnects on every path, including after a failed connect or a failed call.
    c->setConnected(false);
    return r;
}

} // namespace console
