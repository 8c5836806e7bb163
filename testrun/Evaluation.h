#pragma once

#include <QByteArray>
#include <QString>

namespace ktr {

// The reading being judged: the reply, the number taken from it, the step's limits and the mark.
struct Evaluation {
    QByteArray lastReply; // as received: a serial line with its line end, or the GPIB reply
    QString resultText;   // the part of the reply that holds the number
    double measuredValue = 0;
    double lowerLimitValue = 0;
    double upperLimitValue = 0;
    QString resultMark;     // "Error!" after a failed limit, else empty
    bool meterStep = false; // the awaited reply comes from an auxiliary instrument
};

} // namespace ktr
