#include "testrun/StepTime.h"

#include "testrun/NumberReader.h"

#include <cmath>

namespace ktr::StepTime {

namespace {

struct Field {
    qsizetype start;
    qsizetype length;
    double ms; // milliseconds per unit
};

// HH.MM.SS.mmm: where each field stands and what one unit of it is worth.
constexpr Field kFields[] = {{0, 2, 3'600'000.0}, {3, 2, 60'000.0}, {6, 2, 1'000.0}, {9, 3, 1.0}};

} // namespace

int dwellTicks(QStringView stepTime, int intervalMs) {
    if (intervalMs <= 0)
        return 0;
    double ticks = 0;
    for (const Field& f : kFields) {
        if (f.start >= stepTime.size())
            break;
        const int value = NumberReader::readInteger(stepTime.mid(f.start, f.length));
        if (value < 1)
            continue;
        // nearbyint rounds a half to the even neighbour in the default rounding mode.
        ticks += std::nearbyint(value * f.ms / intervalMs);
    }
    return ticks > 2'147'483'647.0 ? 2'147'483'647 : int(ticks);
}

} // namespace ktr::StepTime
