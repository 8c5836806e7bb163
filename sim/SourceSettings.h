#pragma once

#include <array>

namespace ktr::sim {

// The model data a source carries in its memory (written by the factory configuration): the
// ratings that limit its setpoints. Values are per phase.
struct FactoryData {
    double power = 2000.0;    // W
    double voltDc = 425.0;    // V
    double voltAc = 300.0;    // V rms
    double current = 12.0;    // A rms
    double frequency = 500.0; // Hz
    int powerOnOutput = 0;    // output state after switching on
};

// The setpoints of one phase.
struct PhaseSettings {
    double voltAc = 0.0;
    double voltDc = 0.0;
    double current = 0.0; // current limit, A rms
    double frequency = 50.0;
    double phase = 0.0;  // degrees
    double powMax = 0.0; // power limit, W
};

// Everything a device state ("*SAV"/"*RCL") holds.
struct SourceSettings {
    std::array<PhaseSettings, 3> phases{};
    double currMax = 0.0;  // current limit of the protection, A
    double currTime = 1.0; // s

    // The settings after switching on or "dflt": 230 V AC at 50 Hz, the three phases 120
    // degrees apart, current and power limits at the ratings.
    static SourceSettings defaults(const FactoryData& rating) {
        SourceSettings s;
        for (int p = 0; p < 3; ++p) {
            PhaseSettings& ph = s.phases[p];
            ph.voltAc = rating.voltAc < 230.0 ? rating.voltAc : 230.0;
            ph.voltDc = 0.0;
            ph.current = rating.current;
            ph.frequency = 50.0;
            ph.phase = 120.0 * p;
            ph.powMax = rating.power;
        }
        s.currMax = rating.current;
        s.currTime = 1.0;
        return s;
    }
};

} // namespace ktr::sim
