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
// source stops answering the status query. Over the serial line a tick only sends (the reply
// comes back later on the source's port and goes to the reply handler); over GPIB it reads the
// reply at once and hands it to the reply handler itself.
//
// It owns no timer: whoever runs the poll calls tick() every kTickInterval.
//
// The watchdog counts the status reply as missing only once a whole tick period has passed since
// the status query went out: a tick that comes early after a stalled thread waits for the next
// one. A GPIB status read that timed out or failed counts as no reply.
class PollCycle {
public:
    static constexpr std::chrono::milliseconds kTickInterval{60};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `disconnect` carries out the main window's Disconnect; the watchdog calls it.
    PollCycle(AppState& state, InstrumentLink& link, ReplyHandler& replies,
              std::function<void()> disconnect);

    // Fills the poll table: the query (or empty text) for each index 0 to 58.
    static void fillTable(PollState& poll);

    // One poll tick.
    void tick();
    // A new connection: a status query left unanswered by an earlier one is forgotten.
    void restart();

    // Where the watchdog reads the time (the steady clock unless a test sets another).
    void setClock(Clock clock) { clock_ = std::move(clock); }

private:
    // Sends a queued command the way the tick sends: serial on the source's port, GPIB as one
    // exchange (skipped while the link is busy). Returns false only when the source's serial
    // port is closed, so nothing could be sent.
    bool sendQueued(const QByteArray& command);
    void sendQuery(int index);
    void checkStatusReply();

    AppState& state_;
    InstrumentLink& link_;
    ReplyHandler& replies_;
    std::function<void()> disconnect_;
    Clock clock_;
    std::chrono::steady_clock::time_point statusSentAt_{};
    bool statusCheckDue_ = false; // a status query went out and the watchdog has not judged it
    bool disconnectedInTick_ = false;
};

} // namespace ktr
