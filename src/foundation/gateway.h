#pragma once

#include "codes.h"
#include "datamodule.h"
#include "recordset.h"

#include <QStringList>

namespace foundation {

class Dialogs;

// Who is logged in (the console's login, the terminal's login).
struct LoginValues {
    QString UserCode;
    QString UserName;
    QString LocateID;
    QString LocateNM;
    QString ComputerName;
    bool IsAdmin = false;
};

// What an operation that may raise gave back: a value, or the error it raised.
template <typename T>
struct Outcome {
    T value{};
    QString error;
    bool ok() const { return error.isEmpty(); }
    bool raised() const { return !ok(); }
};

// Every statement of every program passes through here. The connection type decides
// the path (the database itself for "-1", else the application server); callers get
// the same answers either way. Which failures reach the caller and which are swallowed
// is fixed per operation and path; a swallowed failure is kept in lastError().
class Gateway {
public:
    explicit Gateway(TfDM &dm);

    // True when the statement gives at least one row (remote: a non-empty first field).
    Outcome<bool> SqlHasRows(const QString &sql);
    // First field of the first row as text; a swallowed remote failure gives back
    // callerText, the value the caller had.
    Outcome<QString> SqlScalar(const QString &sql, const QString &callerText = QString());
    // True when the statement ran. Failures are never raised.
    bool ExecSql(const QString &sql);
    // All rows with their fields.
    Outcome<RecordSet> OpenSql(const QString &sql);
    // The first maxRows rows only (direct path); for callers that take the first row of
    // an ordered query on a big table. The remote path fetches the packet.
    Outcome<RecordSet> OpenSql(const QString &sql, int maxRows);
    // Stores the pending changes of data in table, rows identified by keyFields
    // (comma-separated). Returns the number of rows that failed: 0 = all stored. The
    // caller merges the change log. Failures are never raised.
    int SaveDelta(const RecordSet &data, const QString &tableName, const QString &keyFields,
                  const QString &codeField = QString());
    // Always on the direct connection.
    CodeResult NextCode(const QString &table, const QString &column, int width);
    CodeResult NextPrefixedCode(const QString &table, const QString &column, const QString &prefix, int width);
    // items := (optionally "所有" first) the first field of every row. The query's
    // failure is returned (raised); nothing else is.
    QString FillComboFromSql(const QString &sql, QStringList &items, bool addAll);

    QString lastError() const { return m_lastError; }
    // Calls made to the application server so far (measurements).
    quint64 remoteCalls() const { return m_remoteCalls; }
    // Time spent waiting for their answers, in nanoseconds (measurements).
    qint64 remoteWaitNs() const { return m_remoteWaitNs; }
    TfDM &dataModule() const { return m_dm; }

private:
    enum class Disconnect { After, Keep };
    RemoteReply remote(const QString &method, QCborArray &args, Disconnect disconnect = Disconnect::After);
    database::Engine *direct();
    QString fail(const QString &error);
    Outcome<RecordSet> openSql(const QString &sql, int maxRows);

    TfDM &m_dm;
    QString m_lastError;
    quint64 m_remoteCalls = 0;
    qint64 m_remoteWaitNs = 0;
};

// True for the administrator and for the user's own store; otherwise tells the person
// and answers false.
bool CheckRight(const QString &store, const LoginValues &login, Dialogs &dialogs);
int ShowMessageBox(Dialogs &dialogs, const QString &text, const QString &caption, int flags);

} // namespace foundation
