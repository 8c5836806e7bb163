/*
 * Runs the refresh callback at a pace: changedAt arms one single-shot timer, either for the next
 * event-loop pass or for the deadline, and refreshAt stops that timer, clears the pending flag and
 * records the refresh time.
 */
#include "tool/RefreshPace.h"

namespace ktr {

RefreshPace::RefreshPace(std::function<void()> refresh, std::chrono::milliseconds minGap,
                         std::chrono::milliseconds maxDelay, QObject* parent)
    : QObject(parent), refresh_(std::move(refresh)), minGap_(minGap), maxDelay_(maxDelay) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { refreshAt(due_); });
}

bool RefreshPace::changedAt(Clock::time_point now) {
    pending_ = true;
    // With a 200 ms gap and a 300 ms delay, a change 150 ms after the last refresh waits for the
    // timer at 300 ms.
    if (now - last_ >= minGap_) {
        // Due at once; a refresh already due at once takes this change along.
        if (!timer_.isActive() || due_ > now) {
            due_ = now;
            timer_.start(0);
        }
        return true;
    }
    if (!timer_.isActive()) {
        due_ = deadline();
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due_ - now);
        timer_.start(std::max(wait, std::chrono::milliseconds(0)));
    }
    return false;
}

void RefreshPace::refreshAt(Clock::time_point now) {
    if (timer_.isActive())
        timer_.stop();
    pending_ = false;
    last_ = now;
    refresh_();
}

} // namespace ktr
