/*
 * Makes and checks ticket tokens from the secret a TicketToken holds, and reads that secret from
 * the QueueSys table, creating it when asked.
 */
#include "tickettoken.h"

#include "database/engine.h"
#include "database/sqlquote.h"
#include "foundation/ticketlink.h"

#include <QRandomGenerator>

namespace web {

QString TicketToken::tokenFor(const QString &ticketId) const { return foundation::ticketToken(m_secret, ticketId); }

bool TicketToken::accepts(const QString &ticketId, const QString &token) const
{
    // A secret shorter than 16 bytes accepts no token.
    if (!usable())
        return false;
    const QByteArray want = tokenFor(ticketId).toLatin1();
    const QByteArray got = token.toLatin1();
    // A length mismatch returns at once; equal lengths are compared over every byte, with the
    // differences ORed together, whichever byte differs.
    if (got.size() != want.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < want.size(); ++i)
        diff |= static_cast<unsigned char>(want.at(i) ^ got.at(i));
    return diff == 0;
}

QByteArray loadSecret(database::Engine &db, bool createWhenMissing, QString *error)
{
    const QString name = QString::fromLatin1(foundation::kTicketSecretName);
    const QString select = database::sqlText(
        QStringLiteral("Select TheNumber from QueueSys Where TheName=%1 and LocateID=%2"), name, QString());
    database::Result r = db.execute(select);
    // A new secret is made only when the select succeeded and found no row: 32 random bytes from
    // the system generator, stored as 64 hex characters, then read back.
    if (r.ok() && r.rows.isEmpty() && createWhenMissing) {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        const database::Result w = db.execute(database::sqlText(
            QStringLiteral("Insert Into QueueSys(TheName,TheNumber,Remark,LocateID) Values (%1,%2,%3,%4)"), name,
            QString::fromLatin1(bytes.toHex()), QStringLiteral("网页取号凭证密钥"), QString()));
        if (!w.ok()) {
            *error = w.error;
            return {};
        }
        r = db.execute(select);
    }
    if (!r.ok()) {
        *error = r.error;
        return {};
    }
    return QByteArray::fromHex(r.scalarText().trimmed().toLatin1());
}

} // namespace web
