#pragma once

#include "sim/SourceSettings.h"

namespace ktr::sim {

// What the source measures on one phase.
struct PhaseReading {
    double volt = 0.0;   // V rms (AC and DC together)
    double voltAc = 0.0; // V rms of the AC part
    double voltDc = 0.0; // V of the DC part
    double curr = 0.0;   // A rms
    double pow = 0.0;    // W
    double va = 0.0;     // VA
    double peak = 0.0;   // A, instantaneous peak current
    double pfact = 0.0;  // power factor
    double cfact = 0.0;  // crest factor of the current
    bool constantCurrent = false;
    bool overload = false;
};

// The readings of a phase that feeds a resistive load. The source drives its voltage setpoint
// (AC rms with a DC offset); the load draws U / R. When that exceeds the current setpoint the
// source goes into constant-current operation and its voltage drops to I * R. The power factor
// of a resistive load is 1, the crest factor that of the waveform; overload is power above the
// power limit. With the output off everything reads 0.
class LoadModel {
public:
    static PhaseReading read(const PhaseSettings& setting, double loadOhms, bool outputOn);
};

} // namespace ktr::sim
