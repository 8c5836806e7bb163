#pragma once

#include "results/ResultsTarget.h"
#include "results/ResultsTypes.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>

namespace ktr {

class ResultsSender;
class ResultsWorker;

// Records test runs into the results database without ever making its caller wait for it: the
// calls only hand the data to a worker thread, which batches it through the local outbox to the
// database (see ResultsWorker and Outbox). Made on the thread of the test run.
class ResultsRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRetryInterval{10000};
    // How long the end of the recorder (and sync()) waits for a database that does not answer:
    // a stalled server must not hold the program's exit. What it did not take stays in the
    // outbox for the next start.
    static constexpr std::chrono::milliseconds kExitWait{3000};

    struct Options {
        QString target;     // as the setting or --results gives it
        QString outboxPath; // empty: "results-outbox.sqlite" in the data folder
        QString station;    // empty: this machine's host name
        QString programVersion;
        std::chrono::milliseconds retryInterval = kRetryInterval;
        std::chrono::milliseconds exitWait = kExitWait;
    };

    // Throws KtrError for a target that cannot be read; one that cannot be reached is no error
    // here (its runs wait in the outbox, and problemChanged says why).
    explicit ResultsRecorder(Options options, QObject* parent = nullptr);
    // Writes what is still on its way into the outbox and ends the worker threads; waits at most
    // `exitWait` for a send to the database that is under way.
    ~ResultsRecorder() override;

    const ResultsTarget& target() const { return target_; }
    const QString& station() const { return options_.station; }
    const QString& programVersion() const { return options_.programVersion; }
    static QString defaultOutboxPath();

    // A run's record, new or changed (its end).
    void putRun(const RunRecord& run);
    void putRows(const QString& runId, const ResultRows& rows);

    // Runs that wait in the outbox for the database, and the last problem, as last reported.
    int waitingRuns() const { return waiting_; }
    const QString& problem() const { return problem_; }

    // For tests and the end of ktrcon-run: blocks until everything handed over is in the outbox
    // and one try to send it was made, or `exitWait` has passed while the database did not
    // answer (false; the problem then says so).
    bool sync();
    // Tries the database again now (after it is back), then as sync().
    bool retryNow();

signals:
    void waitingRunsChanged(int runs);
    void problemChanged(const QString& message);

private:
    Options options_;
    ResultsTarget target_;
    // Waits for the sender to run `call` (and everything posted before it); false after
    // `exitWait`.
    bool waitForSender(void (ResultsSender::*call)());

    QThread thread_;
    ResultsWorker* worker_ = nullptr;
    // The sender's thread is let go, not ended, when a stalled server holds it at the end.
    QThread* senderThread_ = nullptr;
    ResultsSender* sender_ = nullptr;
    int waiting_ = 0;
    QString problem_;
};

} // namespace ktr
