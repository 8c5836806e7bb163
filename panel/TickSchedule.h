#pragma once

#include <chrono>

namespace ktr {

// When the next poll tick is due. Ticks keep a fixed grid of one period while the thread keeps
// up, so the poll does not drift. When a tick came late (the thread was blocked by a slow repaint,
// a busy machine or a GPIB read waiting for its timeout) or ran long, the grid starts anew one
// whole period after the tick ended: missed ticks are dropped, never fired back to back, so a
// reply always gets most of a period before the next query goes out, and window events queued
// meanwhile (Disconnect, QUIT) are handled before the next tick.
class TickSchedule {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::nanoseconds;

    // How far a tick may start late and still keep the grid.
    static constexpr Duration kSlack = std::chrono::milliseconds(10);

    explicit TickSchedule(Duration period) : period_(period) {}

    Duration period() const { return period_; }
    // The first tick is due one period after `now`.
    void start(Clock::time_point now) { due_ = now + period_; }
    // The tick that was due has run and ended at `now`: the next one is due at the returned time.
    Clock::time_point next(Clock::time_point now) {
        due_ += period_;
        if (due_ - now < period_ - kSlack)
            due_ = now + period_;
        return due_;
    }
    Clock::time_point due() const { return due_; }

private:
    Duration period_;
    Clock::time_point due_{};
};

} // namespace ktr
