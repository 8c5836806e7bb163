/*
 * Keeps the full text and shows each of its lines cut to the content width, cutting again when the
 * text or the size changes. The size it asks for comes from the sample text (or one "M" without
 * one) plus margins, and its minimum is the same.
 */
#include "testrun/window/ElidedLabel.h"

#include <QResizeEvent>

namespace ktr {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
}

void ElidedLabel::setSizeSample(const QString& sample) {
    sample_ = sample;
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    const QSize text = metrics.size(0, sample_.isEmpty() ? QStringLiteral("M") : sample_);
    return text + QSize(m.left() + m.right() + 2 * margin(), m.top() + m.bottom() + 2 * margin());
}

QSize ElidedLabel::minimumSizeHint() const { return sizeHint(); }

void ElidedLabel::setFullText(const QString& text) {
    // The same text again changes neither the tool tip nor the shown lines.
    if (text == fullText_)
        return;
    fullText_ = text;
    setToolTip(text);
    showElided();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showElided();
}

void ElidedLabel::showElided() {
    const QFontMetrics metrics(font());
    const int room = contentsRect().width();
    QStringList lines = fullText_.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, room);
    const QString shown = lines.join(QLatin1Char('\n'));
    // Skips setText when a resize leaves every cut line as it was.
    if (text() != shown)
        setText(shown);
}

} // namespace ktr
