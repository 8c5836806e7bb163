#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <array>
#include <memory>

namespace ktr {

// Draws short single-byte texts in one colour on a flat ground by copying tiles: each
// character is drawn once, anti-aliased onto the ground, into a tile of its own, and a text is
// put together from those tiles with plain pixel copies. A reading that changes at every poll
// then costs no glyph blending at all. Characters whose ink leaves their own cell (they would
// overlap a neighbour), characters above 255 and those the font lacks have no tile: a text with
// one of them is left to the caller's general drawing.
class GlyphTiles {
public:
    explicit GlyphTiles(const QFont& font = QFont());

    // The tiles of this font and these colours, shared by everyone who asks for the same while
    // anyone holds them: thirty reading fields draw each character once, not thirty times.
    static std::shared_ptr<GlyphTiles> shared(const QFont& font, const QColor& text,
                                              const QColor& ground);

    void setFont(const QFont& font);
    void setColours(const QColor& text, const QColor& ground);

    // Puts `text` into `image` (RGB32) with the top of its line at `top` and its first cell at
    // `left`, cut off at `right` (exclusive), and the ground from its end to `right`: the whole
    // span of the line is written. False, with `image` untouched, when a character has no tile.
    bool compose(QImage& image, int left, int top, int right, const QString& text);
    // The height of a line of tiles (the font's height).
    int lineHeight() const { return height_; }

private:
    struct Tile {
        QImage image; // RGB32, lineHeight() high, at least its cell's width (ground beyond)
        qreal advance = 0; // to the next character, as the font spaces them
        bool known = false;
        bool usable = false;
    };
    const Tile& tile(uchar c);
    void clear();

    QFont font_;
    QColor text_ = Qt::black;
    QColor ground_ = Qt::white;
    int height_ = 0;
    int ascent_ = 0;
    std::array<Tile, 256> tiles_{};
};

} // namespace ktr
