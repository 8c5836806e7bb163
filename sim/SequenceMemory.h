#pragma once

#include "sim/SourceSettings.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

namespace ktr::sim {

// One step of a sequence in the source's memory.
struct SequenceStep {
    qint64 timeMs = 0;
    int code = 255;
    double value1 = 0.0; // the value, or the start of a ramp
    double value2 = 0.0; // the end of a ramp
    double frequency = 50.0;
};

// A stored sequence: its steps and how often it runs.
struct StoredSequence {
    std::vector<SequenceStep> steps;
    int count = 1;
};

// The source's sequence memory: a working sequence built row by row ("SEQ:TIME", "SEQ:VAL1",
// "SEQ:VAL2", "SEQ:VAL3" fill a row, "SEQ:NEW"/"SEQ:SET" close it), stored sequences
// ("SEQ:STORE"/"SEQ:LOAD") and the run ("SEQ:GO"/"SEQ:STOP"). A running sequence moves the
// setpoints of the source along its steps: a setting step holds its value for its time, a ramp
// runs from value 1 to value 2 over its time, and "END" (255) closes a pass.
class SequenceMemory {
public:
    static constexpr int kMaxSteps = 50;
    static constexpr int kSlots = 10;
    static constexpr int kEndCode = 255;

    // Parses "hh.mm.ss.mmm"; nothing when the text has another form.
    static std::optional<qint64> parseTime(const QByteArray& text);

    void setTime(qint64 ms) { row_.timeMs = ms; }
    void setValue1(double v) { row_.value1 = v; }
    void setValue2(double v) { row_.value2 = v; }
    void setFrequency(double v) { row_.frequency = v; }
    // Starts a new working sequence with the row built so far. False when memory is full.
    bool newSequence(int code);
    // Appends the row built so far. False when memory is full.
    bool appendStep(int code);
    void setCount(int count) { work_.count = count; }

    bool store(int slot);
    bool load(int slot);
    void clearSlots();

    // Starts the working sequence at nowMs; count 0 runs it until stopped.
    void go(int count, qint64 nowMs);
    void stop() { running_ = false; }
    bool running() const { return running_; }

    // Applies the running sequence to the settings as of nowMs; ends the run after its last
    // pass. Does nothing while not running.
    void advance(qint64 nowMs, SourceSettings& settings);

    const StoredSequence& working() const { return work_; }

private:
    // The steps of one pass: up to and without the first "END".
    std::vector<SequenceStep> pass() const;
    static void apply(const SequenceStep& step, double fraction, SourceSettings& settings);

    SequenceStep row_;
    StoredSequence work_;
    std::array<StoredSequence, kSlots> slots_{};
    bool running_ = false;
    qint64 startMs_ = 0;
    int runCount_ = 1;
};

} // namespace ktr::sim
