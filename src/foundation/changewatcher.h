#pragma once

#include "remoteconnection.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace foundation {

class ChangeWatcher;

// One subscriber's interest in a key; unsubscribes when it goes.
class ChangeSubscription {
public:
    ~ChangeSubscription();
    ChangeSubscription(const ChangeSubscription &) = delete;
    ChangeSubscription &operator=(const ChangeSubscription &) = delete;
    QString key() const { return m_key; }

private:
    friend class ChangeWatcher;
    ChangeSubscription(ChangeWatcher *watcher, QString key, std::function<void()> changed);
    ChangeWatcher *m_watcher;
    QString m_key;
    std::function<void()> m_changed;
};

// The process's one waiting call to the application server (WaitForChange): a thread of
// its own with a connection of its own keeps a call open for every key its subscribers
// watch (changekeys.h), and tells them on the thread the watcher was made in (the GUI
// thread) when a key changed or may have. A subscriber still reads its rows itself,
// through the gateway; it polls as before until its key is live(), and slowly after.
class ChangeWatcher : public QObject {
    Q_OBJECT
public:
    // How long one waiting call lasts at most: below the connection's call time-out.
    static constexpr int kWaitMs = 20000;
    // After a call that brought changes, the next one waits this long: in a busy
    // process (a simulator of many halls, a controller of a big store) the keys change
    // many times a second, and each change would otherwise cost a call of its own.
    // Whatever changes meanwhile is answered at once by the next call.
    static constexpr int kRearmGapMs = 50;
    // A key subscribed while a call is open waits this long for the call to end by itself
    // (in a busy process it does within a rearm gap or two, and the next call names the
    // key); only a call still open then is ended for it. Ending each call at once made a
    // simulator's starting halls reconnect hundreds of times a second, and the server
    // still answered every abandoned call. The subscriber polls meanwhile.
    static constexpr int kLateKeyMs = 500;

    // connection must be interruptible (canInterrupt()); it is used on the watcher's
    // thread only.
    explicit ChangeWatcher(std::unique_ptr<RemoteConnection> connection, QObject *parent = nullptr);
    ~ChangeWatcher() override;

    // changed runs whenever key changes (and once when the server first tells its
    // version), until the subscription goes.
    std::unique_ptr<ChangeSubscription> subscribe(const QString &key, std::function<void()> changed);

    // The server holds a waiting call that covers key: a change of it reaches the
    // subscribers without polling.
    bool live(const QString &key) const;
    // Waiting calls made so far (tests, measurements).
    int calls() const;

signals:
    // A waiting call failed (the server is away, or offers no waiting calls): keys are
    // not live until one succeeds again.
    void liveChanged(bool live);

private:
    friend class ChangeSubscription;
    void unsubscribe(ChangeSubscription *s);
    void run();
    void deliver(const QStringList &keys, bool live);
    void endCallForLateKeys();

    std::unique_ptr<RemoteConnection> m_connection;
    // The watcher's thread and the subscribers' share these.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    QHash<QString, int> m_watched;        // key → its subscribers
    QHash<QString, QString> m_versions;   // key → version last told by the server
    QHash<QString, QString> m_waitingFor; // the keys and versions of the call open now
    bool m_live = false;
    bool m_restart = false; // keys were added under the open call
    bool m_inCall = false;
    bool m_newKeys = false; // keys were subscribed since the last call that named them all
    int m_lateCall = 0;     // the call that was open when a key it does not name came
    // The watcher's thread only: the number under which the server keeps the keys of the
    // last call that named them on this connection (0: none); the next call may name it.
    quint64 m_keptSet = 0;
    bool m_stop = false;
    int m_calls = 0;
    // The subscribers' thread only.
    QHash<QString, QList<ChangeSubscription *>> m_subscribers;
    bool m_toldLive = false;
    QTimer m_lateKeys;
    std::thread m_thread;
};

} // namespace foundation
