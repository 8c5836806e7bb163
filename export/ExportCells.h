#pragma once

#include <QString>
#include <vector>

namespace ktr {

class ProfileTable;
class ReportTable;
struct ReportHeader;

// What one cell of the workbook's active sheet receives: nothing, a number or a text. A text is
// stored as it is, whatever it looks like: "=SUM(A1)" or "0505000121" never turn into a formula
// or a number.
struct CellValue {
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0;
    QString text;

    // A text of the tables as the operator would type it into the sheet: a plain decimal number
    // (" 3", "-12.5", "1.5E-3") becomes that number; an empty text leaves the cell empty; anything
    // else stays a text. A number that its cell could not show as written (a leading zero as in
    // "0505000121", more digits than a double holds) stays a text too, so no digit is lost.
    static CellValue typed(const QString& text);
    // A text that stays a text whatever it looks like (an empty one leaves the cell empty).
    static CellValue plain(const QString& text);

    friend bool operator==(const CellValue&, const CellValue&) = default;
};

// A rectangle of cells written in one go: `columns` cells to a row, row after row, from (row,
// column) on; both count from 1 (column 1 is A).
struct CellBlock {
    qint64 row = 0; // wide, so that a start position near the integer limit cannot overflow
    qint64 column = 0;
    int columns = 0;
    std::vector<CellValue> cells;
    // The block takes the place of the block an earlier export wrote at the same cell: where that
    // one was longer, its rows below this block are emptied, so no row of an earlier run is left
    // under a new header. The workbook remembers how many rows each such block had.
    bool replacesEarlier = false;

    qint64 rows() const { return columns > 0 ? qint64(cells.size()) / columns : 0; }

    friend bool operator==(const CellBlock&, const CellBlock&) = default;
};
using CellBlocks = std::vector<CellBlock>;

// The cells that the two exports write, block by block in the order they write them.
namespace ExportCells {

// The number of cells in all blocks.
qint64 cellCount(const CellBlocks& blocks);

// The name of a cell as the spreadsheet shows it: (7, 1) is "A7", (1, 28) is "AB1".
QString cellName(qint64 row, qint64 column);

// The sequence export: "Test"/"Test1" in O15/P15, the five labels in C21 to C25, and the profile
// from row 27 on, its columns 0 to 7 in C to J.
CellBlocks sequence(const ProfileTable& profile);

// The test report export at row `startRow`, column `startColumn`: the labels and the header
// values (texts, as entered), then from row startRow + 6 on the report table with its titles.
CellBlocks testReport(qint32 startRow, qint32 startColumn, const ReportHeader& header,
                      const QString& startDate, const ReportTable& report);

} // namespace ExportCells

} // namespace ktr
