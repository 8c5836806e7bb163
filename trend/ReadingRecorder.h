#pragma once

#include "trend/ReadingLogger.h"
#include "trend/ReadingSet.h"
#include "trend/ReadingSetAssembler.h"
#include "trend/SampleRing.h"

#include <QObject>
#include <functional>

namespace ktr {

// Where the readings of the poll go besides their fields: they are gathered into complete sets,
// each set becomes a sample of the trend ring and, while logging, a line of the readings log.
// It only stores and writes; drawing is the trend window's business, on its own schedule, so a
// reading costs the poll no more than an append.
class ReadingRecorder : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    explicit ReadingRecorder(QObject* parent = nullptr);

    void setClock(Clock clock) { clock_ = std::move(clock); }

    // One reading as the reply handler dispatched it; `phases` is the source's phase count.
    void addReading(int phase, Quantity quantity, const QString& text, int phases);
    // The link went down: the set begun is dropped and the plot's lines break here.
    void interrupt();

    const SampleRing& samples() const { return ring_; }
    // The phase count of the newest set (1 before the first).
    int phases() const { return phases_; }

    // Starts logging into a new file; throws KtrError when it cannot be made.
    void startLogging(const QString& path);
    void stopLogging();
    bool logging() const { return logger_.active(); }
    const ReadingLogger& logger() const { return logger_; }

signals:
    void setCompleted(const ktr::ReadingSet& set);
    void loggingChanged(bool on);
    // Logging stopped by itself; the message says why and that the lines before are kept.
    void loggingFailed(const QString& message);

private:
    Clock clock_;
    ReadingSetAssembler assembler_;
    SampleRing ring_;
    ReadingLogger logger_;
    int phases_ = 1;
};

} // namespace ktr
