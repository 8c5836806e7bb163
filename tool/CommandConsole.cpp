#include "tool/CommandConsole.h"

#include "link/CommLog.h"
#include "link/DeviceText.h"
#include "link/KtrError.h"
#include "link/QueryQueue.h"
#include "link/SerialPort.h"

namespace ktr {

CommandConsole::CommandConsole(CommLog& log, SerialPort& port, QueryQueue* queries)
    : log_(log), port_(port), queries_(queries) {}

bool CommandConsole::expectsReply(const QString& text) {
    // The source's queries end their header with "?"; several joined by ";" come back as one
    // line.
    return text.contains(u'?');
}

void CommandConsole::send(const QString& text) {
    const auto record = [&] {
        log_.appendRaw(text, CommLog::Direction::Sent);
        remember(text);
    };
    // Logged as the operator's record of what was typed; a command that could not go out says so.
    if (!port_.isOpen()) {
        record();
        throw KtrError(QStringLiteral(
            "Command not sent: the serial port to the source is not open"));
    }
    const QByteArray command = toDevice(text) + '\n';
    try {
        port_.send(command);
    } catch (...) {
        // The command is logged even when the send fails; the error still reaches the operator.
        record();
        throw;
    }
    if (queries_ && expectsReply(text))
        queries_->add(QueryQueue::kLogOnly, command);
    record();
}

void CommandConsole::remember(const QString& text) {
    // Repeating the previous command adds no entry, as in a shell.
    if (!text.isEmpty() && (history_.isEmpty() || history_.constLast() != text)) {
        history_.append(text);
        if (history_.size() > kHistoryMax)
            history_.removeFirst();
    }
    position_ = history_.size();
    draft_.clear();
}

QString CommandConsole::historyUp(const QString& current) {
    if (position_ == 0)
        return current;
    if (position_ == history_.size())
        draft_ = current;
    return history_.at(--position_);
}

QString CommandConsole::historyDown(const QString& current) {
    if (position_ >= history_.size())
        return current;
    ++position_;
    return position_ == history_.size() ? draft_ : history_.at(position_);
}

} // namespace ktr
