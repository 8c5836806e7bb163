#pragma once

#include "trend/ReadingSet.h"

#include <optional>

namespace ktr {

// Collects the readings of one measurement cycle of the poll into a set. A set starts with the
// voltage of phase 1 and is complete when every reading of every phase has come in, in the order
// the poll asks for them. A reading out of that order (a lost or late reply), a change of the
// phase count or an interruption (the link went down) drops the set begun; the next cycle starts
// a fresh one. So only whole sets of one cycle ever leave it.
class ReadingSetAssembler {
public:
    // One reading as the reply handler saw it. Returns the set when this reading completed it.
    std::optional<ReadingSet> add(int phase, Quantity quantity, const QString& text, int phases,
                                  qint64 nowMs);
    // Drops the set begun.
    void interrupt() { next_ = -1; }

private:
    ReadingSet set_;
    int next_ = -1; // column expected next; -1 while waiting for phase 1's voltage
};

} // namespace ktr
