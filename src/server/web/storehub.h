#pragma once

#include "storestate.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

namespace web {

// The one reader of a store: while anyone watches it reads the store's rows every
// interval and pushes what changed to each watcher as a server-sent event, so a
// thousand screens cost one query round, not a thousand.
class StoreHub : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<bool(const QString &store, StoreState *state, QString *error)>;
    StoreHub(QString store, Reader reader, int intervalMs, QObject *parent = nullptr);

    // A board (ticketId empty) or a ticket page; the stream gets the current state at once.
    void watch(QTcpSocket *stream, const QString &ticketId);
    int watchers() const { return int(m_watchers.size()); }
    void refresh();

signals:
    void readFailed(const QString &store, const QString &error);

private:
    struct Watcher {
        QPointer<QTcpSocket> stream;
        QString ticketId;
        QByteArray last; // the event last sent, so only changes go out
    };
    void send(Watcher &w);
    void dropClosed();

    QString m_store;
    Reader m_reader;
    QTimer m_timer;
    StoreState m_state;
    bool m_haveState = false;
    QByteArray m_boardEvent, m_signature;
    QVector<Watcher> m_watchers;
    QString m_lastError;
};

// The frame of one server-sent event.
QByteArray sseEvent(const QJsonObject &data);
// Writes to a stream straight into the kernel's buffer when it has room, so ten thousand
// quiet streams hold no buffer of their own; the socket buffers only what does not fit.
void streamWrite(QTcpSocket *stream, const QByteArray &bytes);

} // namespace web
