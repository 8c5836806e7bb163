#include "panel/Logo.h"

#include <QPainter>
#include <QPainterPath>

namespace ktr {

QPixmap logoPixmap() {
    QPixmap pixmap(35, 28);
    pixmap.fill(QColor(0, 0, 128));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A sine period over a flat line: an AC/DC source.
    p.setPen(QPen(QColor(255, 215, 0), 2));
    QPainterPath wave;
    wave.moveTo(3, 14);
    wave.cubicTo(9, 0, 12, 0, 17.5, 14);
    wave.cubicTo(23, 28, 26, 28, 32, 14);
    p.drawPath(wave);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(3, 24, 32, 24);
    return pixmap;
}

} // namespace ktr
