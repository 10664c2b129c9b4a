#pragma once

#include <QString>
#include <QStringList>

namespace foundation {
class Gateway;
class RecordSet;
} // namespace foundation

namespace console {

// A set of statements that must land together (a new store's defaults, the voice
// rows of a store). Through the direct connection they run in one transaction; the
// application server offers no transaction across calls, so there the undo statements
// put back what the set replaced when one statement fails. Empty on success, else the
// failure, which the caller reports.
QString runTogether(foundation::Gateway &gateway, const QStringList &statements, const QStringList &undo);

// Statements that put rows back as they were read (for undo lists).
QStringList insertStatements(const QString &table, const foundation::RecordSet &rows);

} // namespace console

#include "foundation/remoteconnection.h"

namespace console {

// One call of the application server's own methods (business types, issuing hours):
// connect, call, disconnect, also when the call fails.
foundation::RemoteReply callApplicationServer(foundation::Gateway &gateway, const QString &method, QCborArray &args);

} // namespace console
