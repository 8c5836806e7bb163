#include "tool/GlyphTiles.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace ktr {

namespace {
constexpr int kNarrow = 16; // pixels: the width of the tiles of most characters
} // namespace

GlyphTiles::GlyphTiles(const QFont& font) { setFont(font); }

std::shared_ptr<GlyphTiles> GlyphTiles::shared(const QFont& font, const QColor& text,
                                               const QColor& ground) {
    // Widgets live on the GUI thread only, and so does this table.
    static std::map<std::tuple<QString, QRgb, QRgb>, std::weak_ptr<GlyphTiles>> table;
    const auto key = std::make_tuple(font.key(), text.rgba(), ground.rgba());
    if (auto tiles = table[key].lock())
        return tiles;
    auto tiles = std::make_shared<GlyphTiles>(font);
    tiles->setColours(text, ground);
    table[key] = tiles;
    return tiles;
}

void GlyphTiles::setFont(const QFont& font) {
    font_ = font;
    const QFontMetrics metrics(font_);
    ascent_ = metrics.ascent();
    height_ = metrics.height();
    clear();
}

void GlyphTiles::setColours(const QColor& text, const QColor& ground) {
    if (text == text_ && ground == ground_)
        return;
    text_ = text;
    ground_ = ground;
    clear();
}

void GlyphTiles::clear() { tiles_.fill(Tile{}); }

const GlyphTiles::Tile& GlyphTiles::tile(uchar c) {
    Tile& t = tiles_[c];
    if (t.known)
        return t;
    t.known = true;
    const QChar ch(c);
    const QFontMetricsF metrics(font_);
    if (!ch.isPrint() || !metrics.inFontUcs4(c))
        return t;
    const qreal advance = metrics.horizontalAdvance(ch);
    // The cell: the narrowest distance to the next character once positions are rounded to
    // whole pixels, so that neighbouring cells never overlap.
    const int step = int(std::floor(advance));
    if (step <= 0 || height_ <= 0)
        return t;
    // Drawn with room on every side, to see whether any ink leaves the cell.
    const int margin = height_;
    QImage scratch(step + 2 * margin, height_ + 2 * margin, QImage::Format_RGB32);
    const QRgb ground = ground_.rgb();
    scratch.fill(ground);
    {
        QPainter painter(&scratch);
        painter.setFont(font_);
        painter.setPen(text_);
        painter.drawText(QPointF(margin, margin + ascent_), QString(ch));
    }
    for (int y = 0; y < scratch.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        const bool inRows = y >= margin && y < margin + height_;
        for (int x = 0; x < scratch.width(); ++x) {
            const bool inCell = inRows && x >= margin && x < margin + step;
            if (!inCell && row[x] != ground)
                return t; // ink outside the cell: no tile
        }
    }
    // The tile reaches the next cell whichever way the position rounds, so cells leave no gaps;
    // narrow ones are widened to kNarrow columns, so that most tiles are one fixed-size copy per
    // row. The columns past `step` hold only ground; the next cell's tile is put over them.
    const int cell = std::max(step, int(std::ceil(advance)));
    t.image = scratch.copy(margin, margin, std::max(cell, kNarrow), height_);
    t.advance = advance;
    t.usable = true;
    return t;
}

bool GlyphTiles::compose(QImage& image, int left, int top, int right, const QString& text) {
    if (image.format() != QImage::Format_RGB32 || top < 0 || top + height_ > image.height())
        return false;
    for (QChar ch : text) {
        if (ch.unicode() > 0xff || !tile(static_cast<uchar>(ch.unicode())).usable)
            return false;
    }
    left = std::max(left, 0);
    right = std::min(right, image.width());
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    qreal pen = left;
    int end = left; // the first column after the tiles
    for (QChar ch : text) {
        const int x = int(std::lround(pen));
        if (x >= right)
            break;
        const Tile& t = tiles_[static_cast<uchar>(ch.unicode())];
        const int width = std::min(t.image.width(), right - x);
        const uchar* from = t.image.constBits();
        const qsizetype fromStride = t.image.bytesPerLine();
        uchar* to = bits + top * stride + qsizetype(x) * 4;
        if (width == kNarrow) {
            // A copy of fixed size per row, which the compiler turns into a few moves.
            for (int y = 0; y < height_; ++y, from += fromStride, to += stride)
                std::memcpy(to, from, kNarrow * 4);
        } else {
            for (int y = 0; y < height_; ++y, from += fromStride, to += stride)
                std::memcpy(to, from, size_t(width) * 4);
        }
        end = x + width;
        pen += t.advance;
    }
    // Ground from the text's end to the right edge, over whatever a longer text left there.
    const QRgb ground = ground_.rgb();
    for (int y = 0; y < height_ && end < right; ++y) {
        auto* row = reinterpret_cast<QRgb*>(bits + (top + y) * stride);
        std::fill(row + end, row + right, ground);
    }
    return true;
}

} // namespace ktr
