#pragma once

#include <QRect>

namespace ktr {

// Where a second window (the Tool window, the Trend window) opens: beside the main window, so it
// does not cover the readings. All rectangles are client areas (what setGeometry takes); the
// window frames around them are allowed for with the margins below.
namespace WindowPlace {

// Room left for a window manager's frame: the title bar above, the border on the other sides.
inline constexpr int kTitleBar = 32;
inline constexpr int kBorder = 8;

// The client area of a window of `size` beside `anchor` within `screen` (the screen's available
// area): to the right of it where that has room, else to the left, else below, else above; with
// room nowhere, against the screen's edge on the side with more room, covering as little of the
// anchor as it can (cut to the screen's size).
QRect beside(const QRect& anchor, QSize size, const QRect& screen);

} // namespace WindowPlace

} // namespace ktr
