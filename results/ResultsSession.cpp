/*
 * Sets up a ResultsRecorder for one target and, once attach is called, a RunRecording that feeds
 * it the runner's runs. finish closes that recording, waits for the recorder's try at the database
 * and turns its state into notes for the operator.
 */
#include "results/ResultsSession.h"

#include "results/ResultsRecorder.h"
#include "results/RunRecording.h"

#include <QCoreApplication>

namespace ktr {

ResultsSession::ResultsSession(const QString& target, const QString& testFile)
    : testFile_(testFile) {
    ResultsRecorder::Options options;
    options.target = target;
    options.programVersion = QCoreApplication::applicationVersion();
    // Outbox path and station stay empty here, so the recorder fills in its own defaults.
    recorder_ = std::make_unique<ResultsRecorder>(options);
}

void ResultsSession::attach(TestRunner& runner, const TestTable& table,
                            const ReportHeader& header) {
    recording_ = std::make_unique<RunRecording>(runner, table, header, *recorder_,
                                                [file = testFile_] { return file; });
}

ResultsSession::~ResultsSession() {
    recording_.reset(); // before the recorder it hands its runs to
}

QString ResultsSession::runId() const {
    return recording_ ? recording_->runId() : QString();
}

QStringList ResultsSession::finish(const QString& why) {
    QStringList notes;
    // Before attach there is no recording, and finish only syncs what the recorder already holds.
    if (recording_)
        recording_->close(why);
    // The result of sync is not used: a timeout shows up as the recorder's problem, which is read
    // next.
    recorder_->sync();
    if (!recorder_->problem().isEmpty())
        notes << recorder_->problem();
    if (recorder_->waitingRuns() > 0)
        notes << QStringLiteral("%1 run(s) wait in the results outbox; they are sent at the "
                                "next run that reaches %2")
                     .arg(recorder_->waitingRuns())
                     .arg(recorder_->target().text());
    return notes;
}

} // namespace ktr
