#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

namespace ktr {

// How a recorded run ended.
namespace Verdict {
inline const QString Running = QStringLiteral("running");   // still going (or never closed)
inline const QString Passed = QStringLiteral("passed");     // reached END or SEND, no row failed
inline const QString Failed = QStringLiteral("failed");     // at least one row marked "Error!"
inline const QString Stopped = QStringLiteral("stopped");   // ended early: why says how
inline const QString Interrupted = QStringLiteral("interrupted"); // the program did not finish it
} // namespace Verdict

// A run as it starts: who, what, where. `runId` is made by the station (a UUID), so sending a
// run again never makes a second copy of it.
struct RunInfo {
    QString runId;
    QString station;
    QString testFile;
    QString testFileHash; // SHA-256 of the test table as it ran, in hex
    QString unit;
    QString serialNumber;
    QString reporter;
    QString programVersion;
    qint64 startedMs = 0; // milliseconds since 1970-01-01 UTC
};

// How a run ended. `verdict` is Verdict::Running while it goes.
struct RunEnd {
    qint64 endedMs = -1; // -1 while the run goes
    QString verdict = Verdict::Running;
    QString reason;
};

// One report row of a run.
struct ResultRow {
    int reportRow = 0; // 1, 2, ... as in the report grid
    int step = 0;      // the test table's row ("Nr.")
    QString comment;
    QString lowerLimit;
    QString reading; // the report's "Test Result"
    QString upperLimit;
    QString mark;    // "Error!" or empty
    QString reply;   // the reply that was judged, without its line end; empty for a command
    double seconds = 0; // since the run started
    qint64 atMs = 0;    // wall clock, milliseconds since 1970-01-01 UTC
    QString stepCell;   // the "Step" cell as the report shows it; empty: `step` in two places

    bool failed() const { return !mark.isEmpty(); }
    // The six cells as the report grid shows them.
    QStringList reportCells() const;
    friend bool operator==(const ResultRow&, const ResultRow&) = default;
};
using ResultRows = std::vector<ResultRow>;

// A run as the database holds it.
struct RunRecord {
    RunInfo info;
    RunEnd end;
};

// What to look for among the runs; empty texts and -1 times do not filter.
struct RunFilter {
    QString serialNumber;
    QString unit;
    QString testFile; // the test file's path, or its name alone (any folder)
    QString verdict;
    qint64 fromMs = -1; // started at or after
    qint64 toMs = -1;   // started before
};

// Where a run stands in the list of runs, newest first: by start time, then by id. A page of
// runs that starts after a key never repeats or skips a run of the page before, whatever is
// written meanwhile.
struct RunKey {
    qint64 startedMs = 0;
    QString runId;
    static RunKey of(const RunRecord& run) { return {run.info.startedMs, run.info.runId}; }
    friend bool operator==(const RunKey&, const RunKey&) = default;
};

} // namespace ktr
