#pragma once

#include "sim/Instrument.h"

#include <functional>
#include <optional>

namespace ktr::sim {

// A simple digital multimeter with SCPI texts: it selects DC or AC voltage (":SENS:FUNC
// 'VOLT:DC'", "CONF:VOLT:AC", ...), takes a reading on "READ?" / "MEAS?" / "FETC?" or measures a
// function directly ("MEAS:VOLT:DC?"). Readings come as "+1.234567E+01". What it reads is either
// a value set by hand or, when a probe is attached, what the probe measures (ktrsim wires the
// probe to the source's output). Commands are case-insensitive; unknown ones are recorded,
// counted and not answered.
class MeterModel : public Instrument {
public:
    enum class Function { VoltDc, VoltAc };
    using Probe = std::function<double(Function)>;

    MeterModel() = default;

    QList<QByteArray> handle(const QByteArray& line, qint64 nowMs) override;

    // A fixed reading for every function (replaces the probe until cleared).
    void setValue(double value) { value_ = value; }
    void clearValue() { value_.reset(); }
    void setProbe(Probe probe) { probe_ = std::move(probe); }
    Function function() const { return function_; }

    // The reading text of a value, e.g. 12.34567 gives "+1.234567E+01".
    static QByteArray format(double value);

private:
    double measure() const;

    Function function_ = Function::VoltDc;
    std::optional<double> value_;
    Probe probe_;
    double last_ = 0.0;
};

} // namespace ktr::sim
