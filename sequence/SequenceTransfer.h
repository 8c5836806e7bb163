#pragma once

#include "tables/StepTable.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ktr {

// Sends a sequence table into the source's sequence memory, one row per 600 ms: Timer1 paces
// the rows, Timer2 sends the five commands of a row 60 ms apart ("SEQ:TIME,", "SEQ:VAL3,",
// "SEQ:VAL1,", "SEQ:VAL2,", then "SEQ:NEW," for the first row or "SEQ:SET," with the command's
// code). Rows go out up to and with the first "END" row, at most rows 1 to 50; the next Timer1
// tick sends "SEQ:CNT," with the count. A row's cells are read when its commands go out.
//
// A command that cannot be sent ends the transfer at once: the rows after it would only leave a
// half-written sequence in the source. "Transfer SEQ" may be pressed again then, and the state
// text says where it failed and why. While it runs the state text shows "Transfer: row n of m",
// at its end "Transfer done".
//
// Both timers are precise timers; their ticks are the public timer1Tick() and timer2Tick(), which
// tests call directly.
class SequenceTransfer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRowInterval{600};
    static constexpr std::chrono::milliseconds kCommandInterval{60};
    static constexpr int kCommandsPerRow = 5;
    static constexpr int kLastRow = 50;
    static constexpr int kDoneRow = 51;

    // Sends one command; returns why it could not be sent, or an empty text when it went out.
    using Send = std::function<QString(const QByteArray&)>;
    // The count text ("Count:") at the moment it is sent.
    using Count = std::function<QString()>;

    SequenceTransfer(const StepTable& table, Count count, Send send, QObject* parent = nullptr);

    // The code sent for a "Command" cell: the table's code for a known mnemonic (exact,
    // case-sensitive), otherwise the cell's own text.
    static QByteArray commandCode(const QString& command);

    // "Transfer SEQ": starts at row 0 with Timer1; the button is disabled until "SEQ:CNT," has
    // gone out or a send failed.
    void start();
    // Ends a running transfer at once, without "SEQ:CNT," (the window closes).
    void stop();

    void timer1Tick();
    void timer2Tick();

    bool buttonEnabled() const { return buttonEnabled_; }
    // "Transfer: row n of m", "Transfer done", "Transfer failed at row n: <why>"; empty before
    // the first transfer.
    const QString& stateText() const { return stateText_; }
    bool running() const { return timer1_.isActive() || timer2_.isActive(); }
    int transferRow() const { return transferRow_; }
    int transferStep() const { return transferStep_; }
    const QTimer& timer1() const { return timer1_; }
    const QTimer& timer2() const { return timer2_; }

signals:
    // "Transfer SEQ" may be pressed (true) or not (false).
    void buttonEnabledChanged(bool enabled);
    void stateTextChanged(const QString& text);
    // A send failed and the transfer ended; `message` is the state text, for the operator.
    void failed(const QString& message);

private:
    void setButtonEnabled(bool enabled);
    void setStateText(const QString& text);
    // Sends one command; on a failure ends the transfer as failed at `where` and returns false.
    bool send(const QByteArray& command, const QString& where);
    // The last row this transfer will send, as the table stands: the first "END" row from
    // `row` on, or the last row.
    int lastRowFrom(int row) const;

    const StepTable& table_;
    Count count_;
    Send send_;
    QTimer timer1_;
    QTimer timer2_;
    int transferRow_ = 0;
    int transferStep_ = 0;
    bool buttonEnabled_ = true;
    QString stateText_;
};

} // namespace ktr
