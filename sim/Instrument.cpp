#include "sim/Instrument.h"

namespace ktr::sim {

namespace {
// Bytes a disturbed line typically shows: NUL, XON/XOFF and a blank. All of them are codes a
// receiver trims from a line, so they disturb the framing but not the value.
const QByteArray kNoisePrefix("\x00\x11\x13 ", 4);
// A line of garbage (Latin-1 bytes that form no reply).
const QByteArray kNoiseLine("#\xb0\xff~?\r\n");
} // namespace

QList<QByteArray> Instrument::deliver(QList<QByteArray> replies) {
    if (silent_)
        return {};
    if (!noise_ || replies.isEmpty())
        return replies;
    QList<QByteArray> out;
    for (const QByteArray& reply : replies) {
        out.append(kNoisePrefix + reply);
        if (++noiseCounter_ % 3 == 0)
            out.append(kNoiseLine);
    }
    return out;
}

} // namespace ktr::sim
