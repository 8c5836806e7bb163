#include "panel/ReadingField.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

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
}

void ReadingField::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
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

void ReadingField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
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
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace ktr
