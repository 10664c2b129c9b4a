#pragma once

#include <QByteArray>
#include <QString>

namespace database {
class Engine;
}

namespace web {

// Ticket IDs are built from date, time, business and number, so they can be guessed;
// a ticket page therefore needs the ticket's token: an HMAC of the ticket ID under a
// secret of the database. Nothing is stored per ticket.
class TicketToken {
public:
    explicit TicketToken(QByteArray secret) : m_secret(std::move(secret)) {}
    QString tokenFor(const QString &ticketId) const;                   // URL-safe, 22 characters
    bool accepts(const QString &ticketId, const QString &token) const; // constant time
    bool usable() const { return m_secret.size() >= 16; }

private:
    QByteArray m_secret;
};

// The database's secret (foundation/ticketlink.h): the QueueSys row of no store
// (LocateID ''), so every program that reaches the database can make the same token and
// a store's settings never show it. Made once, with random bytes, when missing.
QByteArray loadSecret(database::Engine &db, bool createWhenMissing, QString *error);

} // namespace web
