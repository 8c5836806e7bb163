/*
 * Turns the signals of one TestRunner into records for a ResultsRecorder. A report start opens a
 * new RunRecord, each report row written becomes a ResultRow, and the end is judged once the
 * runner settles after its timer stops, or forced by close with a reason. run_ and anyFailed_
 * carry the state between these calls, every change to the run is written through putRun, and end
 * expects run_ to hold a run.
 */
#include "results/RunRecording.h"

#include "results/ResultsRecorder.h"
#include "testrun/ReportHeader.h"
#include "testrun/ScriptLanguage.h"
#include "testrun/TestRunner.h"
#include "testrun/TestTable.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUuid>

namespace ktr {

namespace {

using Col = TestTable::Column;

const QString kWindowClosed = QStringLiteral("The test window was closed during the run");
const QString kOtherFileOpened = QStringLiteral("Another test file was opened during the run");

// Drops every trailing CR and LF, so a reply of "1.23\r\n" is stored as "1.23"; the bytes are read
// as Latin-1.
QString withoutLineEnd(const QByteArray& reply) {
    QByteArray r = reply;
    while (r.endsWith('\n') || r.endsWith('\r'))
        r.chop(1);
    return QString::fromLatin1(r);
}

} // namespace

RunRecording::RunRecording(TestRunner& runner, const TestTable& table, const ReportHeader& header,
                           ResultsRecorder& recorder, std::function<QString()> testFile,
                           QObject* parent)
    : QObject(parent), runner_(runner), table_(table), header_(header), recorder_(recorder),
      testFile_(std::move(testFile)) {
    connect(&runner_, &TestRunner::reportStarted, this, &RunRecording::begin);
    // Another test file opened: no run begins; one still going ends (its state is gone already,
    // so it ends here with the reason).
    connect(&runner_, &TestRunner::reportCleared, this, [this] {
        if (running())
            end(anyFailed_ ? Verdict::Failed : Verdict::Stopped, kOtherFileOpened);
    });
    connect(&runner_, &TestRunner::reportRowWritten, this, &RunRecording::rowWritten);
    connect(&runner_, &TestRunner::timerChanged, this, &RunRecording::timerChanged);
}

RunRecording::~RunRecording() {
    close(kWindowClosed);
}

QString RunRecording::tableHash(const TestTable& table) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each step row from kFirstStep to kLastStep adds its cells from column 0 through Show, joined
    // by ';' and ended by CRLF, in row order, so a change to any of those cells or to the row
    // order changes the hash.
    for (int r = TestRunner::kFirstStep; r <= TestRunner::kLastStep; ++r) {
        QStringList cells;
        for (int c = 0; c <= Col::Show; ++c)
            cells << table.cell(r, c);
        hash.addData(cells.join(QLatin1Char(';')).toLatin1() + "\r\n");
    }
    return QString::fromLatin1(hash.result().toHex());
}

void RunRecording::begin() {
    // Closing first ends the previous run, if it is still going, before run_ is replaced, so that
    // run is not left running in the database.
    close(QStringLiteral("A new run was started"));
    RunRecord r;
    r.info.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.info.station = recorder_.station();
    r.info.testFile = testFile_ ? testFile_() : QString();
    r.info.testFileHash = tableHash(table_);
    r.info.unit = header_.unit;
    r.info.serialNumber = header_.serialNumber;
    r.info.reporter = header_.reporter;
    r.info.programVersion = recorder_.programVersion();
    r.info.startedMs = QDateTime::currentMSecsSinceEpoch();
    run_ = r;
    anyFailed_ = false;
    sinceStart_.start();
    recorder_.putRun(*run_);
}

void RunRecording::rowWritten(int row) {
    if (!run_)
        return; // a reading judged before any run: no run to belong to
    const ReportTable& report = runner_.reportTable();
    ResultRow r;
    r.reportRow = row;
    // The step number is column 0 trimmed; a cell that is not a number gives 0, and its raw text
    // is kept in stepCell.
    r.step = report.cell(row, 0).trimmed().toInt();
    r.comment = report.cell(row, 1);
    r.lowerLimit = report.cell(row, 2);
    r.reading = report.cell(row, 3);
    r.upperLimit = report.cell(row, 4);
    r.mark = report.cell(row, 5);
    // A judged reading always has its limits written; a command without a reading has none.
    if (!r.lowerLimit.isEmpty())
        r.reply = withoutLineEnd(runner_.evaluation().lastReply);
    // Elapsed nanoseconds as seconds: 2,500,000,000 ns gives 2.5.
    r.seconds = double(sinceStart_.nsecsElapsed()) / 1e9;
    r.atMs = QDateTime::currentMSecsSinceEpoch();
    r.stepCell = report.cell(row, 0);
    recorder_.putRows(run_->info.runId, {r});
    // Only the first failed row updates the run; later ones find anyFailed_ already set. While the
    // run is still going its verdict is left alone, since each path that ends it picks Failed from
    // anyFailed_.
    if (r.failed() && !anyFailed_) {
        anyFailed_ = true;
        // A reading that came after the end still counts for the run it belongs to.
        if (run_->end.verdict == Verdict::Passed) {
            run_->end.verdict = Verdict::Failed;
            recorder_.putRun(*run_);
        }
    }
}

void RunRecording::timerChanged(bool on) {
    // The runner switches the timer off before it settles its state: look once it has.
    if (!on)
        QMetaObject::invokeMethod(this, &RunRecording::checkEnd, Qt::QueuedConnection);
}

void RunRecording::checkEnd() {
    const RunState& s = runner_.state();
    if (runner_.timerOn() || !running() || s.running || s.dwelling || s.resumeAllowed)
        return; // paused, single-stepped or between steps: the run goes on
    const QString& command = table_.cell(s.currentStep, Col::Command);
    const Script::Keyword k = Script::keyword(command).keyword;
    // A stop on an END or SEND command counts as passed unless a row failed; a stop on any other
    // command is recorded as stopped, with the runner's result text as the reason.
    if (k == Script::Keyword::End || k == Script::Keyword::Send)
        end(anyFailed_ ? Verdict::Failed : Verdict::Passed, QString());
    else
        end(anyFailed_ ? Verdict::Failed : Verdict::Stopped, runner_.resultText());
}

void RunRecording::close(const QString& why) {
    // Judging the end first keeps a run that reached END or SEND before its queued check ran from
    // being recorded as stopped for `why`.
    checkEnd();
    if (running())
        end(anyFailed_ ? Verdict::Failed : Verdict::Stopped, why);
}

void RunRecording::end(const QString& verdict, const QString& why) {
    run_->end.endedMs = QDateTime::currentMSecsSinceEpoch();
    run_->end.verdict = verdict;
    run_->end.reason = why;
    recorder_.putRun(*run_);
}

} // namespace ktr
