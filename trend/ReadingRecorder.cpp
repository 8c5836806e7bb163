/*
 * addReading passes each reading to the assembler; when a set is complete it is converted into one
 * float sample of the ring, written to the log while logging is on, and announced with
 * setCompleted. loggingChanged is emitted only when logging actually turns on or off.
 */
#include "trend/ReadingRecorder.h"

#include "trend/CsvFormat.h"

#include <QDateTime>
#include <limits>

namespace ktr {

ReadingRecorder::ReadingRecorder(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

void ReadingRecorder::addReading(int phase, Quantity quantity, const QString& text, int phases) {
    const std::optional<ReadingSet> set = assembler_.add(phase, quantity, text, phases, clock_());
    if (!set)
        return;
    phases_ = set->phases;
    SampleRing::Values values;
    // Columns of phases the set does not have stay NaN, and the Decimator breaks the line at NaN
    // rather than drawing through it.
    values.fill(std::numeric_limits<float>::quiet_NaN());
    for (int c = 0; c < set->phases * kQuantityCount; ++c)
        values[c] = float(CsvFormat::number(set->texts[c]));
    ring_.append(set->timeMs, values);
    if (logger_.active()) {
        // loggingChanged(false) comes before loggingFailed, so listeners already see logging as
        // off when the message arrives.
        if (const std::optional<QString> failure = logger_.write(*set)) {
            emit loggingChanged(false);
            emit loggingFailed(*failure);
        }
    }
    emit setCompleted(*set);
}

void ReadingRecorder::interrupt() {
    // The half-built set is dropped and a gap is marked, so the next sample starts a new plot
    // segment.
    assembler_.interrupt();
    ring_.markGap();
}

void ReadingRecorder::startLogging(const QString& path) {
    // Remembered so that restarting while already logging emits no loggingChanged(true), while a
    // failed start during logging reports logging as off before the exception is rethrown.
    const bool was = logger_.active();
    try {
        logger_.start(path);
    } catch (...) {
        if (was)
            emit loggingChanged(false);
        throw;
    }
    if (!was)
        emit loggingChanged(true);
}

void ReadingRecorder::stopLogging() {
    if (!logger_.active())
        return;
    logger_.stop();
    emit loggingChanged(false);
}

} // namespace ktr
