#include "tables/BlockSelection.h"

#include <algorithm>

namespace ktr {

namespace {

bool alone(Qt::MouseButton button, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
    return held == Qt::MouseButtons(button) && modifiers == Qt::NoModifier;
}

} // namespace

int BlockSelection::limitRow(int row, int lastShownRow) {
    return std::clamp(row, 1, std::max(1, lastShownRow));
}

bool BlockSelection::press(Qt::MouseButton button, Qt::MouseButtons held,
                           Qt::KeyboardModifiers modifiers, int row, int column,
                           int lastShownRow) {
    // A press without the right button held means any right press is over, also when its
    // release never came here (the toolkit reports a quick second right click as a double
    // click, and the release after the pop-up menu closes may go elsewhere).
    if (!(held & Qt::RightButton))
        rightPressed = false;
    const bool plainLeft = button == Qt::LeftButton && alone(button, held, modifiers);
    if (plainLeft && !rightPressed) {
        blockStartRow = limitRow(row, lastShownRow);
        blockStartColumn = column;
    }
    if (button == Qt::RightButton && alone(button, held, modifiers)) {
        rightPressed = true;
        targetRow = limitRow(row, lastShownRow);
    }
    return plainLeft;
}

void BlockSelection::release(int row, int lastShownRow) {
    if (!rightPressed)
        blockEndRow = limitRow(row, lastShownRow);
    rightPressed = false;
}

bool BlockSelection::drag(Qt::MouseButtons held, int row, int topRow, int visibleRows,
                          int lastShownRow, Drag& out) const {
    if (held != Qt::MouseButtons(Qt::LeftButton) || blockStartColumn != 0)
        return false;
    out.row = limitRow(row, lastShownRow);
    out.scroll = 0;
    if (out.row > topRow + std::max(1, visibleRows) - 1)
        out.scroll = 1;
    else if (out.row < topRow)
        out.scroll = -1;
    return true;
}

bool BlockSelection::wheelToFirstColumn(StepTableLayout::Kind kind) const {
    return kind == StepTableLayout::Kind::Sequence || blockStartColumn == 0;
}

BlockSelection::Block BlockSelection::block(StepTableLayout::Kind kind) const {
    if (blockEndRow >= blockStartRow)
        return {blockStartRow, blockEndRow - blockStartRow + 1};
    if (kind == StepTableLayout::Kind::Test)
        return {blockEndRow, blockStartRow - blockEndRow + 1};
    return {blockStartRow, 0};
}

} // namespace ktr
