#include "panel/ReadingField.h"

#include "tool/TextAccessible.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace ktr {

namespace {
constexpr int kFrame = 1;  // the flat frame's width
constexpr int kMargin = 3; // between frame and text
const QColor kGround(0x40, 0x40, 0x40);
const QColor kFrameColour(0x20, 0x20, 0x20);
} // namespace

ReadingField::ReadingField(QWidget* parent)
    : QWidget(parent), enabledColour_(Qt::white), disabledColour_(Qt::gray), glyphs_(font()) {
    // Every pixel is painted here: nothing beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    TextAccessible::install();
}

void ReadingField::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    TextAccessible::textChanged(this);
    if (!pace_) {
        update();
        return;
    }
    waiting_ = true;
    pace_->changed();
}

void ReadingField::showWaiting() {
    if (!waiting_)
        return;
    waiting_ = false;
    update();
}

void ReadingField::setColours(const QColor& enabled, const QColor& disabled) {
    enabledColour_ = enabled;
    disabledColour_ = disabled;
    update();
}

void ReadingField::fitText(const QString& sample) {
    const int text = QFontMetrics(font()).horizontalAdvance(sample);
    setFixedWidth(text + 2 * (kFrame + kMargin) + 2);
}

QSize ReadingField::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("8888.888")) + 2 * (kFrame + kMargin) + 2,
            metrics.height() + 2 * (kFrame + kMargin)};
}

QSize ReadingField::minimumSizeHint() const { return sizeHint(); }

bool ReadingField::composeField() {
    const QRect inner = rect().adjusted(kFrame, kFrame, -kFrame, -kFrame);
    const QRect textArea = inner.adjusted(kMargin, 0, -kMargin, 0);
    const QColor& colour = isEnabled() ? enabledColour_ : disabledColour_;
    const bool fresh = field_.size() != size() || fieldColour_ != colour || !tiles_;
    if (fresh)
        tiles_ = GlyphTiles::shared(font(), colour, kGround);
    const int top = textArea.top() + (textArea.height() - tiles_->lineHeight()) / 2;
    const QRgb ground = kGround.rgb();
    if (fresh) {
        // Frame and ground once; later paints write only the text's line.
        field_ = QImage(size(), QImage::Format_RGB32);
        fieldColour_ = colour;
        field_.fill(kFrameColour);
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(field_.scanLine(y));
            std::fill(row + inner.left(), row + inner.right() + 1, ground);
        }
    }
    return tiles_->compose(field_, textArea.left(), top, textArea.right() + 1, text_);
}

void ReadingField::paintEvent(QPaintEvent*) {
    waiting_ = false; // whatever came is painted now
    QPainter painter(this);
    // The quick way: the whole field put together from tiles and copied in one piece.
    if (painter.device()->devicePixelRatio() == 1 && !size().isEmpty() && composeField()) {
        painter.drawImage(0, 0, field_);
        return;
    }
    const QRect all = rect();
    painter.fillRect(all, kFrameColour);
    const QRect inner = all.adjusted(kFrame, kFrame, -kFrame, -kFrame);
    painter.fillRect(inner, kGround);
    if (text_.isEmpty())
        return;
    painter.setPen(isEnabled() ? enabledColour_ : disabledColour_);
    // Left-aligned and centred in height; the start of a value that does not fit stays visible.
    const QFontMetrics metrics(font());
    const QRect textArea = inner.adjusted(kMargin, 0, -kMargin, 0);
    painter.setClipRect(textArea);
    const int baseline = textArea.top() + (textArea.height() - metrics.height()) / 2 +
                         metrics.ascent();
    glyphs_.draw(painter, QPointF(textArea.left(), baseline), text_);
}

void ReadingField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
    if (event->type() == QEvent::FontChange) {
        glyphs_.setFont(font());
        tiles_.reset(); // fetched again for the new font at the next paint
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace ktr
