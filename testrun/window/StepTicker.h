#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace ktr {

// The step timer of the test window: calls `tick` every interval on a fixed grid from start(),
// so that the steps of a long run keep their pace (a plain repeating timer would start a new
// grid after every late tick and drift by the timer's lateness).
//
// A step's time is the least time after its command: ticks must never come closer together than
// the interval (less the timer's own jitter, kLateSlack), or a query's reply is judged against a
// later row and a setpoint gets no settling time. So a late tick (the event loop was held up: a
// loaded machine, a slow handler, a message box) is taken at once, and the next one follows it no
// sooner than that; after a whole interval missed the next comes one interval on. Missed ticks
// are dropped, not made up: a stall may stretch a run, never shorten a step.
class StepTicker : public QObject {
    Q_OBJECT
public:
    // How much closer than the interval two ticks may come: the timer's own jitter, which the
    // grid absorbs so that a run without stalls keeps its pace.
    static constexpr std::chrono::milliseconds kLateSlack{10};

    StepTicker(std::chrono::milliseconds interval, std::function<void()> tick,
               QObject* parent = nullptr);

    void start() { startAt(nowNs()); }
    // start() with the grid's origin given (monotonic ns): the first tick is due one interval on.
    void startAt(qint64 nowNs);
    void stop();
    bool isActive() const { return active_; }
    std::chrono::milliseconds interval() const { return interval_; }

    // How many ticks are due at `nowNs` (monotonic ns), moving the grid past them: 0 before the
    // next tick, otherwise 1. The next tick stays on the grid but never closer than the interval
    // less kLateSlack to this one; after a whole interval missed it is one interval on.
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
