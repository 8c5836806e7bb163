#pragma once

#include <QObject>
#include <functional>

namespace ktr {

// Ctrl+C in the terminal and termination requests (SIGINT, SIGTERM) call `action` once, on the
// owner's thread through its event loop, so the program can end the orderly way: ports released,
// files written. The signal handler itself only writes one byte. Does nothing where the system has
// no such signals.
void onTerminationSignals(QObject& owner, std::function<void()> action);

} // namespace ktr
