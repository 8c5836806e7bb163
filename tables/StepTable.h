#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace ktr {

// What tells the two step tables apart: how many step rows are shown, the column titles of row 0
// and the texts a fresh step row holds in its data columns (column 1 onwards).
struct StepTableLayout {
    // Where the two tables' block editing differs (see BlockSelection and BlockEditing).
    enum class Kind { Sequence, Test };

    int shownRows = 0;      // 50 for the sequence table, 200 for the test table
    QStringList titles;     // row 0, "Nr." first
    QStringList defaultRow; // columns 1 .. titles.size() - 1
    Kind kind = Kind::Sequence;

    static StepTableLayout sequence();
    static StepTableLayout test();
};

// A step table: a grid of texts with the titles in row 0, the row number in column 0 ("Nr.",
// right-aligned in two characters) and one spare row after the last shown row, which is filled
// and renumbered like the steps but never shown.
class StepTable {
public:
    explicit StepTable(StepTableLayout layout);

    const StepTableLayout& layout() const { return layout_; }
    int rowCount() const { return int(cells_.size()); } // title row + shown rows + spare row
    int columnCount() const { return int(layout_.titles.size()); }
    int lastShownRow() const { return layout_.shownRows; }
    int spareRow() const { return layout_.shownRows + 1; }

    // Out-of-range cells read as an empty text and ignore writes.
    const QString& cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);

    // Every step row (spare row included) back to its number and the default row.
    void reset();
    // Row `row` back to its number and the default row.
    void resetRow(int row);
    // Column 0 of every row from 1 on set to its number again.
    void renumber();

    // Row operations of block editing; each acts only on shown rows (1 .. lastShownRow()) and
    // ignores rows outside them.
    // Removes `row`: the shown rows below it move up by one, the last shown row becomes a
    // default row. The spare row is not touched. Numbers are left as they moved.
    void removeRow(int row);
    // Copies the data columns (not "Nr.") of row `from` over row `to`.
    void copyRowData(int from, int to);
    // Takes the whole row `from` ("Nr." included) out and puts it back at position `to`; the
    // rows between shift by one to close the gap.
    void moveRow(int from, int to);
    bool isShownRow(int row) const { return row >= 1 && row <= lastShownRow(); }

    // The "Nr." text of a row: " 1" … " 9", "10" … "201".
    static QString nrText(int row);

private:
    StepTableLayout layout_;
    std::vector<QStringList> cells_;
};

} // namespace ktr
