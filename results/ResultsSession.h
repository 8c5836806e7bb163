#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ktr {

class ResultsRecorder;
class RunRecording;
class TestRunner;
class TestTable;
struct ReportHeader;

// Recording for one owner of a test runner that lives no longer than its run (ktrcon-run): the
// recorder with its worker thread and the recording of the runner's runs.
class ResultsSession {
public:
    // Starts the recorder (which marks runs left unfinished as interrupted, and sends what
    // waits). Throws KtrError for a target that cannot be read.
    ResultsSession(const QString& target, const QString& testFile);
    ~ResultsSession();

    // From here on the runner's runs are recorded.
    void attach(TestRunner& runner, const TestTable& table, const ReportHeader& header);

    // Ends a run still going as stopped for `why`, hands everything to the database (or the
    // outbox) and returns what the operator should know: why the database could not be reached
    // and how many runs wait for it.
    QStringList finish(const QString& why);

    ResultsRecorder& recorder() { return *recorder_; }
    QString runId() const;

private:
    std::unique_ptr<ResultsRecorder> recorder_;
    std::unique_ptr<RunRecording> recording_;
    QString testFile_;
};

} // namespace ktr
