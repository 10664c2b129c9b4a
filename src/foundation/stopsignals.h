#pragma once

#include <functional>

class QObject;

namespace foundation {

// SIGTERM and SIGINT end a program in order: the handler only writes a byte to a pipe
// (little else is safe inside a signal handler) and onStop runs on the event loop's
// thread. The watcher lives as a child of parent. False when no pipe could be made.
bool callOnStopSignals(QObject *parent, std::function<void()> onStop);

} // namespace foundation
