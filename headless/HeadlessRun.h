#pragma once

#include "headless/JUnitReport.h"
#include "headless/RunOptions.h"
#include "headless/ScriptedAnswers.h"
#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/PortMap.h"
#include "results/ResultsSession.h"
#include "testrun/ReportHeader.h"
#include "testrun/TestSession.h"
#include "testrun/TestVariables.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ktr {

// One run of a test file without a window: reads the test file and the link settings, opens the
// link and the auxiliary ports as the test window does, runs the test runner on a 100 ms timer
// until the table ends, answers operator questions from the options, goes on at once after a
// PAUSE, and writes the report files, the JUnit XML and the log.
//
// Anything that keeps the run from starting or from going on (unreadable test file, no device,
// a send that fails, an entry in the GPIB error list, a query step whose reply does not come in
// its time, a table that ends without END or SEND) ends it with status Stopped; the files are
// still written with what there is.
class HeadlessRun : public QObject {
    Q_OBJECT
public:
    enum ExitStatus { Passed = 0, Failed = 1, Stopped = 2 };
    static constexpr int kTickIntervalMs = 100;

    // `print` gets each line meant for the operator (progress, warnings, errors).
    HeadlessRun(RunOptions options, const PortMap& portMap,
                std::function<void(const QString&)> print, QObject* parent = nullptr);
    ~HeadlessRun() override;

    // Runs the whole test in a local event loop and returns the exit status.
    int exec();
    // Ends a running test at the next event (Ctrl+C): the run counts as stopped.
    void interrupt(const QString& why);

private:
    // What the progress line and the JUnit test case of a step need beyond the report row.
    struct StepRecord {
        int row = 0;           // row of the test table
        QString nr;            // its "Nr." cell
        QString command;       // as sent, variables filled in
        qint64 startedMs = 0;  // since the run started
        int timeMs = 0;        // the time the step has for its reply (a GOTO's own time for the row it reaches)
        bool expectsReply = false;
        bool replied = false;
        int reportRow = 0;     // the report row it wrote, 0 = none
        QString shown;         // the last text of the result field in this step
    };
    struct RowRecord {
        QString command;
        QString reply; // without its line end; empty for a step that sends no query
        double seconds = 0;
    };

    void prepare();
    void loadTestFile();
    void openLink();
    void setUpRunner();
    void onTimer();
    void beginStep();
    void finishStep();
    void lineReceived(const QByteArray& line);
    void rowWritten(int row);
    void stop(const QString& why);
    void endLoop();
    void writeFiles();
    JUnitReport junit() const;
    int exitStatus() const;
    void say(const QString& line) const;
    void warn(const QString& line) const;

    RunOptions options_;
    std::function<void(const QString&)> print_;
    IoSettings io_;
    CommLog log_;
    GpibLibrary gpib_;
    PortMap portMap_;
    std::unique_ptr<InstrumentLink> link_;
    ReportHeader header_;
    TestVariables variables_;
    ReportHeader fileHeader_;
    std::unique_ptr<TestSession> session_;
    std::unique_ptr<ResultsSession> results_; // the run in the results database
    std::unique_ptr<ScriptedAnswers> answers_;
    QTimer timer_;
    QEventLoop loop_;
    QElapsedTimer clock_;
    QDateTime started_;
    QString startDate_;
    QString stopReason_;
    bool finished_ = false;
    std::optional<StepRecord> step_;
    std::vector<QStringList> fileRows_; // the test file's rows until the table takes them
    std::vector<RowRecord> rows_; // index = report row - 1
};

} // namespace ktr
