#pragma once

#include "tool/GlyphText.h"
#include "tool/GlyphTiles.h"
#include "tool/RefreshPace.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

namespace ktr {

// A field that shows one reading: the text on a dark ground inside a flat frame. It paints
// itself (no style, no text shaping: the characters are copied from tiles drawn once) and only
// when its text, colours or state change, so a reading that changes at every poll costs a few
// pixel copies. With a pace set, a new text waits for the pace's next refresh, so the fields that
// change within a moment of each other are painted together.
class ReadingField : public QWidget {
    Q_OBJECT
    // The text shown, for accessibility tools and desktop test tools as for a standard field.
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit ReadingField(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // New texts wait for `pace` (not owned; null: each shows at once). Its refresh calls
    // showWaiting() on each field it paces.
    void setPace(RefreshPace* pace) { pace_ = pace; }
    // Paints the text that came since the last paint, if any.
    void showWaiting();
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
    // Puts the whole field together in field_ from tiles; false when the text needs the general
    // drawing.
    bool composeField();

    QString text_;
    QColor enabledColour_;
    QColor disabledColour_;
    GlyphText glyphs_;
    std::shared_ptr<GlyphTiles> tiles_; // for the colour of field_, fetched when painting
    QImage field_;       // the field as last put together
    QColor fieldColour_; // its text colour
    RefreshPace* pace_ = nullptr;
    bool waiting_ = false;
};

} // namespace ktr
