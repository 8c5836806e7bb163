#include "tables/StepTable.h"

namespace ktr {

StepTableLayout StepTableLayout::sequence() {
    return {50,
            {"Nr.", "Time", "Command", "Value 1", "Frequenz", "Value 2"},
            {"00.00.00.000", "END", "0", "50", "0"}};
}

StepTableLayout StepTableLayout::test() {
    return {200,
            {"Nr.", "Time", "Command", "Value 1", "Value 2", "Value 3", "Lower Limit",
             "Upper Limit", "Comment", "Show"},
            {"00.00.00.000", "END", "0", "0", "0", "", "", "", "1"}};
}

StepTable::StepTable(StepTableLayout layout) : layout_(std::move(layout)) {
    cells_.resize(std::size_t(layout_.shownRows) + 2);
    cells_[0] = layout_.titles;
    reset();
}

const QString& StepTable::cell(int row, int column) const {
    static const QString empty;
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return empty;
    return cells_[std::size_t(row)][column];
}

void StepTable::setCell(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    cells_[std::size_t(row)][column] = text;
}

void StepTable::reset() {
    for (int row = 1; row < rowCount(); ++row)
        resetRow(row);
}

void StepTable::resetRow(int row) {
    if (row < 1 || row >= rowCount())
        return;
    QStringList& r = cells_[std::size_t(row)];
    r = QStringList{nrText(row)} + layout_.defaultRow;
}

void StepTable::renumber() {
    for (int row = 1; row < rowCount(); ++row)
        cells_[std::size_t(row)][0] = nrText(row);
}

QString StepTable::nrText(int row) {
    return QString::number(row).rightJustified(2, QLatin1Char(' '));
}

} // namespace ktr
