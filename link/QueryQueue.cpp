/*
 * Keeps the sent queries in a first-in, first-out deque, each stamped with the clock's time when
 * add is called. expire cuts aged queries off the front, and take hands the oldest query to the
 * next received line. forgetPoll rewrites only the markers, so order and timestamps stay as they
 * were.
 */
#include "link/QueryQueue.h"

#include <algorithm>

namespace ktr {

QueryQueue::QueryQueue() : clock_([] { return Clock::now(); }) {}

void QueryQueue::add(int marker, const QByteArray& text) {
    waiting_.push_back({marker, text, clock_()});
}

std::vector<QueryQueue::Query> QueryQueue::expire() {
    std::vector<Query> dropped;
    const Clock::time_point now = clock_();
    // Queries are added in the order they were sent: the expired ones are at the front.
    while (!waiting_.empty() && now - waiting_.front().sentAt >= kReplyTimeout) {
        dropped.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
    }
    return dropped;
}

std::optional<QueryQueue::Query> QueryQueue::take() {
    if (waiting_.empty())
        return std::nullopt;
    Query oldest = std::move(waiting_.front());
    waiting_.pop_front();
    return oldest;
}

bool QueryQueue::pollWaiting() const {
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [](const Query& q) { return q.marker != kLogOnly; });
}

void QueryQueue::forgetPoll() {
    for (Query& q : waiting_)
        q.marker = kLogOnly;
}

} // namespace ktr
