#pragma once

#include <QString>

#include <array>

namespace ktr {

// Where the test run stands; one per test window.
struct RunState {
    static constexpr int kLoopTableSize = 211; // index = row

    int currentStep = 0;        // row of the test table being executed; 0 = before the first step
    int lastStep = 0;           // currentStep as it stood at the end of the last tick
    bool running = false;       // a step may send its command in this tick
    bool dwelling = false;      // the time of the current device step is running down
    int dwellTicks = 0;         // ticks left of the current step's time
    bool resumeAllowed = false; // "Continue" may restart the timer
    int pendingJump = 0;        // row to continue with at the next step; 0 = none
    bool singleStepPending = false;               // stop the timer after this tick
    std::array<int, kLoopTableSize> loopCount{};  // jumps left for each "GOTO" row
    std::array<bool, kLoopTableSize> loopFresh{}; // the "GOTO" row reloads its count next time
    int reportRow = 1;                            // next row of the report table to write
    // Why the last run ended without reaching END or SEND (a jump to a row that is no step,
    // GOTO rows that lead only to one another, the last step passed): a fault of the table.
    // Empty while a run goes and after a run that ended at END or SEND.
    QString tableFault;
    // The END or SEND row the last run ended at (0 = the last run did not end there, or was
    // moved on since by a click on a row). Start and Single Step never go on past it.
    int endedAt = 0;
    // Why the last run stopped before END or SEND (a table fault, a port that is not open);
    // empty while a run goes and after a run that ended there.
    QString stopReason;
    // A run (or a single step) was started in this window and not cleared by a new test file.
    bool started = false;
    // Report rows of this run whose mark says a limit failed.
    int failedRows = 0;
};

} // namespace ktr
