#pragma once

#include "results/ResultsTypes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ktr {

class ResultsRecorder;
class TestRunner;
class TestTable;
struct ReportHeader;

// Records the runs of one test runner: a run begins with each new report, every report row it
// writes goes along, and the run ends when the runner stops for good (END or SEND, or a stop with
// its reason). It only watches the runner's signals and hands plain data to the recorder, so the
// step timer never waits for it.
class RunRecording : public QObject {
    Q_OBJECT
public:
    // `testFile` tells the name of the test file the table came from (empty when none).
    RunRecording(TestRunner& runner, const TestTable& table, const ReportHeader& header,
                 ResultsRecorder& recorder, std::function<QString()> testFile,
                 QObject* parent = nullptr);
    // A run still going ends as stopped: the window closed.
    ~RunRecording() override;

    // Ends a run still going as stopped (or failed, when a row failed), for `why`.
    void close(const QString& why);
    // The run being recorded or last recorded; empty before the first.
    QString runId() const { return run_ ? run_->info.runId : QString(); }
    bool running() const { return run_ && run_->end.verdict == Verdict::Running; }

    // SHA-256 of the test table's rows as a test file holds them, in hex.
    static QString tableHash(const TestTable& table);

private:
    void begin();
    void rowWritten(int row);
    void timerChanged(bool on);
    void checkEnd();
    void end(const QString& verdict, const QString& why);

    TestRunner& runner_;
    const TestTable& table_;
    const ReportHeader& header_;
    ResultsRecorder& recorder_;
    std::function<QString()> testFile_;
    std::optional<RunRecord> run_;
    bool anyFailed_ = false;
    QElapsedTimer sinceStart_;
};

} // namespace ktr
