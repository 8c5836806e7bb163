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
    const int indent = columns >= 2 * kContinuationIndent ? kContinuationIndent : 0;
    const QString blanks(indent, QLatin1Char(' '));
    QStringList pieces{text.left(columns)};
    for (qsizetype pos = columns; pos < text.size(); pos += columns - indent)
        pieces.append(blanks + text.mid(pos, columns - indent));
    return pieces;
}

void ReportPrinter::print(QPagedPaintDevice& device,
                          const std::vector<ReportPrintLayout::Line>& lines, bool bold) {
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
        const int columns = advance > 0 ? int(std::floor(area.width() / advance)) : 1;
        for (const QString& piece : wrap(line.text, columns)) {
            if (y > 0 && y + metrics.lineSpacing() > area.height()) {
                if (!device.newPage())
                    throw KtrError(QStringLiteral("Cannot print: a new page could not be started"));
                y = 0;
            }
            painter.drawText(QPointF(0, y + metrics.ascent()), piece);
            y += metrics.lineSpacing();
        }
    }
    if (!painter.end())
        throw KtrError(QStringLiteral("Cannot print: the print job could not be finished"));
}

} // namespace ktr
