#include "tool/RefreshPace.h"

namespace ktr {

RefreshPace::RefreshPace(std::function<void()> refresh, std::chrono::milliseconds minGap,
                         std::chrono::milliseconds maxDelay, QObject* parent)
    : QObject(parent), refresh_(std::move(refresh)), minGap_(minGap), maxDelay_(maxDelay) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { refreshAt(Clock::now()); });
}

bool RefreshPace::changedAt(Clock::time_point now) {
    pending_ = true;
    if (now - last_ >= minGap_) {
        refreshAt(now);
        return true;
    }
    if (!timer_.isActive()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline() - now);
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
