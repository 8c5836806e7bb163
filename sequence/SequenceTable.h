#pragma once

#include "tables/StepTable.h"

namespace ktr {

// The sequence table: 50 steps of six texts ("Nr.", "Time", "Command", "Value 1", "Frequenz",
// "Value 2") and the spare row 51, which is saved and loaded but never shown or transferred.
class SequenceTable : public StepTable {
public:
    enum Column { Nr, Time, Command, Value1, Frequenz, Value2 };
    SequenceTable() : StepTable(StepTableLayout::sequence()) {}
};

} // namespace ktr
