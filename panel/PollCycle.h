#pragma once

#include "link/InstrumentLink.h"
#include "panel/AppState.h"
#include "panel/ReplyHandler.h"

#include <QByteArray>
#include <chrono>
#include <functional>

namespace ktr {

// The cyclic poll of the source: one query of the poll table per tick, the queued operator and
// timer commands at their fixed places in the cycle, and the watchdog that disconnects when the
// source stops answering. Over GPIB a tick reads the reply at once and hands it to the reply
// handler itself. Over the serial line a tick only sends; the reply comes back later on the
// source's port and handleLine() matches it to the oldest query still waiting (the link's
// QueryQueue), so a late reply still lands in the field of the query that asked for it.
//
// A new poll query goes out only once the previous one has had its reply or has waited
// QueryQueue::kReplyTimeout: a tick while it waits sends nothing. A poll query that got no reply
// in that time is dropped, and the next tick asks for the status word first, so that a source
// that went silent is noticed wherever the cycle stood.
//
// The watchdog judges the source lost only when both hold: the status reply has been missing at
// kMissedStatusChecks ticks in a row (each at least one tick period after the status query went
// out), and no line at all has come from the source for kSilenceLimit. A slow or busy source is
// therefore kept, and a silent one is let go within about kSilenceLimit plus a few ticks. Over
// GPIB a status read that failed has already waited the device's timeout (3 s, longer than
// the silence limit): the next tick disconnects.
//
// It owns no timer: whoever runs the poll calls tick() every kTickInterval.
class PollCycle {
public:
    static constexpr std::chrono::milliseconds kTickInterval{60};
    // Ticks in a row at which the status reply is still missing before the watchdog may judge.
    static constexpr int kMissedStatusChecks = 3;
    // How long the source must have sent nothing at all before the watchdog may judge.
    static constexpr std::chrono::milliseconds kSilenceLimit = QueryQueue::kReplyTimeout;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `disconnect` carries out the main window's Disconnect; the watchdog calls it.
    PollCycle(AppState& state, InstrumentLink& link, ReplyHandler& replies,
              std::function<void()> disconnect);

    // Fills the poll table: the query (or empty text) for each index 0 to 58.
    static void fillTable(PollState& poll);

    // One poll tick.
    void tick();
    // A new connection: a status query left unanswered by an earlier one is forgotten, and the
    // source's silence is counted from now.
    void restart();
    // The poll has stopped: replies still due to its queries go to the log only.
    void stop();

    // A line received from the source over the serial line: logged, and when it answers a poll
    // query of the running poll (`dispatch`), put where that query's reply belongs.
    void handleLine(const QByteArray& line, bool dispatch = true);

    // Told of every line handleLine() took: the line and the poll table index of the query it
    // was matched to (QueryQueue::kLogOnly when it filled no field). Lets a check see which
    // reply went where.
    using LineObserver = std::function<void(const QByteArray& line, int marker)>;
    void setLineObserver(LineObserver observer) { lineObserver_ = std::move(observer); }

    // Where the watchdog and the query queue read the time (the steady clock unless a test sets
    // another).
    void setClock(Clock clock) { link_.queries().setClock(std::move(clock)); }

private:
    // Sends a queued command the way the tick sends: serial on the source's port, GPIB as one
    // exchange (skipped while the link is busy). Returns false only when the source's serial
    // port is closed, so nothing could be sent.
    bool sendQueued(const QByteArray& command);
    void sendQuery(int index);
    void sendStatusQuery(std::chrono::steady_clock::time_point now);
    // Drops the queries that waited too long; notes when one of them was the poll's.
    void expireQueries();
    // The watchdog; true when it disconnected.
    bool watchdog(std::chrono::steady_clock::time_point now);

    AppState& state_;
    InstrumentLink& link_;
    ReplyHandler& replies_;
    std::function<void()> disconnect_;
    LineObserver lineObserver_;
    std::chrono::steady_clock::time_point statusSentAt_{};
    std::chrono::steady_clock::time_point lastLineAt_{};
    int missedStatusChecks_ = 0;
    bool pollQueryTimedOut_ = false;
    bool gpibStatusFailed_ = false;
};

} // namespace ktr
