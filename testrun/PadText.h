#pragma once

#include <QString>

namespace ktr {

// Fills `text` with blanks up to `width` characters, in front of it when alignRight is set, else
// after it. A text of `width` characters or more comes back whole, never cut.
QString padText(const QString& text, int width, bool alignRight);

// As padText with alignRight, but the fill character is "0".
QString padZeros(const QString& text, int width);

} // namespace ktr
