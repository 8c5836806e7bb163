#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

namespace ktr {

// The communication log and the GPIB error list: one small model that the link and the reply
// handler write and the Tool window shows.
//
// The log is bounded by lines and by size, so that no input, however long it runs, exhausts
// memory: it keeps at most maxLines lines and at most maxChars characters, dropping the oldest
// lines beyond either (a hundredth of the lines at a time), and a line longer than
// kMaxLineLength characters is kept cut, with its full length noted at its end. Its memory is
// then at most about kBytesPerLine per line plus two bytes per character: with the defaults
// about 14 MB (see approxBytes).
class CommLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultMaxLines = 100000;
    static constexpr qsizetype kDefaultMaxChars = 4'000'000;
    static constexpr qsizetype kMaxLineLength = 512;
    // Which way a line went: a command sent to an instrument, a line received from one, or a
    // note of the program's own (ports found, opened, closed; a transfer's end).
    enum class Direction { Note, Sent, Received };
    // When a line was logged (milliseconds since the epoch) and which way it went; one per line,
    // in step with lines().
    struct Stamp {
        qint64 atMs = 0;
        Direction direction = Direction::Note;
    };
    // What one kept line costs beside its characters: the string's header and allocation, its
    // place in the list and its stamp.
    static constexpr qsizetype kBytesPerLine = 64 + qsizetype(sizeof(Stamp));

    explicit CommLog(int maxLines = kDefaultMaxLines, QObject* parent = nullptr);
    CommLog(int maxLines, qsizetype maxChars, QObject* parent = nullptr);

    // Trims characters 0..32 at both ends; when something is left, appends "> " + the rest:
    // a line received from an instrument, or a note given as text.
    void logLine(const QByteArray& text);
    void logLine(const QString& text);
    // Appends a line as it stands (console commands as typed, factory commands as sent), cut
    // to kMaxLineLength characters.
    void appendRaw(const QString& line, Direction direction = Direction::Note);
    const std::deque<QString>& lines() const { return lines_; }
    const std::deque<Stamp>& stamps() const { return stamps_; }
    // When line i of lines() was appended, in milliseconds since the epoch.
    qint64 lineTime(std::size_t i) const { return stamps_[i].atMs; }
    // The clock of the stamps (milliseconds since the epoch); the system's clock by default.
    void setClock(std::function<qint64()> nowMs) { nowMs_ = std::move(nowMs); }
    int maxLines() const { return maxLines_; }
    qsizetype maxChars() const { return maxChars_; }
    // Characters in the lines kept.
    qsizetype chars() const { return chars_; }
    // The memory the kept lines take, estimated as above; never more than maxBytes().
    qsizetype approxBytes() const;
    qsizetype maxBytes() const;
    // Lines dropped since the log began: line i of lines() is line dropped() + i of the run.
    qint64 dropped() const { return dropped_; }

    // A line as the log keeps it: cut to kMaxLineLength characters with " ... (N characters)"
    // after it when longer.
    static QString keptForm(const QString& line);

    // A line as the log files hold it ("Log to file", "Save log…"): the local time, a blank and
    // the text, ended by one line feed. The text stays on its one line: a line feed in it is
    // written "\n", a carriage return "\r", a backslash "\\", other control characters
    // "\xHH"; single-byte text as it is, and a character beyond it as "\uHHHH".
    static QByteArray fileLine(qint64 time, const QString& text);
    // Every kept line as fileLine() writes it.
    QByteArray fileText() const;

    void appendError(const QString& line);
    void clearErrors();
    const QStringList& errors() const { return errors_; }

signals:
    void lineAppended(const QString& line);
    // The oldest `count` lines were dropped to stay within the bounds.
    void linesDropped(int count);
    void errorAppended(const QString& line);
    void errorsCleared();

private:
    int maxLines_;
    qsizetype maxChars_;
    std::deque<QString> lines_;
    std::deque<Stamp> stamps_;
    std::function<qint64()> nowMs_;
    qsizetype chars_ = 0;
    qint64 dropped_ = 0;
    QStringList errors_;
};

} // namespace ktr
