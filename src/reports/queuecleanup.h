#pragma once

#include "foundation/gateway.h"

#include <QHash>
#include <QStringList>

namespace foundation {
class Dialogs;
}

namespace reports {

// The clean-up window's logic: the store bar, the search for waiting tickets, and the
// three ways of deleting, each with its right, question and messages. Deletions run in
// one transaction each (a database routine), so a failure leaves nothing half deleted.
class QueueCleanup {
public:
    QueueCleanup(foundation::Gateway &gateway, foundation::Dialogs &dialogs, const foundation::LoginValues &login);

    // Creation: the login's store in the store box, its ID beside it, the service list.
    void create();
    // The store box's drop-down list.
    QStringList storeNames();
    // The store box changed: its ID ("" for a name that is no store).
    void setStoreName(const QString &name);
    QString storeName() const { return m_storeName; }
    QString storeId() const { return m_storeId; }
    // The service box's items (letters) and the grid's look-ups by ServiceTypeID.
    QStringList serviceItems() const { return m_serviceItems; }
    QString serviceLetter(const QString &serviceTypeId) const { return m_services.value(serviceTypeId).first; }
    QString serviceName(const QString &serviceTypeId) const { return m_services.value(serviceTypeId).second; }

    // "查询": waiting tickets taken between from and to (date-time texts).
    QString searchStatement(const QString &from, const QString &to, const QString &service, const QString &firstNumber,
                            const QString &secondNumber) const;
    foundation::Outcome<foundation::RecordSet> search(const QString &statement);

    // "删  除": true when the search should run again (the deletion went through).
    bool deleteTickets(const QStringList &ids);
    // "清空数据库" (built-in administrator only) and "清空队列数据" (administrators).
    void emptyDatabase();
    void emptyQueueData();

    static QString builtInAdministrator() { return QStringLiteral("Wren"); }

private:
    foundation::Gateway &m_gateway;
    foundation::Dialogs &m_dialogs;
    foundation::LoginValues m_login;
    QString m_storeName;
    QString m_storeId;
    QStringList m_serviceItems;
    QHash<QString, QPair<QString, QString>> m_services;
};

} // namespace reports
