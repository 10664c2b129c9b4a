/*
 * Keeps the shared guards' counts, each method under its object's mutex so workers on several
 * threads can call it. CallGuard limits log lines per fixed window and turns repeated wrong keys
 * into a growing delay; ConnectionCount enforces a total and a per-address limit.
 */
#include "serverguards.h"

namespace server {

void CallGuard::log(const QString &line)
{
    QMutexLocker lock(&m_lock);
    const qint64 now = m_clock.elapsed();
    // The window is fixed, not sliding: the first line after 10 s opens a new one and reports what
    // the old one dropped.
    if (now - m_windowStart >= kWindowMs) {
        if (m_left > 0)
            m_log(QStringLiteral("%1 more refused or failed calls were not logged").arg(m_left));
        m_windowStart = now;
        m_lines = m_left = 0;
    }
    if (m_lines++ < kLinesPerWindow)
        m_log(line);
    else
        ++m_left;
}

void CallGuard::flush()
{
    QMutexLocker lock(&m_lock);
    if (m_left > 0)
        m_log(QStringLiteral("%1 more refused or failed calls were not logged").arg(m_left));
    m_left = 0;
}

int CallGuard::wrongKey(const QString &address, int onConnection)
{
    QMutexLocker lock(&m_lock);
    const qint64 now = m_clock.elapsed();
    Failures &f = m_failures[address];
    // A minute without failures from the address starts its count again.
    if (now - f.last > kForgetMs)
        f.count = 0;
    f.last = now;
    const int n = qMax(++f.count, onConnection);
    if (m_failures.size() > 10000) // addresses of long ago
        m_failures.removeIf([now](const auto &it) { return now - it.value().last > kForgetMs; });
    // The delay doubles from 100 ms: the 1st wrong key waits 100, the 4th 800, the 7th 6400, which
    // is capped at 5000.
    return int(qMin<qint64>(kMaxDelayMs, qint64(100) << qMin(n - 1, 10)));
}

QString ConnectionCount::admit(const QString &address, bool loopback)
{
    QMutexLocker lock(&m_lock);
    if (m_total >= m_maxTotal)
        return QStringLiteral("The application server has too many connections open; try again later.");
    // This computer's own clients (a proxy in front, a load run) share one address.
    if (!loopback) {
        int &n = m_perAddress[address];
        if (n >= m_maxPerAddress)
            return QStringLiteral("The application server has too many connections open from %1; try again later.")
                .arg(address);
        ++n;
    }
    ++m_total;
    return {};
}

void ConnectionCount::release(const QString &address)
{
    QMutexLocker lock(&m_lock);
    --m_total;
    const auto it = m_perAddress.find(address);
    // A loopback connection was never counted per address, so only the total drops for it.
    if (it != m_perAddress.end() && --it.value() <= 0)
        m_perAddress.erase(it);
}

} // namespace server
