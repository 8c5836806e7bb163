/*
 * Draws layout lines on a paged device. print() raises each page margin to the minimum. For every
 * line it picks the report font in that line's size and works out how many characters fit across
 * the paint area. wrap() then breaks the line using the same nextPiece() rule as the layout. Each
 * piece is drawn in turn, and a new page starts when the current one is full. Every device failure
 * is thrown as KtrError.
 */
#include "testrun/ReportPrinter.h"

#include "link/KtrError.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace ktr {

QFont ReportPrinter::font(int pointSize, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

QStringList ReportPrinter::wrap(const QString& text, int columns) {
    columns = std::max(columns, 1);
    if (text.size() <= columns)
        return {text};
    // The indent is used only when the page is at least ten columns wide; at eight columns,
    // continuation pieces start at the left edge.
    const int indent = columns >= 2 * kContinuationIndent ? kContinuationIndent : 0;
    const QString blanks(indent, QLatin1Char(' '));
    QStringList pieces;
    for (qsizetype pos = 0; pos < text.size();) {
        const int width = pieces.isEmpty() ? columns : columns - indent;
        qsizetype end = 0, next = 0;
        ReportPrintLayout::nextPiece(text, pos, width, end, next);
        pieces.append((pieces.isEmpty() ? QString() : blanks) + text.mid(pos, end - pos));
        pos = next;
    }
    return pieces;
}

void ReportPrinter::print(QPagedPaintDevice& device,
                          const std::vector<ReportPrintLayout::Line>& lines, bool bold) {
    // At least the minimum margin on every side; a wider margin of the printer stays.
    const QMarginsF margins = device.pageLayout().margins(QPageLayout::Millimeter);
    const QMarginsF wanted(std::max(margins.left(), kMinMarginMm), std::max(margins.top(), kMinMarginMm),
                           std::max(margins.right(), kMinMarginMm),
                           std::max(margins.bottom(), kMinMarginMm));
    // Margins are set only when one of them is below the minimum, so a device whose margins are
    // already wide enough is left unchanged.
    if (wanted != margins && !device.setPageMargins(wanted, QPageLayout::Millimeter))
        throw KtrError(QStringLiteral("Cannot print: the page margins could not be set"));
    QPainter painter;
    if (!painter.begin(&device))
        throw KtrError(QStringLiteral("Cannot print: the printer could not be started"));
    const QSizeF area =
        device.pageLayout().paintRectPixels(device.logicalDpiX()).size().toSizeF();

    qreal y = 0;
    for (const ReportPrintLayout::Line& line : lines) {
        const QFont f = font(line.large ? ReportPrintLayout::kLargePointSize
                                        : ReportPrintLayout::kNormalPointSize,
                             bold);
        painter.setFont(f);
        const QFontMetricsF metrics(f, &device);
        const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
        // Fixed pitch lets one character's advance stand for all of them: a 4000-pixel area with a
        // 40-pixel "M" gives 100 columns.
        const int columns = advance > 0 ? int(std::floor(area.width() / advance)) : 1;
        for (const QString& piece : wrap(line.text, columns)) {
            // A new page starts only when the next line would not fit and something is already on
            // the page, so a line taller than a page is still drawn at the top of one.
            if (y > 0 && y + metrics.lineSpacing() > area.height()) {
                if (!device.newPage())
                    throw KtrError(QStringLiteral("Cannot print: a new page could not be started"));
                y = 0;
            }
            // drawText takes the baseline, so adding the ascent places the text below the line's
            // top at y.
            painter.drawText(QPointF(0, y + metrics.ascent()), piece);
            y += metrics.lineSpacing();
        }
    }
    if (!painter.end())
        throw KtrError(QStringLiteral("Cannot print: the print job could not be finished"));
}

} // namespace ktr
