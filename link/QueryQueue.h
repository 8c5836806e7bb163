#pragma once

#include <QByteArray>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace ktr {

// The queries sent to the source over the serial line that still wait for their reply, oldest
// first. The source answers in the order it was asked and echoes nothing, so each line it sends
// belongs to the oldest query still waiting. A poll query carries the index of its poll table
// entry; a query typed in the console has a place of its own, and its reply goes to the log
// only. A query that has had no reply within kReplyTimeout is dropped: a reply that never comes
// must not push every later reply onto the query after its own.
class QueryQueue {
public:
    using Clock = std::chrono::steady_clock;

    // How long a query keeps its place while it waits for its reply. The watchdog's silence limit
    // is the same time: a source silent for longer is judged lost.
    static constexpr std::chrono::milliseconds kReplyTimeout{1000};
    // The marker of a query whose reply fills no field: typed in the console, or a poll query
    // of a connection that has ended.
    static constexpr int kLogOnly = -1;

    struct Query {
        int marker = kLogOnly;
        QByteArray text;
        Clock::time_point sentAt{};
    };

    QueryQueue();

    // Where the queue reads the time; the poll's watchdog reads the same clock.
    void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }
    Clock::time_point now() const { return clock_(); }

    // A query has just been sent.
    void add(int marker, const QByteArray& text);
    // Drops the queries that have waited kReplyTimeout or longer and returns them.
    std::vector<Query> expire();
    // The query that a line just received answers: the oldest one still waiting (expire() first),
    // taken out of the queue. None when nothing waits (an unasked line).
    std::optional<Query> take();
    // Whether a poll query (one with a field to fill) waits.
    bool pollWaiting() const;
    // The poll has stopped: its waiting queries keep their places, so their replies still find
    // them, but those replies fill no field any more.
    void forgetPoll();
    void clear() { waiting_.clear(); }
    const std::deque<Query>& waiting() const { return waiting_; }

private:
    std::function<Clock::time_point()> clock_;
    std::deque<Query> waiting_;
};

} // namespace ktr
