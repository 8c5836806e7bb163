#include "testrun/window/StepTicker.h"

namespace ktr {

StepTicker::StepTicker(std::chrono::milliseconds interval, std::function<void()> tick,
                       QObject* parent)
    : QObject(parent), interval_(interval), tick_(std::move(tick)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &StepTicker::onTimeout);
}

qint64 StepTicker::nowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void StepTicker::startAt(qint64 now) {
    if (active_)
        return;
    active_ = true;
    nextNs_ = now + std::chrono::nanoseconds(interval_).count();
    arm(now);
}

void StepTicker::stop() {
    active_ = false;
    timer_.stop();
}

int StepTicker::takeDue(qint64 nowNs) {
    const qint64 period = std::chrono::nanoseconds(interval_).count();
    if (nowNs < nextNs_)
        return 0;
    if (nowNs - nextNs_ >= period) {
        // A stall: the ticks missed are dropped; this one now, the next a whole interval on.
        nextNs_ = nowNs + period;
    } else {
        // On the grid, unless this tick came so late that the next one on the grid would follow
        // it closer than the interval less the slack: then the grid moves by the difference.
        nextNs_ = std::max(nextNs_ + period,
                           nowNs + period - std::chrono::nanoseconds(kLateSlack).count());
    }
    return 1;
}

void StepTicker::arm(qint64 nowNs) {
    // Whole milliseconds, rounded up, so the timer never fires before the tick is due.
    const qint64 waitNs = std::max<qint64>(0, nextNs_ - nowNs);
    timer_.start(int((waitNs + 999999) / 1000000));
}

void StepTicker::onTimeout() {
    if (!active_)
        return;
    const qint64 now = nowNs();
    const int due = takeDue(now);
    // Armed before the ticks run: a tick that shows a message box does not hold the timer up.
    arm(now);
    for (int i = 0; i < due && active_; ++i) {
        tick_();
        emit ticked();
    }
}

} // namespace ktr
