#include "panel/PollCycle.h"

#include <optional>
#include <utility>

namespace ktr {

namespace {

struct QueryRow {
    int index;
    const char* query;
};

// The queries of the poll, by index. Indices not listed (0 aside, 24 to 30) send nothing: 28 and
// 29 carry the queued commands, 30 is where a connection starts. The casing is the source's
// own and is sent as written.
constexpr QueryRow kPollQueries[] = {
    {0, "\n"},
    {1, "*ktr?\n"},
    {2, "meas:volt?\n"},
    {3, "meas:curr?\n"},
    {4, "meas:pow?\n"},
    {5, "meas:va?\n"},
    {6, "meas:currp?\n"},
    {7, "meas:pfact?\n"},
    {8, "meas:cfact?\n"},
    {9, "outp:stat?\n"},
    {10, "meas2:volt?\n"},
    {11, "meas2:curr?\n"},
    {12, "meas2:pow?\n"},
    {13, "meas2:va?\n"},
    {14, "meas2:currp?\n"},
    {15, "meas2:pfact?\n"},
    {16, "meas2:cfact?\n"},
    {17, "meas3:volt?\n"},
    {18, "meas3:curr?\n"},
    {19, "meas3:pow?\n"},
    {20, "meas3:va?\n"},
    {21, "meas3:currp?\n"},
    {22, "meas3:pfact?\n"},
    {23, "meas3:cfact?\n"},
    {31, "*idn?\n"},
    {32, "*opt?\n"},
    {33, "Sour:voltac?\n"},
    {34, "Sour:voltdc?\n"},
    {35, "Sour:curr?\n"},
    {36, "Sour:freq?\n"},
    {37, "Sour:phas?\n"},
    {38, "Sour:powmax?\n"},
    {39, "outp:stat?\n"},
    {40, "outp:phason?\n"},
    {41, "outp:aux?\n"},
    {42, "sour:currmax?\n"},
    {43, "sour:currtime?\n"},
    {44, "Sour1:voltac?\n"},
    {45, "Sour2:voltac?\n"},
    {46, "Sour3:voltac?\n"},
    {47, "Sour1:voltdc?\n"},
    {48, "Sour2:voltdc?\n"},
    {49, "Sour3:voltdc?\n"},
    {50, "Sour1:curr?\n"},
    {51, "Sour2:curr?\n"},
    {52, "Sour3:curr?\n"},
    {53, "Sour1:freq?\n"},
    {54, "Sour2:freq?\n"},
    {55, "Sour3:freq?\n"},
    {56, "Sour1:phas?\n"},
    {57, "Sour2:phas?\n"},
    {58, "Sour3:phas?\n"},
};

constexpr int kStatusIndex = 1;
constexpr int kFirstAfterConnect = 31;
constexpr int kFirstSettingIndex = 33;

} // namespace

PollCycle::PollCycle(AppState& state, InstrumentLink& link, ReplyHandler& replies,
                     std::function<void()> disconnect)
    : state_(state), link_(link), replies_(replies), disconnect_(std::move(disconnect)) {}

void PollCycle::fillTable(PollState& poll) {
    poll.pollTable.fill(QByteArray());
    for (const QueryRow& row : kPollQueries)
        poll.pollTable[row.index] = QByteArray(row.query);
}

void PollCycle::tick() {
    PollState& poll = state_.poll;
    const int firstOfCycle = poll.legacyFirmware ? kStatusIndex + 1 : kStatusIndex;
    const auto now = link_.queries().now();

    if (link_.serialMode()) {
        // Lines that have arrived but that a busy thread has not read yet come first, whether a
        // query waits or not: a reply is no missing reply, and a late one left in the port
        // would be taken for the answer to the query this tick sends.
        link_.sourcePort().readArrived();
        expireQueries();
    }
    if (watchdog(now))
        return;
    // The previous poll query still waits for its reply: nothing goes out before it came or
    // its time ran out.
    if (link_.serialMode() && link_.queries().pollWaiting())
        return;
    // A poll query got no reply: ask whether the source is still there before going on. Firmware
    // without the status query is asked nothing more.
    if (std::exchange(pollQueryTimedOut_, false) && !poll.legacyFirmware &&
        link_.sourcePort().isOpen()) {
        sendStatusQuery(now);
        return;
    }

    // 1. Next index; after the last measurement come the command places.
    ++poll.pollIndex;
    if (poll.pollIndex == poll.measEnd + 1)
        poll.pollIndex = PollState::kAutoCommandIndex;
    // 2. The status query goes out now: the watchdog looks for its reply from the next tick on.
    if (poll.pollIndex == kStatusIndex) {
        poll.statusReplyPending = true;
        statusSentAt_ = now;
    }
    // 4. The read-back is over: start the measurement cycle.
    if (poll.pollIndex > poll.readbackEnd)
        poll.pollIndex = firstOfCycle;
    // 5.
    poll.queryMarker = poll.pollIndex;
    // 6.
    sendQuery(poll.pollIndex);
    // 7. The timer's command.
    if (poll.pollIndex == PollState::kAutoCommandIndex && poll.autoCommandPending) {
        if (sendQueued(poll.autoCommand))
            poll.autoCommandPending = false;
    }
    // 8. The operator's command, followed by a read-back of the settings.
    if (poll.pollIndex == PollState::kUserCommandIndex) {
        poll.pollIndex = firstOfCycle - 1;
        if (poll.userCommandPending && sendQueued(poll.userCommand)) {
            poll.userCommandPending = false;
            poll.pollIndex = kFirstSettingIndex - 1;
        }
    }
}

bool PollCycle::watchdog(std::chrono::steady_clock::time_point now) {
    PollState& poll = state_.poll;
    if (!poll.statusReplyPending) {
        missedStatusChecks_ = 0;
        gpibStatusFailed_ = false;
        return false;
    }
    // A tick that comes sooner than a whole period after the status query (the one after a
    // stall) does not count: the reply has not had its time yet.
    if (now - statusSentAt_ >= kTickInterval)
        ++missedStatusChecks_;
    const bool lost = gpibStatusFailed_ || (missedStatusChecks_ >= kMissedStatusChecks &&
                                            now - lastLineAt_ >= kSilenceLimit);
    if (!lost)
        return false;
    missedStatusChecks_ = 0;
    gpibStatusFailed_ = false;
    if (disconnect_) {
        disconnect_();
    }
    // Nothing more goes to a source judged lost.
    return true;
}

void PollCycle::sendStatusQuery(std::chrono::steady_clock::time_point now) {
    PollState& poll = state_.poll;
    const QByteArray& query = poll.pollTable[kStatusIndex];
    poll.statusReplyPending = true;
    statusSentAt_ = now;
    poll.queryMarker = kStatusIndex;
    link_.sourcePort().send(query);
    link_.queries().add(kStatusIndex, query);
}

void PollCycle::expireQueries() {
    for (const QueryQueue::Query& dropped : link_.queries().expire())
        if (dropped.marker != QueryQueue::kLogOnly)
            pollQueryTimedOut_ = true;
}

void PollCycle::restart() {
    missedStatusChecks_ = 0;
    pollQueryTimedOut_ = false;
    gpibStatusFailed_ = false;
    state_.poll.statusReplyPending = false;
    lastLineAt_ = link_.queries().now();
    link_.queries().forgetPoll();
}

void PollCycle::stop() {
    link_.queries().forgetPoll();
    pollQueryTimedOut_ = false;
}

void PollCycle::handleLine(const QByteArray& line, bool dispatch) {
    lastLineAt_ = link_.queries().now();
    expireQueries();
    const std::optional<QueryQueue::Query> asked = link_.queries().take();
    const int marker = dispatch && asked ? asked->marker : QueryQueue::kLogOnly;
    if (lineObserver_)
        lineObserver_(line, marker);
    if (marker != QueryQueue::kLogOnly)
        replies_.handleReply(line, marker);
    else
        replies_.logReply(line);
}

void PollCycle::sendQuery(int index) {
    const PollState& poll = state_.poll;
    const QByteArray& query = poll.pollTable[index];
    if (link_.serialMode()) {
        // A closed port (adapter pulled out) sends nothing rather than raising an error every
        // tick: the status reply then stays out and the watchdog disconnects.
        if (!query.isEmpty() && link_.sourcePort().isOpen()) {
            link_.sourcePort().send(query);
            link_.queries().add(index, query);
        }
        return;
    }
    if (index > poll.measEnd && index < kFirstAfterConnect)
        return;
    QByteArray reply;
    if (!link_.gpibExchange(query, &reply))
        return;
    replies_.handleReply(reply);
    if (link_.lastReadFailed()) {
        // A status read that timed out or failed is no reply; it has waited the device's
        // timeout, so the watchdog judges it at the next tick.
        if (index == kStatusIndex) {
            state_.poll.statusReplyPending = true;
            gpibStatusFailed_ = true;
        }
    } else {
        lastLineAt_ = link_.queries().now();
    }
}

bool PollCycle::sendQueued(const QByteArray& command) {
    if (link_.serialMode()) {
        // On a closed port the command stays queued and goes out after the next Connect.
        if (!link_.sourcePort().isOpen())
            return false;
        link_.sourcePort().send(command);
        return true;
    }
    // Skipped while the link is busy: the command is dropped.
    link_.gpibExchange(command);
    return true;
}

} // namespace ktr
