#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <array>

class QPainter;

namespace ktr {

// Draws short lines of single-byte text quickly: each character's glyph and advance are looked
// up once in a table of the font's 256 first characters, and a line is drawn as one run of those
// glyphs, without the text shaping a general text drawing does for every call. Device texts are
// single-byte, so this covers the readings and the log; a character the font lacks (or one above
// 255) makes that line go the general way.
class GlyphText {
public:
    explicit GlyphText(const QFont& font = QFont());

    void setFont(const QFont& font);
    // Draws `text` with its baseline starting at `origin`, in the painter's pen.
    void draw(QPainter& painter, const QPointF& origin, const QString& text);
    // The width `text` takes.
    qreal advance(const QString& text);

private:
    struct Glyph {
        quint32 index = 0;
        qreal advance = 0;
        bool known = false;
    };
    // Fills `run_` for `text`; false when a character is not in the table.
    bool layout(const QString& text);
    const Glyph& glyph(uchar c);
    // Loads the font's glyphs on first use: a widget that never draws this way pays nothing.
    void load();

    QFont font_;
    QRawFont raw_;
    std::array<Glyph, 256> table_{};
    QList<quint32> indexes_;
    QList<QPointF> positions_;
    QGlyphRun run_;
    bool loaded_ = false;
};

} // namespace ktr
