/*
 * Trims leading and trailing codes 0 to 32 from byte text and from UTF-16 text through one
 * template. The char is read as unsigned, so bytes 128 to 255 count as above 32 and are kept.
 */
#include "link/DeviceText.h"

namespace ktr {

namespace {
template <typename Text, typename Unit> Text trimmed(const Text& text, Unit code) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && code(text.at(begin)) <= 32)
        ++begin;
    while (end > begin && code(text.at(end - 1)) <= 32)
        --end;
    return text.mid(begin, end - begin);
}
} // namespace

QByteArray trimControl(const QByteArray& text) {
    return trimmed(text, [](char c) { return static_cast<unsigned char>(c); });
}

QString trimControl(const QString& text) {
    return trimmed(text, [](QChar c) { return c.unicode(); });
}

} // namespace ktr
