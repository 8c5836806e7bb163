/*
 * Pads a text to a fixed width, with blanks on either side or with leading zeros. A text already
 * that wide is returned as it is.
 */
#include "testrun/PadText.h"

namespace ktr {

QString padText(const QString& text, int width, bool alignRight) {
    if (text.size() >= width)
        return text;
    return alignRight ? text.rightJustified(width, QLatin1Char(' '))
                      : text.leftJustified(width, QLatin1Char(' '));
}

QString padZeros(const QString& text, int width) {
    if (text.size() >= width)
        return text;
    return text.rightJustified(width, QLatin1Char('0'));
}

} // namespace ktr
