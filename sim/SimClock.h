#pragma once

#include <QtGlobal>

#include <chrono>

namespace ktr::sim {

// Milliseconds of the monotonic clock: the time stamps of received commands. All servers of
// one process share it, so stamps from different ports compare.
inline qint64 steadyNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace ktr::sim
