#pragma once

#include <QByteArray>
#include <QMessageAuthenticationCode>
#include <QString>
#include <QUrl>

// The web page of a ticket. Ticket IDs can be guessed, so the address carries a token: an
// HMAC of the ticket ID under a secret of the database, kept in QueueSys as the row named
// kTicketSecretName of no store. The kiosk prints the address, queue-server checks it;
// nothing is stored per ticket.
namespace foundation {

inline constexpr const char *kTicketSecretName = "WebTicketSecret";

// URL-safe, 22 characters.
inline QString ticketToken(const QByteArray &secret, const QString &ticketId)
{
    const QByteArray mac = QMessageAuthenticationCode::hash(ticketId.toUtf8(), secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.left(16).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// base ("https://hall.example/q/") + "ticket/<ID>?t=<token>"; empty without a base or a secret.
inline QString ticketPageUrl(const QString &base, const QByteArray &secret, const QString &ticketId)
{
    if (base.trimmed().isEmpty() || secret.isEmpty())
        return {};
    QString url = base.trimmed();
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url + QStringLiteral("ticket/") + QString::fromLatin1(QUrl::toPercentEncoding(ticketId))
           + QStringLiteral("?t=") + ticketToken(secret, ticketId);
}

} // namespace foundation
