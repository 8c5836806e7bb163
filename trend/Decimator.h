#pragma once

#include <QList>
#include <QPointF>
#include <QtGlobal>

namespace ktr {

class SampleRing;

// Reduces one column of the ring, between two times, to what a plot of a given pixel width can
// show: per pixel column at most four points (the first, the lowest, the highest and the last),
// so peaks survive and the drawn line looks as it would with every sample. The points come in
// segments: a new one starts after a gap in the ring and after a missing value. One sample on
// either side of the range is kept, so lines run to the plot's edges. x is the time in
// milliseconds since the epoch, y the value.
class Decimator {
public:
    using Segment = QList<QPointF>;

    static QList<Segment> decimate(const SampleRing& ring, int column, qint64 fromMs, qint64 toMs,
                                   int pixels);
};

} // namespace ktr
