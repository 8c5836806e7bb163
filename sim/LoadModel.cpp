/*
 * Computes one phase's readings for a resistive load: the voltage magnitude combines the AC rms
 * and DC parts, the current follows from Ohm's law and is clamped to the current setpoint.
 */
#include "sim/LoadModel.h"

#include <algorithm>
#include <cmath>

namespace ktr::sim {

PhaseReading LoadModel::read(const PhaseSettings& setting, double loadOhms, bool outputOn) {
    PhaseReading r;
    if (!outputOn || loadOhms <= 0.0)
        return r;
    double uAc = std::max(0.0, setting.voltAc);
    double uDc = setting.voltDc;
    double u = std::hypot(uAc, uDc);
    if (u <= 0.0)
        return r;
    double i = u / loadOhms;
    const double limit = std::max(0.0, setting.current);
    // When clamped, every voltage scales by limit / i. Example: 230 V AC into 10 ohms asks 23 A;
    // with a 10 A limit the scale is 10/23, so volt becomes 100 V.
    if (i > limit) {
        r.constantCurrent = true;
        const double scale = limit / i;
        i = limit;
        uAc *= scale;
        uDc *= scale;
        u *= scale;
    }
    r.volt = u;
    r.voltAc = uAc;
    r.voltDc = uDc;
    r.curr = i;
    r.va = u * i;
    if (i > 0.0) {
        r.pfact = 1.0;
        r.cfact = (std::abs(uDc) + std::sqrt(2.0) * uAc) / u;
    }
    r.pow = r.va * r.pfact;
    r.peak = i * r.cfact;
    r.overload = r.pow > setting.powMax;
    return r;
}

} // namespace ktr::sim
