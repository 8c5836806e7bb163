/*
 * Draws and measures single-byte text through glyph indexes cached per byte value. When a
 * character has no glyph, it falls back to the painter's and the font metrics' own text handling.
 * setFont only marks the cache stale; load() rebuilds the raw font, the table and the glyph run on
 * the next lookup, so cached glyphs always belong to the current font.
 */
#include "tool/GlyphText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace ktr {

GlyphText::GlyphText(const QFont& font) { setFont(font); }

void GlyphText::setFont(const QFont& font) {
    font_ = font;
    loaded_ = false;
}

void GlyphText::load() {
    if (loaded_)
        return;
    loaded_ = true;
    raw_ = QRawFont::fromFont(font_);
    table_.fill(Glyph{});
    run_ = QGlyphRun();
    run_.setRawFont(raw_);
}

const GlyphText::Glyph& GlyphText::glyph(uchar c) {
    load();
    Glyph& g = table_[c];
    if (!g.known) {
        g.known = true;
        const QChar ch(c);
        quint32 index = 0;
        int count = 1;
        // An index of 0 means the font has no glyph for the character. Such an entry stays known
        // with index 0, so later lookups skip the font and callers fall back.
        if (raw_.isValid() && raw_.glyphIndexesForChars(&ch, 1, &index, &count) && count == 1 &&
            index != 0) {
            QPointF advance;
            raw_.advancesForGlyphIndexes(&index, &advance, 1);
            g.index = index;
            g.advance = advance.x();
        }
    }
    return g;
}

bool GlyphText::layout(const QString& text) {
    indexes_.resize(text.size());
    positions_.resize(text.size());
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A character above 0xff or one without a glyph aborts the layout, and draw then uses the
        // painter's own text drawing for the whole string.
        if (c > 0xff)
            return false;
        const Glyph& g = glyph(static_cast<uchar>(c));
        if (g.index == 0)
            return false;
        indexes_[i] = g.index;
        positions_[i] = QPointF(x, 0);
        x += g.advance;
    }
    return true;
}

void GlyphText::draw(QPainter& painter, const QPointF& origin, const QString& text) {
    if (text.isEmpty())
        return;
    if (!layout(text)) {
        painter.setFont(font_);
        painter.drawText(origin, text);
        return;
    }
    run_.setGlyphIndexes(indexes_);
    run_.setPositions(positions_);
    painter.drawGlyphRun(origin, run_);
}

qreal GlyphText::advance(const QString& text) {
    qreal x = 0;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c > 0xff || glyph(static_cast<uchar>(c)).index == 0)
            return QFontMetricsF(font_).horizontalAdvance(text);
        // table_[c] is the entry glyph() has just filled for this character.
        x += table_[c].advance;
    }
    return x;
}

} // namespace ktr
