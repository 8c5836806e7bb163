#pragma once

#include "testrun/RunState.h"

#include <QString>

namespace ktr {

// What the test window shows of a run in large type: where the run stands (ready, running,
// paused, single step, ended at step n, stopped and why) and its verdict (PASS when every report
// row passed, FAIL with the number of failed rows). Worked out from the run state alone, so the
// window only shows it.
class RunStatus {
public:
    enum class Phase { Ready, Running, Paused, SingleStep, Ended, Stopped };
    enum class Verdict { None, Pass, Fail, Incomplete };

    Phase phase = Phase::Ready;
    int step = 0;          // the step the run stands at (0 before the first)
    QString stateText;     // "Running: step 4", "Ended at step 12", "Stopped: COM2 is not open"
    Verdict verdict = Verdict::None;
    QString verdictText;   // "PASS", "FAIL: 2 rows failed", "INCOMPLETE", or empty

    static RunStatus of(const RunState& state, bool timerOn);

    bool operator==(const RunStatus&) const = default;
};

} // namespace ktr
