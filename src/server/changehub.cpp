#include "changehub.h"

#include "foundation/changekeys.h"

#include <QDateTime>

#include <algorithm>
#include <vector>
#include <QRandomGenerator>

namespace server {

ChangeHub::ChangeHub(QString epoch)
    : m_epoch(!epoch.isEmpty() ? std::move(epoch)
                               : QString::number(QDateTime::currentMSecsSinceEpoch(), 36) + QLatin1Char('-')
                                     + QString::number(QRandomGenerator::global()->generate(), 36)),
      m_prefix(m_epoch + QLatin1Char('.'))
{
    m_expiry = std::thread([this] { expireLoop(); });
}

ChangeHub::~ChangeHub()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        m_waiters.clear(); // their callers are going too: nobody is told
        m_deadlines.clear();
        m_watchers.clear();
    }
    m_wake.notify_all();
    m_expiry.join();
}

QString ChangeHub::versionLocked(const QString &key) const
{
    return m_prefix + QString::number(m_versions.value(key) + m_all);
}

// A waiting call names every key of a hall, and nearly all of them are as seen: telling
// that needs no version text made and dropped per key.
bool ChangeHub::seenLocked(const QString &key, const QString &seen) const
{
    if (!seen.startsWith(m_prefix))
        return false;
    quint64 n = m_versions.value(key) + m_all;
    char16_t digits[24];
    qsizetype len = 0;
    do {
        digits[len++] = char16_t(u'0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (seen.size() != m_prefix.size() + len)
        return false;
    const QChar *tail = seen.constData() + m_prefix.size();
    for (qsizetype i = 0; i < len; ++i)
        if (tail[i].unicode() != digits[len - 1 - i])
            return false;
    return true;
}

QString ChangeHub::version(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return versionLocked(key);
}

int ChangeHub::parked() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_waiters.size());
}

ChangeHub::Done ChangeHub::removeLocked(quint64 id)
{
    const auto it = m_waiters.find(id);
    if (it == m_waiters.end())
        return {};
    for (const QString &key : qAsConst(it->second.keys)) {
        const auto w = m_watchers.find(key);
        if (w != m_watchers.end() && (w->removeAll(id), w->isEmpty()))
            m_watchers.erase(w);
    }
    m_deadlines.erase(it->second.deadline);
    Done done = std::move(it->second.done);
    m_waiters.erase(it);
    return done;
}

void ChangeHub::announce(const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    // The woken are told once the lock is let go: telling one hands its answer to another
    // worker's thread (a wake-up of that thread), and every other worker's announcements
    // and waits queued behind it.
    std::vector<std::pair<Done, QCborMap>> answers;
    std::unique_lock<std::mutex> lock(m_lock);
    // Each waiter woken, with each key of this announcement that it watches. A batch of
    // calls announces the keys of many stores at once, and a hall's controller watches all
    // of its own: the keys are grouped by waiter, never looked up in the announcement.
    std::vector<std::pair<quint64, const QString *>> woken;
    for (const QString &key : keys) {
        ++m_versions[key];
        const auto w = m_watchers.constFind(key);
        if (w != m_watchers.cend())
            for (const quint64 id : *w)
                woken.emplace_back(id, &key);
    }
    std::stable_sort(woken.begin(), woken.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0, end = 0; i < woken.size(); i = end) {
        const quint64 id = woken[i].first;
        while (end < woken.size() && woken[end].first == id)
            ++end;
        const auto it = m_waiters.find(id);
        if (it == m_waiters.end())
            continue;
        QCborMap changed;
        if (end - i == 1) {
            changed.insert(*woken[i].second, versionLocked(*woken[i].second));
        } else {
            // In the waiter's order: its keys against the few that woke it.
            for (const QString &key : qAsConst(it->second.keys))
                for (std::size_t j = i; j < end; ++j)
                    if (*woken[j].second == key) {
                        changed.insert(key, versionLocked(key));
                        break;
                    }
        }
        answers.emplace_back(removeLocked(id), std::move(changed));
    }
    lock.unlock();
    for (const auto &[done, changed] : answers)
        done(changed);
}

void ChangeHub::announce(const QVector<database::RowChange> &rows)
{
    namespace keys = foundation::changekeys;
    QStringList changed;
    for (const database::RowChange &r : rows) {
        if (r.table == database::RowChange::WindowFlag) {
            changed << keys::windowFlag(r.locateId, r.windowId) << keys::storeFlags(r.locateId);
            continue;
        }
        changed << keys::storeTickets(r.locateId);
        if (!r.business.trimmed().isEmpty())
            changed << keys::businessTickets(r.locateId, r.business);
    }
    changed.removeDuplicates();
    announce(changed);
}

void ChangeHub::announceAll()
{
    std::vector<std::pair<Done, QCborMap>> answers;
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_all;
    while (!m_waiters.empty()) {
        const quint64 id = m_waiters.begin()->first;
        QCborMap changed;
        for (const QString &key : qAsConst(m_waiters.begin()->second.keys))
            changed.insert(key, versionLocked(key));
        answers.emplace_back(removeLocked(id), std::move(changed));
    }
    lock.unlock();
    for (const auto &[done, changed] : answers)
        done(changed);
}

bool ChangeHub::wait(const QStringList &keys, const QStringList &seen, int timeoutMs, Done done, QCborMap *changed,
                     quint64 *id)
{
    QStringList watched = keys; // made unique outside the lock
    watched.removeDuplicates();
    std::lock_guard<std::mutex> lock(m_lock);
    *changed = QCborMap();
    for (int i = 0; i < keys.size(); ++i)
        if (i >= seen.size() || !seenLocked(keys.at(i), seen.at(i)))
            changed->insert(keys.at(i), versionLocked(keys.at(i)));
    if (!changed->isEmpty() || keys.isEmpty() || m_stopping)
        return true;
    *id = ++m_next;
    const Time deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qBound(0, timeoutMs, kMaxWaitMs));
    const bool earliest = m_deadlines.empty() || deadline < m_deadlines.begin()->first;
    Waiter &w = m_waiters[*id];
    w.keys = std::move(watched);
    w.deadline = m_deadlines.emplace(deadline, *id);
    w.done = std::move(done);
    for (const QString &key : qAsConst(w.keys))
        m_watchers[key].append(*id);
    if (earliest)
        m_wake.notify_one();
    return false;
}

bool ChangeHub::cancel(quint64 id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return bool(removeLocked(id));
}

void ChangeHub::expireLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping) {
        if (m_deadlines.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const Time first = m_deadlines.begin()->first;
        if (std::chrono::steady_clock::now() < first) {
            m_wake.wait_until(lock, first);
            continue;
        }
        const Done done = removeLocked(m_deadlines.begin()->second);
        lock.unlock();
        done(QCborMap());
        lock.lock();
    }
}

} // namespace server
