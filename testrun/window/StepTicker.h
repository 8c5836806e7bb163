#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace ktr {

// The step timer of the test window: calls `tick` every interval on a fixed grid from start().
// When the event loop was held up for longer than an interval (a loaded machine, a slow
// handler), the ticks that fell due meanwhile are made up at once, up to kMaxCatchUp of them, so a
// stall neither stretches the step in progress nor moves every later step; a longer stall starts
// a new grid. A plain repeating timer would start a new grid after every late tick.
class StepTicker : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxCatchUp = 10;

    StepTicker(std::chrono::milliseconds interval, std::function<void()> tick,
               QObject* parent = nullptr);

    void start() { startAt(nowNs()); }
    // start() with the grid's origin given (monotonic ns): the first tick is due one interval on.
    void startAt(qint64 nowNs);
    void stop();
    bool isActive() const { return active_; }
    std::chrono::milliseconds interval() const { return interval_; }

    // How many ticks are due at `nowNs` (monotonic ns), moving the grid past them: 0 before the
    // next tick, 1 on time, more after a stall; 1 and a new grid after a stall of more than
    // kMaxCatchUp intervals.
    int takeDue(qint64 nowNs);
    qint64 nextDueNs() const { return nextNs_; }

    static qint64 nowNs();

signals:
    void ticked();

private:
    void onTimeout();
    void arm(qint64 nowNs);

    std::chrono::milliseconds interval_;
    std::function<void()> tick_;
    QTimer timer_;
    bool active_ = false;
    qint64 nextNs_ = 0;
};

} // namespace ktr
