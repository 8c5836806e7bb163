#include "tool/WindowPlace.h"

#include <algorithm>

namespace ktr::WindowPlace {

QRect beside(const QRect& anchor, QSize size, const QRect& screen) {
    // The screen's area for client areas: each window's frame must fit inside it as well.
    const QRect room = screen.adjusted(kBorder, kTitleBar, -kBorder, -kBorder);
    size = size.boundedTo(room.size());
    // The anchor with its frame, and the gap of one frame between the two windows.
    const QRect frame = anchor.adjusted(-kBorder, -kTitleBar, kBorder, kBorder);
    const auto clampTop = [&](int top) {
        return std::clamp(top, room.top(), room.bottom() + 1 - size.height());
    };
    const auto clampLeft = [&](int left) {
        return std::clamp(left, room.left(), room.right() + 1 - size.width());
    };
    const int right = frame.right() + 1 + kBorder;
    if (right + size.width() - 1 <= room.right())
        return {QPoint(right, clampTop(anchor.top())), size};
    const int left = frame.left() - kBorder - size.width();
    if (left >= room.left())
        return {QPoint(left, clampTop(anchor.top())), size};
    const int below = frame.bottom() + 1 + kTitleBar;
    if (below + size.height() - 1 <= room.bottom())
        return {QPoint(clampLeft(anchor.left()), below), size};
    const int above = frame.top() - kBorder - size.height();
    if (above >= room.top())
        return {QPoint(clampLeft(anchor.left()), above), size};
    // No room beside it: against the screen's edge on the side with more room, so it covers
    // as little of the main window as it can.
    const int rightRoom = room.right() - frame.right();
    const int leftRoom = frame.left() - room.left();
    const int edge = rightRoom >= leftRoom ? room.right() + 1 - size.width() : room.left();
    return {QPoint(clampLeft(edge), clampTop(anchor.top())), size};
}

} // namespace ktr::WindowPlace
