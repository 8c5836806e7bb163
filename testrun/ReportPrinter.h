#pragma once

#include "testrun/ReportPrintLayout.h"

#include <QFont>
#include <QPagedPaintDevice>
#include <vector>

namespace ktr {

// Prints text lines on a paged device (a printer, or a PDF file chosen in the print dialog) from
// top to bottom in the fixed-pitch report font, starting a new page when a page is full, inside
// page margins of at least kMinMarginMm on every side. A line wider than the page is wrapped,
// never cut: at a blank where it has one (so a number is never split), and it goes on in the
// next line, indented by five blanks so it does not look like a row of its own.
class ReportPrinter {
public:
    static constexpr int kContinuationIndent = 5;
    static constexpr qreal kMinMarginMm = 15.0;

    // The report font: "DejaVu Sans Mono", asked for by name, fixed pitch.
    static QFont font(int pointSize, bool bold);

    // Throws KtrError when the device cannot be painted on or a page cannot be started.
    static void print(QPagedPaintDevice& device, const std::vector<ReportPrintLayout::Line>& lines,
                      bool bold);

    // `text` split into pieces of at most `columns` characters, at a blank where one fits (the
    // blanks at a break dropped), the pieces after the first indented (a page narrower than
    // twice the indent gets no indent).
    static QStringList wrap(const QString& text, int columns);
};

} // namespace ktr
