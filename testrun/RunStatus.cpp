/*
 * Derives what the test window shows of a run from its RunState and whether the timer is on. of()
 * picks a phase in a fixed order of precedence. It then picks a verdict from the failed rows and
 * that phase. reasonOnly() strips the prefix from a stop reason.
 */
#include "testrun/RunStatus.h"

namespace ktr {

namespace {

// A stop reason without the "Test ended: " or "Test stopped: " in front that the result field
// shows; the state line says "Stopped: " itself.
QString reasonOnly(const QString& why) {
    for (const QLatin1String prefix : {QLatin1String("Test ended: "), QLatin1String("Test stopped: ")}) {
        if (why.startsWith(prefix))
            return why.mid(prefix.size());
    }
    return why;
}

} // namespace

RunStatus RunStatus::of(const RunState& state, bool timerOn) {
    RunStatus s;
    s.step = state.currentStep;
    const QString at = QString::number(state.currentStep);
    // Order matters here: a running timer wins over an old stop reason or end row, and a stop
    // reason wins over an end row.
    if (!state.started) {
        s.phase = Phase::Ready;
        s.stateText = QStringLiteral("Ready");
    } else if (timerOn) {
        s.phase = Phase::Running;
        s.stateText = state.currentStep > 0 ? QStringLiteral("Running: step ") + at
                                            : QStringLiteral("Running");
    } else if (!state.stopReason.isEmpty()) {
        s.phase = Phase::Stopped;
        s.stateText = QStringLiteral("Stopped: ") + reasonOnly(state.stopReason);
    } else if (state.endedAt > 0) {
        s.phase = Phase::Ended;
        // An ended run shows the END or SEND row it stopped at, not the current step.
        s.step = state.endedAt;
        s.stateText = QStringLiteral("Ended at step %1").arg(state.endedAt);
    } else if (state.resumeAllowed) {
        s.phase = Phase::Paused;
        s.stateText = QStringLiteral("Paused at step ") + at;
    } else {
        s.phase = Phase::SingleStep;
        s.stateText = QStringLiteral("Single step: at step ") + at;
    }

    // A window where no run was started shows no verdict.
    if (!state.started)
        return s;
    // Failed rows give FAIL in every phase, even while the run is going. Without failed rows, only
    // Ended and Stopped get a verdict; other phases leave it None with empty text.
    if (state.failedRows > 0) {
        s.verdict = Verdict::Fail;
        s.verdictText = state.failedRows == 1
                            ? QStringLiteral("FAIL: 1 row failed")
                            : QStringLiteral("FAIL: %1 rows failed").arg(state.failedRows);
    } else if (s.phase == Phase::Ended) {
        s.verdict = Verdict::Pass;
        s.verdictText = QStringLiteral("PASS");
    } else if (s.phase == Phase::Stopped) {
        s.verdict = Verdict::Incomplete;
        s.verdictText = QStringLiteral("INCOMPLETE");
    }
    return s;
}

} // namespace ktr
