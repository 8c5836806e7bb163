#pragma once

#include "tables/StepTable.h"

namespace ktr {

// The test table: 200 steps of ten texts ("Nr.", "Time", "Command", "Value 1", "Value 2",
// "Value 3", "Lower Limit", "Upper Limit", "Comment", "Show") and the spare row 201.
class TestTable : public StepTable {
public:
    enum Column { Nr, Time, Command, Value1, Value2, Value3, LowerLimit, UpperLimit, Comment, Show };
    TestTable() : StepTable(StepTableLayout::test()) {}
};

} // namespace ktr
