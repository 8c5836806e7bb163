#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ktr {

// When a display whose contents change often is painted again. The first change after a quiet
// spell shows at once; changes that follow it closely are gathered and shown together, no sooner
// than the minimum gap after the last refresh and no later than the maximum delay after it.
//
// "At once" is when the program is back in its event loop, so that every change made in the
// same pass (all readings cleared together) shows in one refresh. That is still within the
// wake-up that brought the change: a display fed by the 60 ms poll is painted about four times a
// second and costs the program no wake-ups of its own; the timer's wait only catches the last
// change of a burst.
class RefreshPace : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kMinGap{200};
    static constexpr std::chrono::milliseconds kMaxDelay{300};

    explicit RefreshPace(std::function<void()> refresh,
                         std::chrono::milliseconds minGap = kMinGap,
                         std::chrono::milliseconds maxDelay = kMaxDelay,
                         QObject* parent = nullptr);

    // Something shown has changed.
    void changed() { changedAt(Clock::now()); }
    // Refreshes now, whether or not anything waits.
    void refreshNow() { refreshAt(Clock::now()); }
    bool pending() const { return pending_; }

    // The same with the time given (tests): returns whether the refresh is due at once (it runs
    // when the event loop is next reached). When it is not, the timer refreshes at deadline().
    bool changedAt(Clock::time_point now);
    void refreshAt(Clock::time_point now);
    Clock::time_point deadline() const { return last_ + maxDelay_; }
    std::chrono::milliseconds minGap() const { return minGap_; }
    std::chrono::milliseconds maxDelay() const { return maxDelay_; }

private:
    std::function<void()> refresh_;
    std::chrono::milliseconds minGap_;
    std::chrono::milliseconds maxDelay_;
    QTimer timer_;
    Clock::time_point last_{}; // long ago: the first change shows at once
    Clock::time_point due_{};  // when the armed timer's refresh counts as done
    bool pending_ = false;
};

} // namespace ktr
