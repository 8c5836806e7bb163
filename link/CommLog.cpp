#include "link/CommLog.h"

#include "link/DeviceText.h"

namespace ktr {

CommLog::CommLog(int maxLines, QObject* parent) : QObject(parent), maxLines_(qMax(1, maxLines)) {}

void CommLog::logLine(const QByteArray& text) { logLine(fromDevice(text)); }

void CommLog::logLine(const QString& text) {
    const QString t = trimControl(text);
    if (!t.isEmpty())
        appendRaw(QStringLiteral("> ") + t);
}

void CommLog::appendRaw(const QString& line) {
    lines_.push_back(line);
    emit lineAppended(line);
    if (static_cast<int>(lines_.size()) > maxLines_) {
        // A full log drops a hundredth of its lines at once, so that views rearrange themselves
        // once per thousand lines rather than for every new one.
        const int excess = static_cast<int>(lines_.size()) - maxLines_;
        const int count = qMin(static_cast<int>(lines_.size()), qMax(excess, maxLines_ / 100));
        lines_.erase(lines_.begin(), lines_.begin() + count);
        emit linesDropped(count);
    }
}

void CommLog::appendError(const QString& line) {
    errors_.append(line);
    emit errorAppended(line);
}

void CommLog::clearErrors() {
    errors_.clear();
    emit errorsCleared();
}

} // namespace ktr
