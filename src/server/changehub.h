#pragma once

#include "database/changefeed.h"

#include <QCborMap>
#include <QHash>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace server {

// Where the writes that pass through the server are announced, and where waiting calls
// wait for them. A key names what a reader watches (foundation/changekeys.h); its
// version is "<epoch>.<count>", the epoch new at every start of the server, so that a
// caller's version from before a restart never looks current.
//
// Thread-safe: writers announce from the worker threads (the writing thread, or the
// database's listener), waiters park from theirs, and time-outs end on the hub's own
// thread.
class ChangeHub {
public:
    // Called once per parked wait, from whichever thread ends it, with the keys that
    // changed and their versions (empty after the time-out). It must be quick and must
    // not call back into the hub: it runs under the hub's lock, which is what makes a
    // cancel() final.
    using Done = std::function<void(const QCborMap &changed)>;

    static constexpr int kMaxWaitMs = 25000; // below the clients' 30 s call time-out

    explicit ChangeHub(QString epoch = QString());
    ~ChangeHub();
    ChangeHub(const ChangeHub &) = delete;
    ChangeHub &operator=(const ChangeHub &) = delete;

    QString epoch() const { return m_epoch; }
    QString version(const QString &key) const;

    void announce(const QStringList &keys);
    // The keys of written rows: a window's flag row, its store's flags, a store's tickets.
    void announce(const QVector<database::RowChange> &rows);
    // Announcements may have been lost (the database's notifications were cut off):
    // every key moves on and every waiter wakes.
    void announceAll();

    // keys with the versions the caller has seen (an empty or shorter list: none seen).
    // True when one of them already differs: *changed holds those. Else the wait is
    // parked under *id: done runs exactly once, when a key changes or after timeoutMs,
    // unless cancel(*id) comes first.
    //
    // keep: the keys stay registered under *id once the wait ends (even when answered at
    // once), with the versions the caller was told, for waitAgain(*id) until drop(*id). A
    // program's watcher waits on the same hundreds of keys over and over on its kept
    // connection: it names them once, and each further wait costs what changed.
    bool wait(const QStringList &keys, const QStringList &seen, int timeoutMs, Done done, QCborMap *changed,
              quint64 *id, bool keep = false);
    enum class Again { Answered, Parked, Unknown };
    // A wait on the keys kept under id, against the versions last told: Answered with
    // *changed, or Parked (as wait()), or Unknown when nothing is kept under id.
    Again waitAgain(quint64 id, int timeoutMs, Done done, QCborMap *changed);
    // True when the wait was still parked; done is then never called. Kept keys stay.
    bool cancel(quint64 id);
    // Lets the keys kept under id go (its wait, if parked, is never answered).
    void drop(quint64 id);
    int parked() const;
    // Keys the hub holds: those announced, and those a parked wait or a kept set names.
    int keysHeld() const;
    // Key sets kept for connections (each open connection that waits keeps one).
    int keptSets() const;

private:
    using Time = std::chrono::steady_clock::time_point;
    // A key's count of announcements and its parked waits, in one entry: a wait on a
    // hall's keys looks each up once. Entries stay where they are (a node map), so a wait
    // holds its entries, not their names.
    struct KeyState {
        quint64 version = 0;
        std::vector<quint64> waiters;
    };
    struct KeyHash {
        std::size_t operator()(const QString &key) const { return qHash(key); }
    };
    using Keys = std::unordered_map<QString, KeyState, KeyHash>;
    using Entry = Keys::value_type;
    struct Waiter {
        std::vector<Entry *> keys; // in the order asked, each once
        std::vector<quint64> told; // kept keys: the version (count + m_all) last told, per key
        std::multimap<Time, quint64>::iterator deadline; // while parked
        Done done;
        bool kept = false;
        bool parked = false;
    };
    QString versionText(quint64 count) const;
    // Whether seen is the version of a key announced count times.
    bool seenLocked(quint64 count, const QString &seen) const;
    void parkLocked(quint64 id, Waiter &w, int timeoutMs, Done done);
    // Ends a parked wait (a kept one stays registered); its done is the caller's to run.
    Done endLocked(quint64 id);
    // Takes the wait out of every list; its done is the caller's to run (or drop).
    Done removeLocked(quint64 id);
    void expireLoop();

    const QString m_epoch;
    const QString m_prefix; // "<epoch>."
    mutable std::mutex m_lock;
    std::condition_variable m_wake; // the time-out thread
    // Keys announced, and keys waited for; one never announced goes with its last wait,
    // so that waits on made-up keys leave nothing behind.
    Keys m_keys;
    std::map<quint64, Waiter> m_waiters;
    std::multimap<Time, quint64> m_deadlines;
    quint64 m_next = 0;
    quint64 m_all = 0; // announceAll() count, part of every version
    bool m_stopping = false;
    std::thread m_expiry;
};

} // namespace server
