/*
 * Supplies the machine's steady clock as nanosecond counts, so the frequency is fixed at one
 * billion per second, and the local time of day.
 */
#include "testrun/Stopwatch.h"

#include <chrono>

namespace ktr {

qint64 SystemRunClock::counterValue() const {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 SystemRunClock::counterFrequency() const {
    return 1'000'000'000;
}

QTime SystemRunClock::timeOfDay() const {
    return QTime::currentTime();
}

} // namespace ktr
