#pragma once

#include "tables/BlockSelection.h"
#include "tables/StepTable.h"

namespace ktr {

// The three block operations of a step table's pop-up menu: Delete, Copy and Move of the rows
// that a BlockSelection marks. They change the table only; the grid then shows the table again
// and puts its current cell where the result says. The selection record is left as it is.
class BlockEditing {
public:
    struct Result {
        int currentRow = 1;
        int currentColumn = 1; // -1: the current column stays
    };

    // Removes the block's rows; the shown rows below move up and default rows fill the end. The
    // first row of the block becomes current; the rows are numbered again.
    static Result deleteBlock(StepTable& table, const BlockSelection& selection);

    // Copies the data columns of the block, row by row in ascending order, to the rows from the
    // target row on. A target inside the block copies rows that were already overwritten again;
    // a target range running past the last shown row ends there, so that row takes each of the
    // remaining rows in turn. The numbering is not touched.
    static Result copyBlock(StepTable& table, const BlockSelection& selection);

    // Moves the block, in its own order, directly above the target row (whether up or down);
    // then numbers the rows again.
    static Result moveBlock(StepTable& table, const BlockSelection& selection);
};

} // namespace ktr
