// Turns a manual written in Markdown into a PDF: A4 pages, page numbers in the footer.
// Usage: mkmanual <input.md> <output.pdf> <title>
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <cstdio>

namespace {

// Dots per inch of the PDF device; the point-to-pixel scale below is this over 72, so 300 / 72 ≈
// 4.17 pixels per point.
constexpr int kResolution = 300;
// The same margin on all four sides, in millimetres as the page layout below takes it; the
// painter's viewport is the A4 page less these.
constexpr qreal kMarginMm = 20;
constexpr qreal kBodyPointSize = 10.5;

// Reports the reason and path on standard error and returns exit code 1, so callers can `return
// fail(...)`; wrong usage returns 2 instead.
int fail(const char* what, const QString& path) {
    std::fprintf(stderr, "mkmanual: %s: %s\n", what, qPrintable(path));
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    // Fonts need a GUI application; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication must exist before fonts, the text document and the PDF writer are used, and
    // the platform variable above must be set before it is constructed.
    QGuiApplication app(argc, argv);
    // Index 0 is the program, so exactly three arguments are required.
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: mkmanual <input.md> <output.pdf> <title>\n");
        return 2;
    }
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly))
        return fail("cannot read", args[1]);
    // The input is decoded as UTF-8 whatever the locale.
    const QString markdown = QString::fromUtf8(in.readAll());

    // The PDF goes to a buffer first, so a half-written manual never replaces a whole one.
    QByteArray pdf;
    {
        // Buffer, writer and painter live in this scope, so they are all gone before the bytes in
        // `pdf` are saved below.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(kResolution);
        writer.setTitle(args[3]);
        writer.setCreator(QStringLiteral("KTR Control"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                         QPageLayout::Millimeter));

        QTextDocument doc;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(kBodyPointSize);
        doc.setDefaultFont(font);
        doc.setDefaultStyleSheet(QStringLiteral(
            "code { font-family: 'DejaVu Sans Mono'; } pre { font-family: 'DejaVu Sans Mono'; }"
            "table { border-collapse: collapse; } th, td { padding: 2px; }"));
        doc.setMarkdown(markdown);
        // Tables get thin borders to be readable on paper.
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            // Every block inside a table finds that table, so a table is visited once per cell
            // block; the border check turns the later visits into no-ops after the first has set
            // 0.5.
            if (QTextTable* table = QTextCursor(block).currentTable()) {
                QTextTableFormat format = table->format();
                if (format.border() < 0.5) {
                    format.setBorder(0.5);
                    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                    format.setCellPadding(3);
                    format.setCellSpacing(0);
                    table->setFormat(format);
                }
            }
        }

        QPainter painter(&writer);
        if (!painter.isActive())
            return fail("cannot write", args[2]);
        const QRect page = painter.viewport();
        const qreal scale = writer.resolution() / 72.0; // document points to device pixels
        // Height of the footer band in device pixels: 2.5 × 10.5 pt = 26.25 pt, × 4.17 ≈ 109
        // pixels at 300 dpi.
        const qreal footerHeight = 2.5 * kBodyPointSize * scale;
        // The body page in points: the viewport less the footer band, divided by the scale. A4
        // less 20 mm margins is about 482 × 729 pt, minus 26.25 pt of footer gives about 702 pt of
        // height.
        const QSizeF bodySize(page.width() / scale, (page.height() - footerHeight) / scale);
        // The layout paginates to this height, so pageCount and the per-page offsets below use the
        // same page boundaries.
        doc.setPageSize(bodySize);
        const int pages = doc.pageCount();
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                writer.newPage();
            painter.save();
            painter.scale(scale, scale);
            // Applied after the scale, so the offset is in document points: page i shows document
            // y from i × h to (i + 1) × h.
            painter.translate(0, -i * bodySize.height());
            const QRectF clip(0, i * bodySize.height(), bodySize.width(), bodySize.height());
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = clip;
            // The context clip limits what the layout draws; the painter clip also cuts off lines
            // that straddle the page edge.
            painter.setClipRect(clip);
            doc.documentLayout()->draw(&painter, context);
            // Restoring drops the scale and offset, so the footer rectangle is in the viewport's
            // device pixels.
            painter.restore();
            // The footer in device pixels: the writer maps point sizes to its resolution.
            QFont footer = font;
            // 0.8 × 10.5 = 8.4 pt.
            footer.setPointSizeF(kBodyPointSize * 0.8);
            painter.setFont(footer);
            painter.drawText(QRectF(0, page.height() - footerHeight, page.width(), footerHeight),
                             Qt::AlignHCenter | Qt::AlignBottom,
                             QStringLiteral("%1 - %2 / %3").arg(args[3]).arg(i + 1).arg(pages));
        }
        // The painter is ended explicitly before the writer and buffer are destroyed at the end of
        // the scope.
        painter.end();
    }

    // QSaveFile writes to a temporary file and replaces the target only on commit; if any step
    // fails, the existing output file is left as it was.
    QSaveFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.flush() ||
        out.error() != QFileDevice::NoError || !out.commit())
        return fail("cannot write", args[2]);
    return 0;
}
