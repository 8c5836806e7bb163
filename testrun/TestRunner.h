#pragma once

#include "testrun/AuxMeterPorts.h"
#include "testrun/Evaluation.h"
#include "testrun/OperatorQuestion.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"
#include "testrun/RunState.h"
#include "testrun/RunnerLink.h"
#include "testrun/Stopwatch.h"
#include "testrun/TestTable.h"
#include "testrun/TestVariables.h"
#include "testrun/TextReport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace ktr {

// The test interpreter: runs the test table step by step, judges readings against the limits and
// builds the report. It owns no timer and no window: the test window calls tick() every 100 ms
// while timerOn() is true, forwards its buttons and check boxes, hands every received line to
// evaluateReply(), and shows what the signals say.
//
// Errors (a send on a closed serial port, an external meter that cannot be opened, a failed Auto
// Save) leave tick() as KtrError: the rest of that tick is skipped and the caller shows the
// message; the timer stays as it was, so the next tick takes the next step.
class TestRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstStep = 1;
    static constexpr int kLastStep = 200;

    // The report header fields' texts when the test window opens.
    static ReportHeader defaultHeaderFields();

    // `table`, `header`, `variables`, `link` and `clock` must outlive the runner. `header` is the
    // program-wide report header that Start copies the header fields into.
    TestRunner(TestTable& table, ReportHeader& header, TestVariables& variables, RunnerLink& link,
               RunClock& clock, QObject* parent = nullptr);

    // --- set-up ---------------------------------------------------------------------------
    // The question of "@MSGVARnn"; without one the default answer stands.
    void setOperatorQuestion(OperatorQuestion* question) { question_ = question; }
    // Called at "END"/"SEND" with "Auto Save" on and the end row at 2 or later, with the report
    // header as it stands; writes the report file and throws KtrError when it cannot.
    void setAutoSave(std::function<void(const ReportHeader&)> write) {
        autoSave_ = std::move(write);
    }

    // The check boxes: "Start at Step 1" (on at start), "Stop at Error", "Serial # +1",
    // "Auto Save".
    bool startAtStep1 = true;
    bool stopAtError = false;
    bool serialPlusOne = false;
    bool autoSaveOn = false;

    // The three header fields ("Reporter:", "Unit:", "Serial #:"), as the operator edits them.
    // Start and Single Step copy them into the report header; the serial number field changes
    // through serialNumberFieldChanged.
    ReportHeader headerFields = defaultHeaderFields();

    // --- the timer ------------------------------------------------------------------------
    bool timerOn() const { return timerOn_; }
    // One event of the step timer.
    void tick();

    // --- run controls ---------------------------------------------------------------------
    // "Start" and "Single Step" first open the source's serial port again when it is closed and
    // the table has a step for the source (throwing KtrError, with what to do, when it cannot
    // be: the run does not start), then the auxiliary ports the table uses.
    void start();       // "Start"
    void pause();       // "Pause"
    void continueRun(); // "Continue"
    void singleStep();  // "Single Step"
    // A left click on row `row` of the test table: the next Start without "Start at Step 1",
    // and the next Single Step, begin there (the row held within 1 ... 200).
    void cellClicked(int row);
    // A test file replaced the table: the run stops, starts over at step 1 and the report is
    // emptied (rows and text).
    void newTest();

    // --- readings and the report ----------------------------------------------------------
    // A line from any port while the test window exists (or a GPIB reply): stored as the last
    // reply and judged against the current step.
    void evaluateReply(const QByteArray& lastReply);
    // Appends the current step to the report unless its "Show" cell is "0"; always shows
    // `result` in the result field.
    void addReportRow(const QString& lower, const QString& upper, const QString& result,
                      const QString& mark);
    // Begins a new report: report row 1, the text report's header lines from the report header.
    void startReport();
    // An opened report file: the text report is emptied, set to bold and gets these lines.
    void replaceTextReport(const QStringList& lines);

    // --- what the window shows and the tests look at ---------------------------------------
    const RunState& state() const { return state_; }
    const Evaluation& evaluation() const { return evaluation_; }
    const Stopwatch& stopwatch() const { return stopwatch_; }
    ReportTable& reportTable() { return report_; }
    const ReportTable& reportTable() const { return report_; }
    const TextReport& textReport() const { return text_; }
    AuxMeterPorts& auxPorts() { return aux_; }
    const QString& resultText() const { return resultField_; }
    bool resultRed() const { return resultRed_; }

signals:
    void timerChanged(bool on);
    void stepShown(const QString& nr);                            // "Test Step:"
    void commentShown(const QString& comment);                    // "Comment:"
    void limitsShown(const QString& lower, const QString& upper); // "Lower Limit", "Upper Limit"
    void resultShown(const QString& text);                        // "Result:"
    void resultRedChanged(bool red); // the result field's text in red or normal
    void serialNumberFieldChanged(const QString& serialNumber); // "Serial #:" field
    void dateFieldReset();          // the date field shows StartDate again
    void reportStarted();           // titles written again, text report emptied
    // A test file replaced the table: the report is empty and no run goes on (none begins).
    void reportCleared();
    void reportRowWritten(int row); // row count row + 1; select row, scroll to it
    // An auxiliary port the table uses could not be opened at Start or Single Step (the message
    // of the serial component); the run goes on without it.
    void portOpenFailed(const QString& message);
    // Single Step after the run ended at END or SEND: nothing was done.
    void stayedAtEnd(int row);

private:
    void setTimer(bool on);
    // The last run ended at END or SEND and nothing moved it on since.
    bool atEnd() const;
    void showResult(const QString& text);
    void setResultRed(bool red);
    void endRun(const QString& why);
    void stopRun(const QString& why); // endRun without marking the table at fault
    bool takeNextStep();
    bool followGoto();
    void keywordStep(int row);
    void deviceStep(const QString& cell, const QString& command);
    void serialPath(const QString& cell, QString command);
    void sendToSource(const QByteArray& line);
    void gpibPath(const QString& cell, QString command);
    void failLimit(int jumpColumn);
    void resetForRun();
    bool tableUsesSourcePort() const;
    void openSourcePort();
    void openUsedPorts();
    void copyHeaderFields();
    void incrementSerialField();
    double askOperatorValue(const QString& question, const QString& defaultAnswer);
    const QString& cell(int column) const;

    TestTable& table_;
    ReportHeader& header_;
    TestVariables& variables_;
    RunnerLink& link_;
    RunClock& clock_;
    OperatorQuestion* question_ = nullptr;
    std::function<void(const ReportHeader&)> autoSave_;

    RunState state_;
    Evaluation evaluation_;
    Stopwatch stopwatch_;
    ReportTable report_;
    TextReport text_{report_};
    AuxMeterPorts aux_{link_};
    bool timerOn_ = false;
    bool keywordStep_ = false;
    QString resultField_;
    bool resultRed_ = false;
};

} // namespace ktr
