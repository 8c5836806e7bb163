#pragma once

#include "tool/GlyphText.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace ktr {

// A field that shows one reading: the text on a dark ground inside a flat frame. It paints
// itself (no style, no text shaping: the glyphs come from a table) and only when its text,
// colours or state change, so a reading that changes at every poll costs one small fill and one
// run of glyphs.
class ReadingField : public QWidget {
    Q_OBJECT
public:
    explicit ReadingField(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The text's colour while enabled and while greyed out.
    void setColours(const QColor& enabled, const QColor& disabled);
    // The width that fits `sample` in the field's font, frame and margins included.
    void fitText(const QString& sample);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    QColor enabledColour_;
    QColor disabledColour_;
    GlyphText glyphs_;
};

} // namespace ktr
