#pragma once

#include "trend/ReadingSet.h"

#include <QtGlobal>
#include <array>
#include <vector>

namespace ktr {

// The readings behind the trend plot: a ring of samples, one per complete set, each with its
// time, the values of all 21 reading columns (missing ones NaN) and a mark for a gap before it
// (the link was down), so a plot never joins points across an interruption. When full, the
// oldest sample gives way to the newest. The whole ring is reserved at once; its memory is
// taken up as samples fill it.
class SampleRing {
public:
    using Values = std::array<float, kReadingColumns>;

    // The fastest measurement cycle the poll runs: one phase, legacy firmware (2..9, 28, 29),
    // ten ticks of 60 ms.
    static constexpr qint64 kFastestCycleMs = 600;
    // Enough for a day at that rate.
    static constexpr qsizetype kDayCapacity = 24 * 3600 * 1000 / kFastestCycleMs;
    // What one sample takes: time, values and gap mark.
    static constexpr qsizetype kBytesPerSample = sizeof(qint64) + sizeof(Values) + 1;

    explicit SampleRing(qsizetype capacity = kDayCapacity);

    // Times never run backwards: a clock set back gives the sample the previous sample's time.
    void append(qint64 timeMs, const Values& values);
    // The next sample starts a new line.
    void markGap() { gapPending_ = true; }
    void clear();

    qsizetype size() const { return static_cast<qsizetype>(times_.size()); }
    qsizetype capacity() const { return capacity_; }
    bool isEmpty() const { return times_.empty(); }
    // Sample i, 0 the oldest kept.
    qint64 time(qsizetype i) const { return times_[physical(i)]; }
    float value(qsizetype i, int column) const { return values_[physical(i)][column]; }
    bool gapBefore(qsizetype i) const { return gaps_[physical(i)] != 0; }
    // The first sample at or after `timeMs` (size() when none).
    qsizetype lowerBound(qint64 timeMs) const;
    // Bytes the ring takes when full.
    qsizetype fullMemoryBytes() const { return capacity_ * kBytesPerSample; }
    // Counts every append; lets a view tell whether anything changed since it last looked.
    quint64 revision() const { return revision_; }

private:
    qsizetype physical(qsizetype i) const {
        const qsizetype p = start_ + i;
        return p >= capacity_ ? p - capacity_ : p;
    }

    qsizetype capacity_;
    qsizetype start_ = 0; // physical index of the oldest sample once full
    std::vector<qint64> times_;
    std::vector<Values> values_;
    std::vector<quint8> gaps_;
    bool gapPending_ = false;
    quint64 revision_ = 0;
};

} // namespace ktr
