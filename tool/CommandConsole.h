#pragma once

#include <QString>
#include <QStringList>

namespace ktr {

class CommLog;
class QueryQueue;
class SerialPort;

// The free command console: sends a typed command to the source over the serial line and
// writes it, as typed, to the communication log. A query (a text with "?") takes its place among
// the queries that wait for a reply, so its answer goes to the log and never into a reading. The commands sent in this
// run form a history that Up and Down step through like a shell's: Up goes to older commands,
// Down back to newer ones and finally to the text that was being typed before.
class CommandConsole {
public:
    static constexpr int kHistoryMax = 500;

    // `queries`: where the link keeps the queries that wait for their reply (none: nothing kept).
    CommandConsole(CommLog& log, SerialPort& port, QueryQueue* queries = nullptr);

    // Whether the source answers this console text with a line.
    static bool expectsReply(const QString& text);

    // Sends text + "\n" when the port is open (nothing trimmed or converted) and logs the text
    // whether it was sent or not. The text also becomes the newest history entry. On a closed
    // port (or a GPIB link, where the console has no line) it throws KtrError after logging.
    void send(const QString& text);

    // The older entry for Up; `current` is the text in the field, kept as the draft when the
    // stepping starts. Returns `current` when there is no older entry.
    QString historyUp(const QString& current);
    // The newer entry for Down, the draft after the newest entry; `current` when already there.
    QString historyDown(const QString& current);

    const QStringList& history() const { return history_; }

private:
    void remember(const QString& text);

    CommLog& log_;
    SerialPort& port_;
    QueryQueue* queries_;
    QStringList history_;
    qsizetype position_ = 0; // history_.size() means "at the draft"
    QString draft_;
};

} // namespace ktr
