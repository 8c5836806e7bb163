/*
 * Holds the link's state, an optional reason and the time of the source's last reply, and turns
 * them, together with the IO settings and the poll's pending commands, into the short texts the
 * status bar shows. linkText and queuedText are static and read only their arguments, while
 * stateText and replyAgeText read the members that set and replyReceived fill.
 */
#include "panel/LinkStatus.h"

#include "link/DeviceText.h"

#include <QStringList>
#include <algorithm>

namespace ktr {

void LinkStatus::set(State state, const QString& reason) {
    // The reason is replaced as well, so calling set without a reason clears an earlier one.
    state_ = state;
    reason_ = reason;
}

QString LinkStatus::linkText(const IoSettings& io, bool serialMode, const QString& devicePath) {
    // Serial mode decides on its own, whatever io.ioType holds: serialPort "2" with devicePath
    // "/dev/ttyUSB0" gives "COM2 (/dev/ttyUSB0)".
    if (serialMode) {
        const QString port = QStringLiteral("COM") + io.serialPort;
        return devicePath.isEmpty() ? port + QStringLiteral(" (no device)")
                                    : port + QStringLiteral(" (") + devicePath + QLatin1Char(')');
    }
    if (io.ioType == IoSettings::GpibDeviceName)
        return QStringLiteral("GPIB device \"%1\"").arg(io.gpibDeviceName);
    if (io.ioType == IoSettings::GpibAddress)
        return QStringLiteral("GPIB address %1").arg(io.gpibAddress);
    // An IO type that is neither GPIB type is shown by its number.
    return QStringLiteral("GPIB (IO type %1)").arg(io.ioType);
}

QString LinkStatus::stateText() const {
    QString text;
    switch (state_) {
    case State::NotConnected:
        text = QStringLiteral("Not connected");
        break;
    case State::Polling:
        text = QStringLiteral("Connected, polling");
        break;
    case State::NoReply:
        text = QStringLiteral("No reply: disconnected by the watchdog");
        break;
    case State::PortLost:
        text = QStringLiteral("Port lost");
        break;
    case State::PortNotOpen:
        text = QStringLiteral("Port not open");
        break;
    }
    // Example: PortNotOpen with the reason "busy" gives "Port not open: busy".
    return reason_.isEmpty() ? text : text + QStringLiteral(": ") + reason_;
}

QString LinkStatus::replyAgeText(Clock::time_point now) const {
    if (!lastReply_)
        return QStringLiteral("No reply yet");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *lastReply_);
    // Whole seconds: while the source answers at every poll the text stays the same, so the
    // status bar is not painted again and again for a digit nobody needs.
    const qint64 seconds = std::max<qint64>(ms.count(), 0) / 1000;
    if (seconds < 1)
        return QStringLiteral("Last reply < 1 s ago");
    if (seconds < 60)
        return QStringLiteral("Last reply %1 s ago").arg(seconds);
    return QStringLiteral("Last reply %1 min ago").arg(seconds / 60);
}

QString LinkStatus::queuedText(const PollState& poll, bool polling) {
    // While the poll runs, a pending command goes out within one cycle, so nothing is listed.
    if (polling)
        return {};
    QStringList waiting;
    // The operator's command is listed before the timer's.
    if (poll.userCommandPending)
        waiting << trimControl(fromDevice(poll.userCommand));
    if (poll.autoCommandPending)
        waiting << trimControl(fromDevice(poll.autoCommand));
    if (waiting.isEmpty())
        return {};
    return QStringLiteral("Sent at the next Connect: ") + waiting.join(QStringLiteral(", "));
}

} // namespace ktr
