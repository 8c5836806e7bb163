#pragma once

#include <QTime>
#include <QtGlobal>

namespace ktr {

// The clocks the test runner reads: a steady high-resolution counter for "@STARTTIME" /
// "@READTIME" and the time of day for "@SYSTIME". Tests hand in a clock they set by hand.
class RunClock {
public:
    virtual ~RunClock() = default;
    virtual qint64 counterValue() const = 0;     // counts of a steady counter
    virtual qint64 counterFrequency() const = 0; // counts per second
    virtual QTime timeOfDay() const = 0;
};

// The steady clock of the machine (nanoseconds) and the local time of day.
class SystemRunClock : public RunClock {
public:
    qint64 counterValue() const override;
    qint64 counterFrequency() const override;
    QTime timeOfDay() const override;
};

// The stopwatch of "@STARTTIME" and "@READTIME". No window shows these values.
struct Stopwatch {
    qint64 counterFrequency = 0;
    qint64 startCount = 0;
    qint64 readCount = 0;
    qint64 elapsedCount = 0;
    long double elapsedSeconds = 0;
};

} // namespace ktr
