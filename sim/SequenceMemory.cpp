/*
 * Keeps a working sequence of steps and a set of stored slots, and plays the working sequence
 * against time. newSequence() and appendStep() build steps from the template row_, and store() and
 * load() copy the sequence to and from a slot. go() starts a run, and each advance() works out the
 * active step from the elapsed time. It then writes setpoints into the settings, first applying
 * every earlier step of the pass fully.
 */
#include "sim/SequenceMemory.h"

#include <QList>

#include <algorithm>

namespace ktr::sim {

namespace {

enum class Target { VoltAc, VoltDc, Frequency, Phase };

// What a step code drives: which setting, on which phases (0 = all), and whether it ramps.
struct CodeRow {
    int code;
    Target target;
    int phase;
    bool ramp;
};

// Codes are matched exactly, so a code without a row, such as 2, 8 or 9, finds nothing.
constexpr CodeRow kCodes[] = {
    {1, Target::Frequency, 0, false},  {3, Target::VoltDc, 0, false},
    {4, Target::VoltAc, 0, false},     {5, Target::VoltAc, 0, true},
    {6, Target::VoltDc, 0, true},      {7, Target::Frequency, 0, true},
    {10, Target::VoltAc, 1, false},    {11, Target::VoltAc, 2, false},
    {12, Target::VoltAc, 3, false},    {13, Target::VoltAc, 1, true},
    {14, Target::VoltAc, 2, true},     {15, Target::VoltAc, 3, true},
    {16, Target::VoltDc, 1, false},    {17, Target::VoltDc, 2, false},
    {18, Target::VoltDc, 3, false},    {19, Target::VoltDc, 1, true},
    {20, Target::VoltDc, 2, true},     {21, Target::VoltDc, 3, true},
    {22, Target::Frequency, 1, false}, {23, Target::Frequency, 2, false},
    {24, Target::Frequency, 3, false}, {25, Target::Frequency, 1, true},
    {26, Target::Frequency, 2, true},  {27, Target::Frequency, 3, true},
    {30, Target::Phase, 1, false},     {31, Target::Phase, 2, false},
    {32, Target::Phase, 3, false},     {33, Target::Phase, 1, true},
    {34, Target::Phase, 2, true},      {35, Target::Phase, 3, true},
};

const CodeRow* findCode(int code) {
    for (const CodeRow& row : kCodes)
        if (row.code == code)
            return &row;
    return nullptr;
}

} // namespace

std::optional<qint64> SequenceMemory::parseTime(const QByteArray& text) {
    const QList<QByteArray> parts = text.trimmed().split('.');
    if (parts.size() != 4)
        return std::nullopt;
    constexpr qint64 kUnit[] = {3600000, 60000, 1000, 1};
    qint64 ms = 0;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const qint64 v = parts[i].toLongLong(&ok);
        if (!ok || v < 0)
            return std::nullopt;
        ms += v * kUnit[i];
    }
    return ms;
}

bool SequenceMemory::newSequence(int code) {
    work_.steps.clear();
    return appendStep(code);
}

bool SequenceMemory::appendStep(int code) {
    if (static_cast<int>(work_.steps.size()) >= kMaxSteps)
        return false;
    // Each new step starts as a copy of the template row_, so it carries the time and values last
    // set there.
    SequenceStep step = row_;
    step.code = code;
    work_.steps.push_back(step);
    return true;
}

bool SequenceMemory::store(int slot) {
    if (slot < 0 || slot >= kSlots)
        return false;
    slots_[slot] = work_;
    return true;
}

bool SequenceMemory::load(int slot) {
    if (slot < 0 || slot >= kSlots)
        return false;
    work_ = slots_[slot];
    return true;
}

void SequenceMemory::clearSlots() {
    slots_.fill(StoredSequence{});
}

void SequenceMemory::go(int count, qint64 nowMs) {
    // A count of 0 or below means repeat without end. A run starts only if some step comes before
    // the first end code.
    runCount_ = std::max(0, count);
    startMs_ = nowMs;
    running_ = !pass().empty();
}

// Steps up to, but not including, the first end code; anything after it is never played.
std::vector<SequenceStep> SequenceMemory::pass() const {
    std::vector<SequenceStep> steps;
    for (const SequenceStep& s : work_.steps) {
        if (s.code == kEndCode)
            break;
        steps.push_back(s);
    }
    return steps;
}

void SequenceMemory::advance(qint64 nowMs, SourceSettings& settings) {
    if (!running_)
        return;
    const std::vector<SequenceStep> steps = pass();
    qint64 passMs = 0;
    for (const SequenceStep& s : steps)
        passMs += s.timeMs;
    const qint64 elapsed = std::max<qint64>(0, nowMs - startMs_);
    // A pass of zero total time finishes at once. Example: three 1000 ms steps with count 2 finish
    // at 6000 ms; at 4500 ms inPass is 1500, so step 1 is applied fully and step 2 at half.
    const bool finished = passMs == 0 || (runCount_ > 0 && elapsed >= passMs * runCount_);
    qint64 inPass = finished ? passMs : elapsed % passMs;
    for (const SequenceStep& s : steps) {
        if (!finished && inPass < s.timeMs) {
            apply(s, s.timeMs > 0 ? double(inPass) / double(s.timeMs) : 1.0, settings);
            return;
        }
        apply(s, 1.0, settings);
        inPass -= s.timeMs;
    }
    // The final call applies every step at fraction 1 before stopping, so the settings end on the
    // last step's values.
    if (finished)
        running_ = false;
}

void SequenceMemory::apply(const SequenceStep& step, double fraction, SourceSettings& settings) {
    const CodeRow* row = findCode(step.code);
    if (!row)
        return; // a code this source does not know: the step only takes its time
    // Ramps interpolate linearly, e.g. value1 10 and value2 20 at fraction 0.25 give 12.5.
    const double value =
        row->ramp ? step.value1 + (step.value2 - step.value1) * fraction : step.value1;
    for (int p = 0; p < 3; ++p) {
        if (row->phase != 0 && row->phase != p + 1)
            continue;
        PhaseSettings& ph = settings.phases[p];
        switch (row->target) {
        case Target::VoltAc:
            ph.voltAc = value;
            break;
        case Target::VoltDc:
            ph.voltDc = value;
            break;
        case Target::Frequency:
            ph.frequency = value;
            break;
        case Target::Phase:
            ph.phase = value;
            break;
        }
        // Codes that do not set the frequency still copy the step's frequency onto each phase they
        // touch.
        if (row->target != Target::Frequency)
            ph.frequency = step.frequency;
    }
}

} // namespace ktr::sim
