/*
 * Turns SIGTERM and SIGINT into one byte on a process-wide pipe, whose read end a QSocketNotifier
 * watches so onStop runs on the event loop.
 */
#include "foundation/stopsignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>

namespace foundation {

namespace {

int g_stopPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &c, 1);
}

} // namespace

bool callOnStopSignals(QObject *parent, std::function<void()> onStop)
{
    // The pipe is made only once; a later call reuses it and adds another notifier.
    if (g_stopPipe[0] < 0 && ::pipe(g_stopPipe) != 0)
        return false;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [stop = std::move(onStop)] { stop(); });
    return true;
}

} // namespace foundation
