#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>

namespace server {

// Shared by the workers: log lines of refused and failed calls at a bounded rate (a
// flood of bad calls must not flood the log), and the wrong keys per address, so that
// guessing keys gets slower however the guesser spreads its connections.
class CallGuard {
public:
    using Log = std::function<void(const QString &line)>;
    explicit CallGuard(Log log) : m_log(std::move(log)) { m_clock.start(); }

    void log(const QString &line);
    // The lines of a call refused, and of a call that failed, from address.
    void refused(const QString &address, const QString &why)
    {
        log(QStringLiteral("refused a call from %1: %2").arg(address, why));
    }
    void failed(const QString &address, const QString &method, const QString &error)
    {
        log(QStringLiteral("a call from %1 failed: %2: %3").arg(address, method.left(40), error.left(300)));
    }
    // The count of lines left out so far, before the last line of the log.
    void flush();
    // A wrong key from address, the connection's count of them so far given: how long
    // to hold the answer back (ms).
    int wrongKey(const QString &address, int onConnection);

private:
    static constexpr qint64 kWindowMs = 10000;
    static constexpr int kLinesPerWindow = 20;
    static constexpr qint64 kForgetMs = 60000;
    static constexpr qint64 kMaxDelayMs = 5000;
    struct Failures {
        int count = 0;
        qint64 last = 0;
    };
    Log m_log;
    QMutex m_lock;
    QElapsedTimer m_clock;
    qint64 m_windowStart = 0;
    int m_lines = 0, m_left = 0;
    QHash<QString, Failures> m_failures;
};

// Open connections in all and per address: counted where they are accepted, released
// where they close (both in the workers' threads).
class ConnectionCount {
public:
    ConnectionCount(int total, int perAddress) : m_maxTotal(total), m_maxPerAddress(perAddress) {}

    // Empty when one more may open, else the refusal.
    QString admit(const QString &address, bool loopback);
    void release(const QString &address);

private:
    const int m_maxTotal, m_maxPerAddress;
    QMutex m_lock;
    int m_total = 0;
    QHash<QString, int> m_perAddress;
};

} // namespace server
