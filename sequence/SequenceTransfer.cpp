/*
 * Runs a transfer on two timers. start() resets the row and starts Timer1, and each Timer1 tick
 * moves to the next row and starts Timer2. Timer2's five ticks send the row's four value commands
 * and then its command code, and the fifth tick stops Timer2. An "END" command moves the row to
 * kLastRow, so the next Timer1 tick reaches kDoneRow and sends the count. Every command goes
 * through send(), which on a failure stops both timers, enables the button again and reports where
 * it failed. The button state and the state text are emitted only when they change.
 */
#include "sequence/SequenceTransfer.h"

#include "link/DeviceText.h"
#include "sequence/SequenceTable.h"

#include <algorithm>

namespace ktr {

namespace {

struct CommandCode {
    const char* mnemonic;
    int code;
};

// The codes of the source's sequence commands.
constexpr CommandCode kCommandCodes[] = {
    {"FREQ", 1},    {"UDC", 3},     {"UAC", 4},     {"RUAC", 5},    {"RUDC", 6},
    {"RFREQ", 7},   {"UAC1", 10},   {"UAC2", 11},   {"UAC3", 12},   {"RUAC1", 13},
    {"RUAC2", 14},  {"RUAC3", 15},  {"UDC1", 16},   {"UDC2", 17},   {"UDC3", 18},
    {"RUDC1", 19},  {"RUDC2", 20},  {"RUDC3", 21},  {"FREQ1", 22},  {"FREQ2", 23},
    {"FREQ3", 24},  {"RFREQ1", 25}, {"RFREQ2", 26}, {"RFREQ3", 27}, {"PHAS1", 30},
    {"PHAS2", 31},  {"PHAS3", 32},  {"RPHAS1", 33}, {"RPHAS2", 34}, {"RPHAS3", 35},
    {"END", 255},
};

const QLatin1StringView kEnd("END");

} // namespace

SequenceTransfer::SequenceTransfer(const StepTable& table, Count count, Send send,
                                   QObject* parent)
    : QObject(parent), table_(table), count_(std::move(count)), send_(std::move(send)) {
    timer1_.setTimerType(Qt::PreciseTimer);
    timer1_.setInterval(kRowInterval);
    timer2_.setTimerType(Qt::PreciseTimer);
    timer2_.setInterval(kCommandInterval);
    connect(&timer1_, &QTimer::timeout, this, &SequenceTransfer::timer1Tick);
    connect(&timer2_, &QTimer::timeout, this, &SequenceTransfer::timer2Tick);
}

// Linear search with an exact match: "UAC2" gives "11", while "uac2" or "FOO" is not in the table
// and goes out as its own text through toDevice().
QByteArray SequenceTransfer::commandCode(const QString& command) {
    for (const CommandCode& c : kCommandCodes) {
        if (command == QLatin1StringView(c.mnemonic))
            return QByteArray::number(c.code);
    }
    return toDevice(command);
}

void SequenceTransfer::start() {
    // Row 0 is only a start mark: the first Timer1 tick, 600 ms later, makes it row 1.
    transferRow_ = 0;
    timer1_.start();
    setButtonEnabled(false);
    setStateText(QStringLiteral("Transfer: row 1 of %1").arg(lastRowFrom(1)));
}

void SequenceTransfer::stop() {
    timer1_.stop();
    timer2_.stop();
}

int SequenceTransfer::lastRowFrom(int row) const {
    // Row 0 counts as row 1. With "END" in row 12 this gives 12 for any row from 1 to 12; with no
    // "END" it gives 50.
    for (int r = std::max(row, 1); r <= kLastRow; ++r)
        if (table_.cell(r, SequenceTable::Command) == kEnd)
            return r;
    return kLastRow;
}

void SequenceTransfer::setStateText(const QString& text) {
    // Equal text is not emitted again, so a label redraws only on a real change.
    if (stateText_ == text)
        return;
    stateText_ = text;
    emit stateTextChanged(text);
}

bool SequenceTransfer::send(const QByteArray& command, const QString& where) {
    const QString why = send_(command);
    // An empty reason means the command went out.
    if (why.isEmpty())
        return true;
    // Ended before anything is shown: a message box runs its own event loop, in which the
    // timers would go on sending.
    stop();
    setButtonEnabled(true);
    const QString message = QStringLiteral("Transfer failed at %1: %2").arg(where, why);
    setStateText(message);
    emit failed(message);
    return false;
}

void SequenceTransfer::timer1Tick() {
    ++transferRow_;
    // Timer2 ticks at 60, 120, 180, 240 and 300 ms, so a row's five commands are done well before
    // the next 600 ms Timer1 tick.
    if (transferRow_ < kDoneRow) {
        transferStep_ = 0;
        timer2_.start();
        setStateText(
            QStringLiteral("Transfer: row %1 of %2").arg(transferRow_).arg(lastRowFrom(transferRow_)));
    } else if (transferRow_ == kDoneRow) {
        // Timer1 stops before the count goes out. On a failure send() has already enabled the
        // button and set the failure text.
        timer1_.stop();
        if (send("SEQ:CNT," + toDevice(count_()) + "\n", QStringLiteral("the count (SEQ:CNT)"))) {
            setButtonEnabled(true);
            setStateText(QStringLiteral("Transfer done"));
        }
    }
}

void SequenceTransfer::timer2Tick() {
    ++transferStep_;
    // `row` is captured before an "END" command moves transferRow_ to kLastRow, so `where` still
    // names the row being sent.
    const int row = transferRow_;
    const QString where = QStringLiteral("row %1").arg(row);
    const auto cell = [&](int column) { return toDevice(table_.cell(row, column)); };
    switch (transferStep_) {
    case 1:
        send("SEQ:TIME," + cell(SequenceTable::Time) + "\n", where);
        break;
    case 2:
        // The "Frequenz" cell goes out second, as VAL3, before Value 1 and Value 2.
        send("SEQ:VAL3," + cell(SequenceTable::Frequenz) + "\n", where);
        break;
    case 3:
        send("SEQ:VAL1," + cell(SequenceTable::Value1) + "\n", where);
        break;
    case 4:
        send("SEQ:VAL2," + cell(SequenceTable::Value2) + "\n", where);
        break;
    case kCommandsPerRow: {
        const QString command = table_.cell(row, SequenceTable::Command);
        const QByteArray code = commandCode(command);
        if (command == kEnd)
            transferRow_ = kLastRow; // the next Timer1 tick ends the transfer
        // Stop first: a failed send below must not leave the row's timer running.
        timer2_.stop();
        if (transferRow_ == 1)
            send("SEQ:NEW," + code + "\n", where);
        else if (transferRow_ <= kLastRow)
            send("SEQ:SET," + code + "\n", where);
        break;
    }
    // Ticks after the fifth do nothing, since the fifth tick stops Timer2.
    default:
        break;
    }
}

void SequenceTransfer::setButtonEnabled(bool enabled) {
    if (buttonEnabled_ == enabled)
        return;
    buttonEnabled_ = enabled;
    emit buttonEnabledChanged(enabled);
}

} // namespace ktr
