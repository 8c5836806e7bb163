#pragma once

#include <QList>
#include <QPointF>
#include <QtGlobal>

namespace ktr {

class SampleRing;

// Reduces one column of the ring, between two times, to what a plot of a given pixel width can
// show: per pixel column at most four points (the first, the lowest, the highest and the last),
// so peaks survive and the drawn line looks as it would with every sample. The points come in
// segments: a new one starts after a gap in the ring (the link was down), after a missing value,
// and where two samples lie more than kMaxJoinMs apart (sets of readings were lost, for instance
// to late replies), so a plot shows where it knows nothing. One sample on either side of the
// range is kept, so lines run to the plot's edges. x is the time in milliseconds since the
// epoch, y the value.
class Decimator {
public:
    using Segment = QList<QPointF>;
    // Samples further apart than this are not joined: over six of the slowest measurement cycles.
    static constexpr qint64 kMaxJoinMs = 10'000;

    static QList<Segment> decimate(const SampleRing& ring, int column, qint64 fromMs, qint64 toMs,
                                   int pixels);
};

} // namespace ktr
