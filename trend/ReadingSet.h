#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

namespace ktr {

// The readings of one phase, in the order the poll asks for them.
enum class Quantity {
    Voltage,
    Current,
    Power,
    ApparentPower,
    PeakCurrent,
    PowerFactor,
    CrestFactor
};

struct QuantityInfo {
    Quantity quantity;
    const char* symbol; // column names: symbol + phase number
    const char* unit;   // empty for ratios
    const char* title;  // what the trend plot is called
};

inline constexpr int kQuantityCount = 7;
inline constexpr int kMaxPhases = 3;
inline constexpr int kReadingColumns = kQuantityCount * kMaxPhases;

inline constexpr std::array<QuantityInfo, kQuantityCount> kQuantities{{
    {Quantity::Voltage, "U", "V", "Voltage"},
    {Quantity::Current, "I", "A", "Current"},
    {Quantity::Power, "P", "W", "Active power"},
    {Quantity::ApparentPower, "S", "VA", "Apparent power"},
    {Quantity::PeakCurrent, "Ipk", "A", "Peak current"},
    {Quantity::PowerFactor, "PF", "", "Power factor"},
    {Quantity::CrestFactor, "CF", "", "Crest factor"},
}};

// The column of a reading in a set: phase 0..2, quantity in poll order.
constexpr int readingColumn(int phase, Quantity q) {
    return phase * kQuantityCount + static_cast<int>(q);
}

// Every reading of one measurement cycle of the poll: the texts as the source sent them (trimmed)
// for the phases the source has, and when the set was complete.
struct ReadingSet {
    qint64 timeMs = 0; // milliseconds since the epoch
    int phases = 1;
    std::array<QString, kReadingColumns> texts{};
};

} // namespace ktr
