#pragma once

#include "trend/Decimator.h"

#include <QtGlobal>
#include <chrono>
#include <utility>

namespace ktr {

// The time range a trend plot shows. While following, the range ends at the newest moment and
// scrolls with it; pausing freezes it, and panning pauses too, so what the operator dragged into
// view stays put. Zooming changes the span: around the mouse while paused, and from the right
// edge while following.
class TrendViewport {
public:
    static constexpr std::chrono::milliseconds kDefaultSpan = std::chrono::minutes(10);
    static constexpr std::chrono::milliseconds kMinSpan = std::chrono::seconds(5);
    static constexpr std::chrono::milliseconds kMaxSpan = std::chrono::hours(72);

    bool following() const { return following_; }
    qint64 fromMs() const { return toMs_ - spanMs_; }
    qint64 toMs() const { return toMs_; }
    qint64 spanMs() const { return spanMs_; }

    // While following, moves the range to end at `nowMs`.
    void follow(qint64 nowMs);
    void pause() { following_ = false; }
    // Following again from `nowMs`, with the span kept.
    void resume(qint64 nowMs);
    // factor < 1 zooms in. `anchorMs` stays where it is on screen (when paused).
    void zoom(double factor, qint64 anchorMs);
    // Moves the range by `deltaMs` (positive: later) and pauses.
    void pan(qint64 deltaMs);

    // The value range that shows every point with a margin: lowest and highest, widened by a
    // twentieth of their distance (or by one unit, or by a tenth of the value, when all points
    // are equal). {0, 1} when there is no point.
    static std::pair<double, double> autoscale(const QList<Decimator::Segment>& segments);

private:
    bool following_ = true;
    qint64 spanMs_ = kDefaultSpan.count();
    qint64 toMs_ = 0;
};

} // namespace ktr
