#pragma once

#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QMessageBox>
#include <QSize>
#include <QSpacerItem>
#include <QWidget>

namespace ktr {

// Fixes a dialog at its nominal size, or larger where its texts need more room in the desktop's
// font: the nominal sizes are minimums, a caption is never cut. Call it once the layout is
// complete.
inline void fitToContents(QWidget* dialog, QSize nominal) {
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (QLayout* layout = dialog->layout())
        layout->activate();
    dialog->setFixedSize(nominal.expandedTo(dialog->sizeHint()));
}

// Keeps a message box wide enough for its title: a short message ("Port not open") makes a box
// so narrow that the window manager cuts the title to a few letters. The allowance covers the
// title bar's icon and buttons.
inline void roomForTitle(QMessageBox& box) {
    constexpr int kTitleBarAllowance = 160;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    // Window managers draw titles in the desktop's font, often bold.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) +
                      kTitleBarAllowance;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace ktr
