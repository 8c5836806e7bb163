/*
 * Holds a step table as a vector of string lists, one per row, and builds the two layouts that set
 * its size, titles and default texts. Rows are addressed by index straight into that vector, so
 * row 0 is the title row and the spare row sits just past the last shown row. removeRow and
 * moveRow shift whole rows with std::rotate and leave numbering to renumber; copyRowData changes
 * only data columns.
 */
#include "tables/StepTable.h"

#include <algorithm>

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
            {"00.00.00.000", "END", "0", "0", "0", "", "", "", "1"},
            StepTableLayout::Kind::Test};
}

StepTable::StepTable(StepTableLayout layout) : layout_(std::move(layout)) {
    // shownRows + 2 rows: titles, the shown rows and the spare row, so 52 for the sequence table
    // and 202 for the test table.
    cells_.resize(std::size_t(layout_.shownRows) + 2);
    cells_[0] = layout_.titles;
    reset();
}

const QString& StepTable::cell(int row, int column) const {
    // A static empty text lets out-of-range reads return a reference that stays valid.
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
    // The row is rebuilt as its number plus the defaults, so it has 1 + defaultRow.size() columns:
    // 6 for the sequence layout, 10 for the test layout, matching their titles.
    r = QStringList{nrText(row)} + layout_.defaultRow;
}

void StepTable::renumber() {
    for (int row = 1; row < rowCount(); ++row)
        cells_[std::size_t(row)][0] = nrText(row);
}

void StepTable::removeRow(int row) {
    if (!isShownRow(row))
        return;
    const auto first = cells_.begin() + row;
    const auto last = cells_.begin() + lastShownRow();
    // The range ends just before the spare row; for row 3 of 50, rows 4..50 move to 3..49 and the
    // old row 3, "Nr." " 3" included, comes out at 50, where that text is kept while its data
    // columns are reset.
    std::rotate(first, first + 1, last + 1);
    // The row that came out is now the last shown row: a fresh default row.
    cells_[std::size_t(lastShownRow())] = QStringList{cells_[std::size_t(lastShownRow())][0]} +
                                          layout_.defaultRow;
}

void StepTable::copyRowData(int from, int to) {
    if (!isShownRow(from) || !isShownRow(to) || from == to)
        return;
    const QStringList& source = cells_[std::size_t(from)];
    QStringList& target = cells_[std::size_t(to)];
    // Starting at column 1 keeps the target's own "Nr." text.
    for (int column = 1; column < columnCount(); ++column)
        target[column] = source[column];
}

void StepTable::moveRow(int from, int to) {
    if (!isShownRow(from) || !isShownRow(to) || from == to)
        return;
    const auto a = cells_.begin() + from;
    const auto b = cells_.begin() + to;
    // Down: the range from..to turns left by one, so from lands at to; up: the range to..from
    // turns right by one. Example: moveRow(5,2) puts row 5 at 2 and rows 2..4 at 3..5.
    if (from < to)
        std::rotate(a, a + 1, b + 1);
    else
        std::rotate(b, a, a + 1);
}

QString StepTable::nrText(int row) {
    // Pads to two characters but does not cut longer texts: 7 gives " 7", 120 gives "120".
    return QString::number(row).rightJustified(2, QLatin1Char(' '));
}

} // namespace ktr
