#include "trend/SampleRing.h"

#include <algorithm>

namespace ktr {

SampleRing::SampleRing(qsizetype capacity) : capacity_(qMax<qsizetype>(1, capacity)) {
    // Room for the full ring at once, so the vectors never grow past it by doubling. The system
    // gives the pages only as samples fill them.
    times_.reserve(size_t(capacity_));
    values_.reserve(size_t(capacity_));
    gaps_.reserve(size_t(capacity_));
}

void SampleRing::append(qint64 timeMs, const Values& values) {
    if (!times_.empty())
        timeMs = qMax(timeMs, time(size() - 1));
    const quint8 gap = gapPending_ ? 1 : 0;
    gapPending_ = false;
    ++revision_;
    if (size() < capacity_) {
        times_.push_back(timeMs);
        values_.push_back(values);
        gaps_.push_back(gap);
        return;
    }
    times_[start_] = timeMs;
    values_[start_] = values;
    gaps_[start_] = gap;
    start_ = start_ + 1 == capacity_ ? 0 : start_ + 1;
}

void SampleRing::clear() {
    times_.clear();
    values_.clear();
    gaps_.clear();
    start_ = 0;
    gapPending_ = false;
    ++revision_;
}

qsizetype SampleRing::lowerBound(qint64 timeMs) const {
    qsizetype lo = 0;
    qsizetype hi = size();
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (time(mid) < timeMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace ktr
