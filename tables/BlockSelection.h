#pragma once

#include "tables/StepTable.h"

#include <Qt>

namespace ktr {

// The rows of a step table that the operator has marked with the mouse, and the row that a
// right press picked as the target of Copy and Move. The grid feeds its mouse events in with the
// cell under the pointer as its own hit test gives it (row 0 for the title row, -1 outside all
// cells); every row taken from the mouse is limited to the shown rows.
//
// The sequence window keeps one record for the whole run, so a block survives closing and
// reopening the window; the test window starts a fresh one each time it is created.
class BlockSelection {
public:
    // A block of `count` rows from `first`; count 0 when the record names no block.
    struct Block {
        int first = 1;
        int count = 0;
    };

    // What a drag step in the "Nr." column asks of the grid: scroll by `scroll` rows (-1, 0, 1),
    // highlight the data columns of the rows from blockStartRow to `row`, make `row` current.
    struct Drag {
        int row = 1;
        int scroll = 0;
    };

    int blockStartRow = 1;    // row of the last left press
    int blockStartColumn = 1; // column of the last left press
    int blockEndRow = 1;      // row of the last release that did not end a right press
    int targetRow = 1;        // row of the last right press
    bool rightPressed = false;

    // Back to the start values: all positions 1, no right press.
    void reset() { *this = BlockSelection{}; }

    // A mouse press on cell (row, column). `button` is the button that went down, `held` all
    // buttons now down. Returns true when it was a plain left press (left alone, no modifier).
    // A press without the right button held clears a right-press mark whose release was lost.
    bool press(Qt::MouseButton button, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers,
               int row, int column, int lastShownRow);
    // A mouse release over `row`.
    void release(int row, int lastShownRow);
    // The pop-up menu took the release of the right press that opened it.
    void endRightPress() { rightPressed = false; }

    // A mouse move over `row` with `held` buttons down: a drag down the "Nr." column when the
    // left button alone is held and the press was in column 0, else nothing. `topRow` is the
    // first visible row and `visibleRows` how many rows the grid shows whole; the table scrolls
    // by one row when the pointer passes its last whole row or goes above its top.
    bool drag(Qt::MouseButtons held, int row, int topRow, int visibleRows, int lastShownRow,
              Drag& out) const;

    // Whether a wheel step first puts the current cell into column 1: the sequence table at
    // every step, the test table only after a press in the "Nr." column.
    bool wheelToFirstColumn(StepTableLayout::Kind kind) const;

    // The marked rows. In the test table a block whose end lies above its start covers the rows
    // between the two; the sequence table acts only on a block that does not run upwards.
    Block block(StepTableLayout::Kind kind) const;

    // A row from the mouse, limited to 1 .. lastShownRow.
    static int limitRow(int row, int lastShownRow);
};

} // namespace ktr
