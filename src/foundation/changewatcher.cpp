#include "changewatcher.h"

#include <QCborMap>
#include <QPointer>

namespace foundation {

ChangeSubscription::ChangeSubscription(ChangeWatcher *watcher, QString key, std::function<void()> changed)
    : m_watcher(watcher), m_key(std::move(key)), m_changed(std::move(changed))
{}

ChangeSubscription::~ChangeSubscription() { m_watcher->unsubscribe(this); }

ChangeWatcher::ChangeWatcher(std::unique_ptr<RemoteConnection> connection, QObject *parent)
    : QObject(parent), m_connection(std::move(connection))
{
    m_lateKeys.setSingleShot(true);
    m_lateKeys.setInterval(kLateKeyMs);
    connect(&m_lateKeys, &QTimer::timeout, this, &ChangeWatcher::endCallForLateKeys);
    m_thread = std::thread([this] { run(); });
}

ChangeWatcher::~ChangeWatcher()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_connection->interrupt();
    m_thread.join();
}

std::unique_ptr<ChangeSubscription> ChangeWatcher::subscribe(const QString &key, std::function<void()> changed)
{
    std::unique_ptr<ChangeSubscription> s(new ChangeSubscription(this, key, std::move(changed)));
    m_subscribers[key].append(s.get());
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_watched[key]++ == 0) {
            m_newKeys = true;
            // An open call that does not cover the key ends, if it does not soon end by
            // itself, and the next one names it; between calls the next one does anyway.
            if (m_inCall && !m_waitingFor.contains(key) && !m_lateKeys.isActive()) {
                m_lateCall = m_calls;
                m_lateKeys.start();
            }
        }
    }
    m_wake.notify_all();
    return s;
}

void ChangeWatcher::endCallForLateKeys()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Keys subscribed since the open call was made are keys it does not name.
        if (!m_inCall || !m_newKeys)
            return; // the next call names them
        if (m_calls != m_lateCall) {
            // That call ended by itself; the one open now was made before a later key.
            m_lateCall = m_calls;
            m_lateKeys.start();
            return;
        }
        m_restart = true;
    }
    m_connection->interrupt();
}

void ChangeWatcher::unsubscribe(ChangeSubscription *s)
{
    auto it = m_subscribers.find(s->key());
    if (it != m_subscribers.end() && (it->removeAll(s), it->isEmpty()))
        m_subscribers.erase(it);
    // A key no longer watched stays in the open call until it ends: harmless.
    std::lock_guard<std::mutex> lock(m_lock);
    if (--m_watched[s->key()] <= 0) {
        m_watched.remove(s->key());
        m_versions.remove(s->key());
    }
}

bool ChangeWatcher::live(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_live && m_waitingFor.contains(key) && m_versions.contains(key);
}

int ChangeWatcher::calls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

void ChangeWatcher::run()
{
    int failures = 0;
    for (;;) {
        QCborArray args;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || !m_watched.isEmpty(); });
            if (m_stop)
                return;
            if (m_keptSet != 0 && !m_newKeys) {
                // The server holds the keys and the versions it told: their set's number
                // names them. Keys unsubscribed since stay in it until the next full call.
                args = {qint64(m_keptSet), QCborArray(), kWaitMs};
            } else {
                QCborArray keys, seen;
                m_waitingFor.clear();
                for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it) {
                    const QString version = m_versions.value(it.key());
                    m_waitingFor.insert(it.key(), version);
                    keys << it.key();
                    seen << version;
                }
                m_newKeys = false;
                args = {keys, seen, kWaitMs};
            }
            // m_restart stays until a call fails: an interrupt asked for just after an
            // answer ends the next call at once, which is then a restart, not a failure.
            m_inCall = true;
            ++m_calls;
        }
        m_connection->setConnected(true);
        const RemoteReply r = m_connection->call(QStringLiteral("WaitForChange"), args);
        m_connection->setConnected(false);
        QStringList changed;
        bool live = r.ok();
        const QCborMap m = r.result.toMap();
        // An answer without the mark (a new connection, a server that keeps nothing, or
        // another set under that number) has the next call name every key again.
        m_keptSet = live ? quint64(qMax<qint64>(0, m.value(QString()).toInteger())) : 0;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_stop)
                return;
            m_inCall = false;
            if (m_restart && !live) {
                m_restart = false;
                // Interrupted to take up a new key: soon, with what was seen before, and
                // with the other keys that a program subscribes in the same breath (a
                // simulator's hundreds of windows) in the same call.
                m_waitingFor.clear();
                m_wake.wait_for(lock, std::chrono::milliseconds(kRearmGapMs), [this] { return m_stop; });
                continue;
            }
            for (auto it = m.begin(); it != m.end(); ++it) {
                const QString key = it.key().toString();
                if (m_watched.contains(key)) {
                    m_versions.insert(key, it.value().toString());
                    changed << key;
                }
            }
            if (!live) {
                // Whatever was seen may be stale when the server is back.
                m_versions.clear();
                m_waitingFor.clear();
            }
            m_live = live;
        }
        if (!changed.isEmpty() || live != m_toldLive)
            QMetaObject::invokeMethod(this, [this, changed, live] { deliver(changed, live); }, Qt::QueuedConnection);
        if (!live) {
            // The server is away or refuses the call: the subscribers poll meanwhile.
            failures = qMin(failures + 1, 10);
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait_for(lock, std::chrono::milliseconds(500 * failures), [this] { return m_stop; });
        } else {
            failures = 0;
            if (!changed.isEmpty()) {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait_for(lock, std::chrono::milliseconds(kRearmGapMs), [this] { return m_stop; });
            }
        }
    }
}

void ChangeWatcher::deliver(const QStringList &keys, bool live)
{
    if (live != m_toldLive) {
        m_toldLive = live;
        emit liveChanged(live);
    }
    for (const QString &key : keys) {
        // A subscriber may unsubscribe (or subscribe) from its own callback.
        const QList<ChangeSubscription *> subs = m_subscribers.value(key);
        for (ChangeSubscription *s : subs)
            if (m_subscribers.value(key).contains(s))
                s->m_changed();
    }
}

} // namespace foundation
