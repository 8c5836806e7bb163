#include "link/NumberText.h"

#include "link/KtrError.h"

#include <charconv>

namespace ktr {

qint32 toInt32(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* const end = begin + bytes.size();
    bool plus = false;
    if (begin != end && *begin == '+') {
        plus = true; // from_chars takes "-" but not "+"
        ++begin;
    }
    qint32 value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Non-Latin-1 characters became '?', which stops the parse as well.
    if (begin == end || error != std::errc() || stop != end || (plus && *begin == '-'))
        throw KtrError(QStringLiteral("'") + text +
                       QStringLiteral("' is not a valid integer value"));
    return value;
}

} // namespace ktr
