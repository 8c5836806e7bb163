#pragma once

#include <QStringView>

namespace ktr {

// The "Time" cell of a test step, HH.MM.SS.mmm, turned into ticks of the step timer.
namespace StepTime {

constexpr int kTickIntervalMs = 100;

// Each of the four fields (characters 1-2, 4-5, 7-8 and 10-12, read as integers; a field below
// 1 counts as 0) is converted to ticks on its own and rounded to the nearest integer, a half to
// the even neighbour, and the four are added: "00.00.00.150" and "00.00.00.250" give 2,
// "00.00.00.050" gives 0 and "00.00.01.050" gives 10. The separators are not looked at.
int dwellTicks(QStringView stepTime, int intervalMs = kTickIntervalMs);

} // namespace StepTime

} // namespace ktr
