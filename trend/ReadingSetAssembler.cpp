/*
 * Collects one set per cycle. Column 0 resets the set and fixes its phase count, and every later
 * reading must land in the next expected column. Once phases times kQuantityCount columns are
 * filled, the set is stamped and returned.
 */
#include "trend/ReadingSetAssembler.h"

namespace ktr {

std::optional<ReadingSet> ReadingSetAssembler::add(int phase, Quantity quantity,
                                                   const QString& text, int phases, qint64 nowMs) {
    // A phase count or phase out of range also drops the set begun.
    if (phases < 1 || phases > kMaxPhases || phase < 0 || phase >= phases) {
        next_ = -1;
        return std::nullopt;
    }
    const int column = readingColumn(phase, quantity);
    if (column == 0) {
        set_ = ReadingSet{};
        set_.phases = phases;
        next_ = 0;
    } else if (column != next_ || phases != set_.phases) {
        next_ = -1;
        return std::nullopt;
    }
    set_.texts[column] = text;
    next_ = column + 1;
    if (next_ < phases * kQuantityCount)
        return std::nullopt;
    next_ = -1;
    set_.timeMs = nowMs;
    return set_;
}

} // namespace ktr
