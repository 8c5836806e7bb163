#pragma once

#include "link/IoSettings.h"
#include "panel/AppState.h"

#include <QString>
#include <chrono>
#include <optional>

namespace ktr {

// What the operator is told about the link to the source: which link, what state it is in and
// why, how long ago the source last answered, and a command that waits for the next Connect.
// It holds no widget; the main window's status bar shows its texts.
class LinkStatus {
public:
    using Clock = std::chrono::steady_clock;

    enum class State {
        NotConnected, // the operator disconnected, or never connected
        Polling,      // connected and polling
        NoReply,      // the watchdog disconnected: the source stopped answering
        PortLost,     // the source's port went away while open (adapter unplugged)
        PortNotOpen,  // the port could not be opened, or no device gives its number
    };

    State state() const { return state_; }
    const QString& reason() const { return reason_; }
    void set(State state, const QString& reason = {});

    void replyReceived(Clock::time_point at) { lastReply_ = at; }
    std::optional<Clock::time_point> lastReply() const { return lastReply_; }

    // "COM2 (/dev/ttyUSB0)", "GPIB address 7", "GPIB device "Device 1"".
    static QString linkText(const IoSettings& io, bool serialMode, const QString& devicePath);
    // The state with its reason, as one text.
    QString stateText() const;
    // "Last reply < 1 s ago", "Last reply 12 s ago", "Last reply 5 min ago", "No reply yet".
    QString replyAgeText(Clock::time_point now) const;
    // The operator's or the timer's command that waits for the next Connect; empty when none
    // waits or the poll is running (it then goes out within one cycle).
    static QString queuedText(const PollState& poll, bool polling);

private:
    State state_ = State::NotConnected;
    QString reason_;
    std::optional<Clock::time_point> lastReply_;
};

} // namespace ktr
