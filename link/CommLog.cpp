#include "link/CommLog.h"

#include "link/DeviceText.h"

#include <QDateTime>

namespace ktr {

CommLog::CommLog(int maxLines, QObject* parent) : CommLog(maxLines, kDefaultMaxChars, parent) {}

CommLog::CommLog(int maxLines, qsizetype maxChars, QObject* parent)
    : QObject(parent), maxLines_(qMax(1, maxLines)), maxChars_(qMax<qsizetype>(1, maxChars)),
      nowMs_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

void CommLog::logLine(const QByteArray& text) {
    const QString t = trimControl(fromDevice(text));
    if (!t.isEmpty())
        appendRaw(QStringLiteral("> ") + t, Direction::Received);
}

void CommLog::logLine(const QString& text) {
    const QString t = trimControl(text);
    if (!t.isEmpty())
        appendRaw(QStringLiteral("> ") + t);
}

QString CommLog::keptForm(const QString& line) {
    if (line.size() <= kMaxLineLength)
        return line;
    return line.left(kMaxLineLength) + QStringLiteral(" ... (%1 characters)").arg(line.size());
}

void CommLog::appendRaw(const QString& line, Direction direction) {
    QString kept = keptForm(line);
    // A line of its own size: a cut line must not keep the whole text it was cut from.
    if (kept.size() < line.size())
        kept.squeeze();
    chars_ += kept.size();
    lines_.push_back(kept);
    stamps_.push_back({nowMs_(), direction});
    emit lineAppended(kept);
    const bool tooMany = static_cast<int>(lines_.size()) > maxLines_;
    if (!tooMany && chars_ <= maxChars_)
        return;
    // A full log drops a hundredth of its lines at once, so that views rearrange themselves
    // once per thousand lines rather than for every new one; more when the size asks for it.
    const int least = qMax(1, maxLines_ / 100);
    int count = 0;
    while (count < static_cast<int>(lines_.size()) - 1 &&
           (count < least || chars_ > maxChars_ ||
            static_cast<int>(lines_.size()) - count > maxLines_)) {
        chars_ -= lines_[static_cast<std::size_t>(count)].size();
        ++count;
    }
    lines_.erase(lines_.begin(), lines_.begin() + count);
    stamps_.erase(stamps_.begin(), stamps_.begin() + count);
    dropped_ += count;
    emit linesDropped(count);
}

qsizetype CommLog::approxBytes() const {
    return static_cast<qsizetype>(lines_.size()) * kBytesPerLine + 2 * chars_;
}

qsizetype CommLog::maxBytes() const {
    // The last line may pass the size bound by one cut line before older ones go.
    return static_cast<qsizetype>(maxLines_) * kBytesPerLine +
           2 * (maxChars_ + kMaxLineLength + 40);
}

QByteArray CommLog::fileLine(qint64 time, const QString& text) {
    QByteArray out = QDateTime::fromMSecsSinceEpoch(time)
                         .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                         .toLatin1();
    out += ' ';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\')
            out += "\\\\";
        else if (u == '\n')
            out += "\\n";
        else if (u == '\r')
            out += "\\r";
        else if (u < 0x20 && u != '\t')
            out += "\\x" + QByteArray::number(uint(u), 16).rightJustified(2, '0').toUpper();
        else if (u > 0xFF)
            out += "\\u" + QByteArray::number(uint(u), 16).rightJustified(4, '0').toUpper();
        else
            out += char(u);
    }
    out += '\n';
    return out;
}

QByteArray CommLog::fileText() const {
    QByteArray out;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        out += fileLine(stamps_[i].atMs, lines_[i]);
    return out;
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
