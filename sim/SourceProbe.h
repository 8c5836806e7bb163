#pragma once

#include "sim/MeterModel.h"
#include "sim/SourceModel.h"

namespace ktr::sim {

// A meter probe on the source's output (phase 1): DC voltage or the rms of the AC part.
inline MeterModel::Probe outputProbe(const SourceModel& source) {
    return [&source](MeterModel::Function f) {
        const PhaseReading r = source.reading(1);
        return f == MeterModel::Function::VoltAc ? r.voltAc : r.voltDc;
    };
}

} // namespace ktr::sim
