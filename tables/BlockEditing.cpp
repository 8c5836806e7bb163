/*
 * Carries out the pop-up menu's Delete, Copy and Move by calling StepTable's single-row operations
 * once per block row, and returns where the grid puts its current cell afterwards. Each gets the
 * block from selection.block with the table's kind, so only the test table acts on a block marked
 * upwards. Delete and Move renumber at the end because removeRow and moveRow carry the "Nr." texts
 * along with the rows; Copy writes data columns only and leaves the numbers alone.
 */
#include "tables/BlockEditing.h"

namespace ktr {

BlockEditing::Result BlockEditing::deleteBlock(StepTable& table, const BlockSelection& selection) {
    const BlockSelection::Block block = selection.block(table.layout().kind);
    // Each removal pulls the rows below up by one, so the next block row is again at block.first:
    // a block 3..5 removes row 3 three times.
    for (int i = 0; i < block.count; ++i)
        table.removeRow(block.first);
    table.renumber();
    return {block.first, -1};
}

BlockEditing::Result BlockEditing::copyBlock(StepTable& table, const BlockSelection& selection) {
    const BlockSelection::Block block = selection.block(table.layout().kind);
    const int last = table.lastShownRow();
    int source = block.first;
    int target = selection.targetRow;
    for (int i = 0; i < block.count; ++i) {
        source = BlockSelection::limitRow(source, last);
        target = BlockSelection::limitRow(target, last);
        table.copyRowData(source, target);
        ++source;
        ++target;
    }
    return {1, 1};
}

BlockEditing::Result BlockEditing::moveBlock(StepTable& table, const BlockSelection& selection) {
    const BlockSelection::Block block = selection.block(table.layout().kind);
    const int last = table.lastShownRow();
    int source = block.first;
    int target = selection.targetRow;
    if (target >= source)
        --target; // the block lands above the target row
    for (int i = 0; i < block.count; ++i) {
        source = BlockSelection::limitRow(source, last);
        target = BlockSelection::limitRow(target, last);
        table.moveRow(source, target);
        // Moving down, the taken row closes up behind, so the next block row slides into source
        // and target stays put; moving up, each row goes in just below the one placed before.
        // Example: block 2..3 with target 6 gives target 5, moveRow(2,5) twice, and the rows end
        // at 4 and 5, above the old row 6.
        if (target < source) {
            ++source;
            ++target;
        }
    }
    if (block.count > 0)
        table.renumber();
    return {1, 1};
}

} // namespace ktr
