#pragma once

#include <QLayout>
#include <QSize>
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

} // namespace ktr
