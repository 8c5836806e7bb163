#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

class QSocketNotifier;

namespace ktr::sim {

class Instrument;

// Serves one simulated instrument on a pseudo-terminal, registered in the port map folder as
// "com<n>", so that the program opens it like a serial port. Received bytes are split into lines
// at "\n" (a "\r" before it is dropped); each line goes to the instrument and its replies are
// written back, late or held back for a burst when the instrument's fault switches say so. The
// server never blocks: replies that do not fit into the terminal wait for it to drain.
//
// The server keeps the terminal's client end open itself, so the line stays up while no client
// is connected; unplug() closes both ends and removes the link, so that a connected client sees
// a hang-up, like a USB adapter being pulled out.
class PtyServer : public QObject {
    Q_OBJECT
public:
    explicit PtyServer(Instrument& instrument, QObject* parent = nullptr);
    ~PtyServer() override;
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal and links "<portMapFolder>/com<comNumber>" to it (a stale link
    // of that name is replaced). False when the terminal or the link cannot be made.
    bool start(const QString& portMapFolder, int comNumber);
    void unplug();

    bool isRunning() const { return master_ >= 0; }
    QString slavePath() const { return slavePath_; }
    QString linkPath() const { return linkPath_; }
    int comNumber() const { return comNumber_; }
    Instrument& instrument() const { return instrument_; }

    // The line settings that the client has put on the terminal, as "<baud> <data bits><parity>
    // <stop bits> <flow control>", e.g. "19200 8N1 none" or "9600 7E2 rtscts"; empty while not
    // running. Shows whether settings asked for through a serial device server arrived.
    QByteArray terminalSettings() const;

    // Pushes bytes to the client as they are, outside any reply (noise, split lines, ...).
    void writeRaw(const QByteArray& bytes);

    // Longest run of bytes without a line end that is taken as one line.
    static constexpr qsizetype kMaxLine = 65536;
    // Replies that the client does not read are dropped beyond this many bytes.
    static constexpr qsizetype kMaxPending = 1 << 20;

signals:
    void commandReceived(const QByteArray& line);
    // A reply line (with its line end) that answers `query`, as it is queued to go out.
    void replyAnswered(const QByteArray& query, const QByteArray& reply);
    // Bytes handed to the terminal by one write, stamped with the monotonic clock (ns) just
    // before the write: lets a benchmark see when a reply left the instrument.
    void bytesWritten(qint64 monotonicNs, const QByteArray& bytes);

private:
    struct Pending {
        qint64 dueMs;
        QByteArray bytes;
    };

    void readMaster();
    void takeLine(QByteArray line);
    void queueReply(const QByteArray& bytes, int delayMs);
    void sendDue();
    void write(const QByteArray& bytes);
    void drain();
    void closeAll();

    Instrument& instrument_;
    int master_ = -1;
    int slaveKeep_ = -1;
    QString slavePath_;
    QString linkPath_;
    int comNumber_ = 0;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray inBuffer_;
    QByteArray outBuffer_;
    QByteArray held_; // a reply held back for a burst
    std::deque<Pending> pending_;
    QTimer replyTimer_;
};

} // namespace ktr::sim
