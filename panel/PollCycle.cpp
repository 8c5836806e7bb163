#include "panel/PollCycle.h"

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
constexpr int kWatchdogIndex = 2; // the status reply must have come by this tick
constexpr int kFirstAfterConnect = 31;
constexpr int kFirstSettingIndex = 33;

} // namespace

PollCycle::PollCycle(AppState& state, InstrumentLink& link, ReplyHandler& replies,
                     std::function<void()> disconnect)
    : state_(state), link_(link), replies_(replies), disconnect_(std::move(disconnect)),
      clock_([] { return std::chrono::steady_clock::now(); }) {}

void PollCycle::fillTable(PollState& poll) {
    poll.pollTable.fill(QByteArray());
    for (const QueryRow& row : kPollQueries)
        poll.pollTable[row.index] = QByteArray(row.query);
}

void PollCycle::tick() {
    PollState& poll = state_.poll;
    const int firstOfCycle = poll.legacyFirmware ? kStatusIndex + 1 : kStatusIndex;
    const auto now = clock_();
    disconnectedInTick_ = false;

    // 1. Next index; after the last measurement come the command places.
    ++poll.pollIndex;
    if (poll.pollIndex == poll.measEnd + 1)
        poll.pollIndex = PollState::kAutoCommandIndex;
    // 2. Watchdog: the status reply has not come although a whole tick period has passed since
    // its query went out. A tick that comes sooner (the one after a stall) leaves the judgement
    // to the next tick. The rest of the tick still runs.
    if (statusCheckDue_ && poll.pollIndex != kStatusIndex) {
        // A reply that has arrived but that a busy thread has not read yet is no missing reply.
        if (poll.statusReplyPending && now - statusSentAt_ >= kTickInterval &&
            link_.serialMode())
            link_.sourcePort().readArrived();
        if (!poll.statusReplyPending) {
            statusCheckDue_ = false;
        } else if (now - statusSentAt_ >= kTickInterval) {
            statusCheckDue_ = false;
            if (disconnect_) {
                disconnect_();
                disconnectedInTick_ = true;
            }
        }
    }
    // 3. The status query goes out now; its reply must come within a tick period.
    if (poll.pollIndex == kStatusIndex) {
        poll.statusReplyPending = true;
        statusSentAt_ = now;
        statusCheckDue_ = true;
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

void PollCycle::restart() {
    statusCheckDue_ = false;
    state_.poll.statusReplyPending = false;
}

void PollCycle::sendQuery(int index) {
    const PollState& poll = state_.poll;
    const QByteArray& query = poll.pollTable[index];
    if (link_.serialMode()) {
        // A closed port (adapter pulled out) sends nothing rather than raising an error every
        // tick: the status reply then stays out and the watchdog disconnects.
        if (!query.isEmpty() && link_.sourcePort().isOpen())
            link_.sourcePort().send(query);
        return;
    }
    if (index > poll.measEnd && index < kFirstAfterConnect)
        return;
    // The watchdog has just let the device go: another exchange with a device that does not
    // answer would block the window for a whole GPIB timeout more.
    if (disconnectedInTick_)
        return;
    QByteArray reply;
    if (!link_.gpibExchange(query, &reply))
        return;
    replies_.handleReply(reply);
    // A status read that timed out or failed is no reply: the watchdog judges it at the next
    // tick, as it does a serial reply that never came.
    if (index == kStatusIndex && link_.lastReadFailed())
        state_.poll.statusReplyPending = true;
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
