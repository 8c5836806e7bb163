/*
 * Keeps the window as an end time plus a span, so fromMs is always derived. Follow, resume and pan
 * move the end, zoom rewrites the span, and autoscale works on decimated points alone.
 */
#include "trend/TrendViewport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ktr {

void TrendViewport::follow(qint64 nowMs) {
    if (following_)
        toMs_ = nowMs;
}

void TrendViewport::resume(qint64 nowMs) {
    following_ = true;
    toMs_ = nowMs;
}

void TrendViewport::zoom(double factor, qint64 anchorMs) {
    // This also rejects NaN and negative factors.
    if (!(factor > 0))
        return;
    const qint64 span = std::clamp<qint64>(qint64(std::llround(double(spanMs_) * factor)),
                                           kMinSpan.count(), kMaxSpan.count());
    if (!following_) {
        // The anchor keeps its share of the range on either side.
        const double share = spanMs_ > 0 ? double(toMs_ - anchorMs) / double(spanMs_) : 0.0;
        // For example, with span 600000, toMs 1000000, anchor 700000 and factor 0.5, the share is
        // 0.5, the new span is 300000 and toMs becomes 850000, so the anchor stays mid-screen.
        toMs_ = anchorMs + qint64(std::llround(std::clamp(share, 0.0, 1.0) * double(span)));
    }
    spanMs_ = span;
}

void TrendViewport::pan(qint64 deltaMs) {
    following_ = false;
    toMs_ += deltaMs;
}

std::pair<double, double> TrendViewport::autoscale(const QList<Decimator::Segment>& segments) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const Decimator::Segment& s : segments)
        for (const QPointF& p : s) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    if (lo > hi)
        return {0.0, 1.0};
    if (hi == lo) {
        // With all points equal, for example 230, the range becomes 207..253.
        const double pad = lo == 0 ? 1.0 : std::abs(lo) / 10;
        return {lo - pad, hi + pad};
    }
    const double pad = (hi - lo) / 20;
    return {lo - pad, hi + pad};
}

} // namespace ktr
