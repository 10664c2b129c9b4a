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
        m_keys.clear();
    }
    m_wake.notify_all();
    m_expiry.join();
}

QString ChangeHub::versionText(quint64 count) const { return m_prefix + QString::number(count + m_all); }

// A waiting call names every key of a hall, and nearly all of them are as seen: telling
// that needs no version text made and dropped per key.
bool ChangeHub::seenLocked(quint64 count, const QString &seen) const
{
    if (!seen.startsWith(m_prefix))
        return false;
    quint64 n = count + m_all;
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
    const auto it = m_keys.find(key);
    return versionText(it == m_keys.end() ? 0 : it->second.version);
}

int ChangeHub::parked() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(std::count_if(m_waiters.cbegin(), m_waiters.cend(), [](const auto &w) { return w.second.parked; }));
}

int ChangeHub::keysHeld() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_keys.size());
}

int ChangeHub::keptSets() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(std::count_if(m_waiters.cbegin(), m_waiters.cend(), [](const auto &w) { return w.second.kept; }));
}

ChangeHub::Done ChangeHub::removeLocked(quint64 id)
{
    const auto it = m_waiters.find(id);
    if (it == m_waiters.end())
        return {};
    for (Entry *e : it->second.keys) {
        std::vector<quint64> &w = e->second.waiters;
        w.erase(std::remove(w.begin(), w.end(), id), w.end());
        if (w.empty() && e->second.version == 0)
            m_keys.erase(m_keys.find(e->first));
    }
    if (it->second.parked)
        m_deadlines.erase(it->second.deadline);
    Done done = std::move(it->second.done);
    m_waiters.erase(it);
    return done;
}

ChangeHub::Done ChangeHub::endLocked(quint64 id)
{
    const auto it = m_waiters.find(id);
    if (it == m_waiters.end() || !it->second.parked)
        return {};
    Waiter &w = it->second;
    if (!w.kept)
        return removeLocked(id);
    m_deadlines.erase(w.deadline);
    w.parked = false;
    Done done = std::move(w.done);
    w.done = Done();
    return done;
}

void ChangeHub::parkLocked(quint64 id, Waiter &w, int timeoutMs, Done done)
{
    const Time deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qBound(0, timeoutMs, kMaxWaitMs));
    const bool earliest = m_deadlines.empty() || deadline < m_deadlines.begin()->first;
    w.deadline = m_deadlines.emplace(deadline, id);
    w.done = std::move(done);
    w.parked = true;
    if (earliest)
        m_wake.notify_one();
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
    // writes announces the keys of many stores at once, and a hall's controller watches
    // all of its own: the keys are grouped by waiter, never looked up in the announcement.
    std::vector<std::pair<quint64, Entry *>> woken;
    for (const QString &key : keys) {
        Entry &e = *m_keys.try_emplace(key).first;
        ++e.second.version;
        for (const quint64 id : e.second.waiters)
            woken.emplace_back(id, &e);
    }
    std::stable_sort(woken.begin(), woken.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0, end = 0; i < woken.size(); i = end) {
        const quint64 id = woken[i].first;
        while (end < woken.size() && woken[end].first == id)
            ++end;
        const auto it = m_waiters.find(id);
        if (it == m_waiters.end() || !it->second.parked)
            continue; // kept keys between waits: the next wait finds them moved
        Waiter &w = it->second;
        QCborMap changed;
        // In the waiter's order: its keys against the few that woke it.
        for (std::size_t k = 0; k < w.keys.size(); ++k)
            for (std::size_t j = i; j < end; ++j)
                if (woken[j].second == w.keys[k]) {
                    changed.insert(w.keys[k]->first, versionText(w.keys[k]->second.version));
                    if (w.kept)
                        w.told[k] = w.keys[k]->second.version + m_all;
                    break;
                }
        answers.emplace_back(endLocked(id), std::move(changed));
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
        if (r.table == database::RowChange::Window) {
            changed << keys::storeWindows(r.locateId);
            continue;
        }
        if (r.table == database::RowChange::Request) {
            changed << keys::storeRequests(r.locateId);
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
    std::vector<quint64> parked;
    for (const auto &[id, w] : m_waiters)
        if (w.parked)
            parked.push_back(id);
    for (const quint64 id : parked) {
        Waiter &w = m_waiters.at(id);
        QCborMap changed;
        for (std::size_t k = 0; k < w.keys.size(); ++k) {
            changed.insert(w.keys[k]->first, versionText(w.keys[k]->second.version));
            if (w.kept)
                w.told[k] = w.keys[k]->second.version + m_all;
        }
        answers.emplace_back(endLocked(id), std::move(changed));
    }
    lock.unlock();
    for (const auto &[done, changed] : answers)
        done(changed);
}

bool ChangeHub::wait(const QStringList &keys, const QStringList &seen, int timeoutMs, Done done, QCborMap *changed,
                     quint64 *id, bool keep)
{
    std::lock_guard<std::mutex> lock(m_lock);
    *changed = QCborMap();
    // Each key looked up once: the entries found are kept for the registration below,
    // which adds entries only for keys never announced nor waited for.
    std::vector<Entry *> found(std::size_t(keys.size()), nullptr);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto it = m_keys.find(keys.at(i));
        if (it != m_keys.end())
            found[std::size_t(i)] = &*it;
        const quint64 count = it == m_keys.end() ? 0 : it->second.version;
        if (i >= seen.size() || !seenLocked(count, seen.at(i)))
            changed->insert(keys.at(i), versionText(count));
    }
    *id = 0;
    if ((!changed->isEmpty() && !keep) || keys.isEmpty() || m_stopping)
        return true;
    *id = ++m_next;
    Waiter &w = m_waiters[*id];
    w.keys.reserve(found.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        Entry *e = found[std::size_t(i)];
        if (!e)
            e = &*m_keys.try_emplace(keys.at(i)).first;
        std::vector<quint64> &waiters = e->second.waiters;
        if (!waiters.empty() && waiters.back() == *id)
            continue; // the same key twice in one wait
        waiters.push_back(*id);
        w.keys.push_back(e);
        if (keep)
            w.told.push_back(e->second.version + m_all); // seen, or told in this answer
    }
    w.kept = keep;
    if (!changed->isEmpty())
        return true;
    parkLocked(*id, w, timeoutMs, std::move(done));
    return false;
}

ChangeHub::Again ChangeHub::waitAgain(quint64 id, int timeoutMs, Done done, QCborMap *changed)
{
    std::lock_guard<std::mutex> lock(m_lock);
    *changed = QCborMap();
    const auto it = m_waiters.find(id);
    // A connection carries one call at a time: its kept wait is never parked twice.
    if (it == m_waiters.end() || !it->second.kept || it->second.parked || m_stopping)
        return Again::Unknown;
    Waiter &w = it->second;
    for (std::size_t k = 0; k < w.keys.size(); ++k) {
        const quint64 now = w.keys[k]->second.version + m_all;
        if (now != w.told[k]) {
            changed->insert(w.keys[k]->first, versionText(w.keys[k]->second.version));
            w.told[k] = now;
        }
    }
    if (!changed->isEmpty())
        return Again::Answered;
    parkLocked(id, w, timeoutMs, std::move(done));
    return Again::Parked;
}

bool ChangeHub::cancel(quint64 id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return bool(endLocked(id));
}

void ChangeHub::drop(quint64 id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    removeLocked(id);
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
        const Done done = endLocked(m_deadlines.begin()->second);
        lock.unlock();
        done(QCborMap());
        lock.lock();
    }
}

} // namespace server
