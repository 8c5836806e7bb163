/*
 * Reduces the samples in a time range to a few plot points per pixel column. For each column a
 * Bucket keeps the ring indexes of its first, lowest, highest and last sample. decimate walks the
 * ring from one sample before fromMs to one after toMs and flushes the bucket into the current
 * segment whenever the column changes. It closes the segment at ring gaps, at NaN values and at
 * spacings over kMaxJoinMs.
 */
#include "trend/Decimator.h"

#include "trend/SampleRing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ktr {

namespace {

// The samples of one pixel column seen so far.
class Bucket {
public:
    void add(qsizetype i, float v) {
        if (empty()) {
            // The first sample sets every index and both extremes, so the comparisons below have
            // something to compare against.
            first_ = lowest_ = highest_ = i;
            lo_ = hi_ = v;
        }
        if (v < lo_) {
            lo_ = v;
            lowest_ = i;
        }
        if (v > hi_) {
            hi_ = v;
            highest_ = i;
        }
        last_ = i;
    }
    bool empty() const { return first_ < 0; }
    // Appends the bucket's points in time order, each once.
    void flushInto(const SampleRing& ring, int column, Decimator::Segment& out) {
        if (empty())
            return;
        // Sorting and then removing duplicates puts the points in time order and drops repeats;
        // for example, first = lowest = 5 and highest = last = 7 give just the points of 5 and 7.
        std::array<qsizetype, 4> idx{first_, lowest_, highest_, last_};
        std::sort(idx.begin(), idx.end());
        const auto end = std::unique(idx.begin(), idx.end());
        for (auto it = idx.begin(); it != end; ++it)
            out.append(QPointF(double(ring.time(*it)), double(ring.value(*it, column))));
        // Resetting first_ alone is enough, because empty() tests only first_ and the next add()
        // overwrites the other fields.
        first_ = -1;
    }

private:
    qsizetype first_ = -1, lowest_ = -1, highest_ = -1, last_ = -1;
    float lo_ = 0, hi_ = 0;
};

} // namespace

QList<Decimator::Segment> Decimator::decimate(const SampleRing& ring, int column, qint64 fromMs,
                                              qint64 toMs, int pixels) {
    QList<Segment> segments;
    if (ring.isEmpty() || toMs <= fromMs || pixels < 1)
        return segments;
    qsizetype begin = ring.lowerBound(fromMs);
    // Widening the range by one sample on each side lets the line run to the plot's edges.
    if (begin > 0)
        --begin;
    qsizetype end = ring.lowerBound(toMs + 1);
    if (end < ring.size())
        ++end;

    // For example, 60000 ms over 600 pixels makes each column 100 ms wide, so a sample at fromMs +
    // 250 falls in column 2.
    const double bucketMs = double(toMs - fromMs) / pixels;
    Segment current;
    Bucket bucket;
    qint64 bucketIndex = 0;
    const auto closeSegment = [&] {
        bucket.flushInto(ring, column, current);
        if (!current.isEmpty())
            segments.append(std::move(current));
        current = Segment{};
    };
    for (qsizetype i = begin; i < end; ++i) {
        // The break is checked before this sample is added, so the new segment starts with it.
        if (i > begin && (ring.gapBefore(i) || ring.time(i) - ring.time(i - 1) > kMaxJoinMs))
            closeSegment();
        const float v = ring.value(i, column);
        // A missing value ends the segment and is not drawn.
        if (std::isnan(v)) {
            closeSegment();
            continue;
        }
        // Samples before and after the range get a bucket of their own.
        const qint64 t = ring.time(i);
        const qint64 b = t < fromMs ? -1
                         : t > toMs
                             ? pixels
                             : std::min<qint64>(qint64(double(t - fromMs) / bucketMs), pixels - 1);
        if (!bucket.empty() && b != bucketIndex)
            bucket.flushInto(ring, column, current);
        bucketIndex = b;
        bucket.add(i, v);
    }
    // Flushes the last bucket and keeps the final segment.
    closeSegment();
    return segments;
}

} // namespace ktr
