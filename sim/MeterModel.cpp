/*
 * Handles meter commands by normalising each line and matching it exactly against a fixed table,
 * then selecting a function, resetting, identifying or answering with a reading. A reading is the
 * fixed value if one is set, else the probe's result for the current function, else 0. Read and
 * Measure take a new reading into last_, while Fetch repeats the stored one. Replies pass through
 * deliver(), so the silent and noise switches apply.
 */
#include "sim/MeterModel.h"

#include "sim/SimText.h"

namespace ktr::sim {

namespace {

enum class Action { Select, Read, Measure, Fetch, Identify, Reset };

// The commands the meter knows, in their short and long forms (upper case, without the
// leading ":"; blanks and quotes removed).
struct MeterRow {
    const char* text;
    Action action;
    MeterModel::Function function;
};

// A form not listed here counts as an error. The function column matters only for Select and
// Measure rows; the others carry VoltDc just to fill it.
constexpr MeterRow kMeterCommands[] = {
    {"SENS:FUNCVOLT:DC", Action::Select, MeterModel::Function::VoltDc},
    {"SENS:FUNCVOLT:AC", Action::Select, MeterModel::Function::VoltAc},
    {"SENSE:FUNCTIONVOLT:DC", Action::Select, MeterModel::Function::VoltDc},
    {"SENSE:FUNCTIONVOLT:AC", Action::Select, MeterModel::Function::VoltAc},
    {"FUNCVOLT:DC", Action::Select, MeterModel::Function::VoltDc},
    {"FUNCVOLT:AC", Action::Select, MeterModel::Function::VoltAc},
    {"CONF:VOLT:DC", Action::Select, MeterModel::Function::VoltDc},
    {"CONF:VOLT:AC", Action::Select, MeterModel::Function::VoltAc},
    {"CONFIGURE:VOLTAGE:DC", Action::Select, MeterModel::Function::VoltDc},
    {"CONFIGURE:VOLTAGE:AC", Action::Select, MeterModel::Function::VoltAc},
    {"MEAS:VOLT:DC?", Action::Measure, MeterModel::Function::VoltDc},
    {"MEAS:VOLT:AC?", Action::Measure, MeterModel::Function::VoltAc},
    {"MEASURE:VOLTAGE:DC?", Action::Measure, MeterModel::Function::VoltDc},
    {"MEASURE:VOLTAGE:AC?", Action::Measure, MeterModel::Function::VoltAc},
    {"READ?", Action::Read, MeterModel::Function::VoltDc},
    {"MEAS?", Action::Read, MeterModel::Function::VoltDc},
    {"FETC?", Action::Fetch, MeterModel::Function::VoltDc},
    {"FETCH?", Action::Fetch, MeterModel::Function::VoltDc},
    {"*IDN?", Action::Identify, MeterModel::Function::VoltDc},
    {"*RST", Action::Reset, MeterModel::Function::VoltDc},
};

// Example: " :sens:func 'volt:dc'" becomes "SENS:FUNCVOLT:DC": trimmed, upper-cased, blanks, tabs
// and quotes dropped, then a single leading colon removed.
QByteArray normalised(const QByteArray& line) {
    QByteArray out;
    for (char c : text::trimmed(line).toUpper())
        if (c != ' ' && c != '\'' && c != '"' && c != '\t')
            out += c;
    if (out.startsWith(':'))
        out.remove(0, 1);
    return out;
}

} // namespace

QByteArray MeterModel::format(double value) {
    // Six decimals in E notation; QByteArray::number adds no plus sign, so one is prepended, e.g.
    // 0 gives "+0.000000E+00".
    QByteArray t = QByteArray::number(value, 'E', 6);
    if (!t.startsWith('-'))
        t.prepend('+');
    return t;
}

double MeterModel::measure() const {
    if (value_)
        return *value_;
    return probe_ ? probe_(function_) : 0.0;
}

QList<QByteArray> MeterModel::handle(const QByteArray& line, qint64 nowMs) {
    // Recorded before parsing, so empty and unknown lines still show up in received().
    record(line, nowMs);
    const QByteArray command = normalised(line);
    if (command.isEmpty())
        return {};
    for (const MeterRow& row : kMeterCommands) {
        if (command != row.text)
            continue;
        switch (row.action) {
        case Action::Select:
            function_ = row.function;
            return {};
        case Action::Reset:
            function_ = Function::VoltDc;
            return {};
        case Action::Identify:
            return deliver({text::line("KTR Bench,SIM-DMM,0,1.00")});
        // The fallthrough chain: Measure switches the function and then reads, Read stores a new
        // reading, and Fetch only formats last_, which is 0 before any reading.
        case Action::Measure:
            function_ = row.function;
            [[fallthrough]];
        case Action::Read:
            last_ = measure();
            [[fallthrough]];
        case Action::Fetch:
            return deliver({text::line(format(last_))});
        }
    }
    countError();
    return {};
}

} // namespace ktr::sim
