#pragma once

#include "foundation/waitestimate.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>

namespace database {
class Engine;
}

namespace web {

// One ticket of today, as the hall's rows hold it.
struct TicketRow {
    QString id, businessId, number, status, window;
    QDateTime in, start, end;
    bool moved = false;
};

struct Business {
    QString letter, name;
    int standardMinutes = 10;
    QVector<int> recentSeconds; // finished services, oldest first
    int windowsServing = 0;     // open windows that list it now
};

struct WindowRow {
    QString id, clerk, status, allowUsed, callFlag;
    QStringList businesses;
};

// What the hall shows for one store, read from the rows the kiosk, the terminals and
// the controller write (Queue, WindowFlag, WindowStatus_Config) and the store's
// configuration; never a second source of truth.
struct StoreState {
    QString store, name;
    QVector<TicketRow> tickets;
    QVector<WindowRow> windows;
    QHash<QString, Business> businesses;
    // Worked out once per read, so ten thousand ticket pages cost no scan each.
    QHash<QString, int> byId;   // ticket ID → index in tickets
    QVector<int> waitingBefore; // per ticket: waiting tickets of its business ahead of it

    QJsonObject board(int lastCalls = 8) const;
    // The page of one ticket; an empty object when the ticket is not among today's.
    QJsonObject ticket(const QString &id) const;
    void index();
};

// Reads the store. False with *error when a statement failed or the store is unknown.
bool readStore(database::Engine &db, const QString &store, StoreState *state, QString *error);
// The store of a ticket of today; empty when there is none.
QString storeOfTicket(database::Engine &db, const QString &ticketId, QString *error);

} // namespace web
