#include "storehub.h"

#include <QJsonDocument>
#include <cerrno>
#include <sys/socket.h>

namespace web {

QByteArray sseEvent(const QJsonObject &data)
{
    return QByteArrayLiteral("data: ") + QJsonDocument(data).toJson(QJsonDocument::Compact) + QByteArrayLiteral("\n\n");
}

void streamWrite(QTcpSocket *stream, const QByteArray &bytes)
{
    qint64 sent = 0;
    if (stream->bytesToWrite() == 0) {
        const ssize_t n = ::send(int(stream->socketDescriptor()), bytes.constData(), size_t(bytes.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            stream->abort();
            return;
        }
        sent = std::max<qint64>(0, n);
    }
    if (sent < bytes.size())
        stream->write(bytes.constData() + sent, bytes.size() - sent);
}

StoreHub::StoreHub(QString store, Reader reader, int intervalMs, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_reader(std::move(reader))
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StoreHub::refresh);
}

void StoreHub::watch(QTcpSocket *stream, const QString &ticketId)
{
    connect(stream, &QTcpSocket::disconnected, this, &StoreHub::dropClosed, Qt::QueuedConnection);
    // What was read while nobody watched is old: read again before the first event.
    if (!m_timer.isActive())
        refresh();
    m_watchers.append(Watcher{stream, ticketId, {}});
    send(m_watchers.last());
    if (!m_timer.isActive())
        m_timer.start();
}

void StoreHub::send(Watcher &w)
{
    if (!w.stream || !m_haveState)
        return;
    const QByteArray event = w.ticketId.isEmpty() ? m_boardEvent : sseEvent(m_state.ticket(w.ticketId));
    if (event == w.last)
        return;
    // A reader that stopped reading is not worth a growing buffer.
    if (w.stream->bytesToWrite() > (1 << 20)) {
        w.stream->abort();
        return;
    }
    streamWrite(w.stream, event);
    w.last = event;
}

void StoreHub::dropClosed()
{
    m_watchers.removeIf(
        [](const Watcher &w) { return !w.stream || w.stream->state() != QAbstractSocket::ConnectedState; });
    if (m_watchers.isEmpty())
        m_timer.stop();
}

void StoreHub::refresh()
{
    dropClosed();
    StoreState fresh;
    QString error;
    if (!m_reader(m_store, &fresh, &error)) {
        // Said once per kind of failure; the screens keep what they show.
        if (error != m_lastError)
            emit readFailed(m_store, error);
        m_lastError = error;
        return;
    }
    m_lastError.clear();
    // Most rounds change nothing: then no page is worked out again.
    QByteArray signature = fresh.name.toUtf8();
    for (const TicketRow &t : std::as_const(fresh.tickets))
        signature += t.id.toUtf8() + t.status.toLatin1() + t.window.toUtf8() + ';';
    for (const WindowRow &w : std::as_const(fresh.windows))
        signature +=
            w.id.toUtf8() + w.clerk.toUtf8() + w.status.toUtf8() + w.allowUsed.toUtf8() + w.callFlag.toUtf8() + ';';
    if (m_haveState && signature == m_signature)
        return;
    m_signature = signature;
    m_state = std::move(fresh);
    m_haveState = true;
    m_boardEvent = sseEvent(m_state.board());
    // The hall's screens first: one event for all of them, before the many ticket pages.
    for (Watcher &w : m_watchers)
        if (w.ticketId.isEmpty())
            send(w);
    for (Watcher &w : m_watchers)
        if (!w.ticketId.isEmpty())
            send(w);
}

} // namespace web
