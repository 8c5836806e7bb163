#include "export/ProfileTable.h"

#include "tables/StepTable.h"

#include <array>

namespace ktr {

namespace {

// Columns of the sequence table.
constexpr int kSeqNr = 0;
constexpr int kSeqTime = 1;
constexpr int kSeqCommand = 2;
constexpr int kSeqValue1 = 3;
constexpr int kSeqFrequency = 4;
constexpr int kSeqValue2 = 5;

// Columns of the profile.
constexpr int kNr = 0;
constexpr int kTime = 1;
constexpr int kFrequency = 3;

// A voltage step: its mnemonic, the profile column of its value, and whether its end value is
// "Value 2" (a ramp) or "Value 1" again.
struct VoltageStep {
    const char* command;
    int column;
    bool ramp;
};
// Each plain step and its ramp share a profile column, so UAC and RUAC land under the "Voltage"
// title in column 2.
constexpr std::array<VoltageStep, 8> kVoltageSteps{{
    {"UAC", 2, false},
    {"UAC1", 4, false},
    {"UAC2", 5, false},
    {"UAC3", 6, false},
    {"RUAC", 2, true},
    {"RUAC1", 4, true},
    {"RUAC2", 5, true},
    {"RUAC3", 6, true},
}};

// Returns null for anything not listed, such as "uac" or "RUAC4"; such a step then adds only an
// empty row.
const VoltageStep* voltageStep(const QString& command) {
    for (const VoltageStep& step : kVoltageSteps)
        if (command == QLatin1StringView(step.command)) // exact and case-sensitive
            return &step;
    return nullptr;
}

} // namespace

ProfileTable ProfileTable::fromSequence(const StepTable& sequence) {
    ProfileTable table;
    int i = 0;
    // j runs up to and including spareRow(); the first "END" command stops it, and the END row
    // itself adds nothing.
    for (int j = 0; j <= sequence.spareRow(); ++j) {
        if (sequence.cell(j, kSeqCommand) == QLatin1StringView("END"))
            break;
        if (j == 0) {
            QStringList& titles = table.rowAt(i);
            titles[kNr] = sequence.cell(0, kSeqNr);
            titles[kTime] = QStringLiteral("Time hh.mm.ss.msmsms");
            titles[2] = QStringLiteral("Voltage(V/rms)");
            titles[kFrequency] = QStringLiteral("Frequency(F/Hz)");
        }
        if (const VoltageStep* step = voltageStep(sequence.cell(j, kSeqCommand))) {
            QStringList& first = table.rowAt(i);
            first[kNr] = sequence.cell(j, kSeqNr);
            first[kTime] = QStringLiteral("00.00.00.000");
            first[step->column] = sequence.cell(j, kSeqValue1);
            first[kFrequency] = sequence.cell(j, kSeqFrequency);
            // Example: with i at 3, a "RUAC2" step fills row 3 with its Value 1 and row 4 with its
            // Value 2, both in column 5; the ++i below then moves i to 5.
            ++i;
            QStringList& second = table.rowAt(i);
            second[kNr] = sequence.cell(j, kSeqNr);
            second[kTime] = sequence.cell(j, kSeqTime);
            second[step->column] = sequence.cell(j, step->ramp ? kSeqValue2 : kSeqValue1);
            second[kFrequency] = sequence.cell(j, kSeqFrequency);
        }
        ++i;
    }
    // Steps that are not voltage steps never call rowAt, so their empty rows exist only after this
    // resize. When row 0 is "END", i stays 0 and the table is empty.
    table.rows_.resize(std::size_t(i), QStringList(kColumns, QString()));
    return table;
}

QString ProfileTable::cell(int row, int column) const {
    // Indices outside the table give an empty text instead of reading rows_.
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns)
        return {};
    return rows_[std::size_t(row)][column];
}

// Pads rows_ with empty nine-column rows up to row; row must not be negative.
QStringList& ProfileTable::rowAt(int row) {
    if (std::size_t(row) >= rows_.size())
        rows_.resize(std::size_t(row) + 1, QStringList(kColumns, QString()));
    return rows_[std::size_t(row)];
}

} // namespace ktr
