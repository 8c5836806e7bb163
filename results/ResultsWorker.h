#pragma once

#include "results/ResultsTarget.h"
#include "results/ResultsTypes.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>

namespace ktr {

class Outbox;
class ResultsStore;

// The recorder's sender, on a thread of its own: sends the outbox to the results database over
// its own connection. When the database cannot be reached it tries again after a while; the runs
// wait in the outbox meanwhile. A server that stalls holds this thread only: the rows keep going
// into the outbox (ResultsWorker), and the recorder waits for it a bounded time at the end.
class ResultsSender : public QObject {
    Q_OBJECT
public:
    ResultsSender(ResultsTarget target, QString outboxPath, std::chrono::milliseconds retryInterval);
    ~ResultsSender() override;

    // On the sender's thread, in this order: start() (after the outbox is set up), then any
    // number of the others.
    void start();
    // Sends what the outbox holds, unless a retry is pending.
    void send();
    // Tries the database again now instead of waiting for the retry.
    void retryNow();
    // The last one: sends only over a connection that is already there, then closes.
    void stop();

signals:
    void waitingRunsChanged(int runs);
    // A message for the operator (the database cannot be reached, its schema is too new, ...);
    // an empty text once it works again.
    void problemChanged(const QString& message);

private:
    void sendNow(bool mayConnect);
    void setProblem(const QString& message);
    void updateWaiting();

    ResultsTarget target_;
    QString outboxPath_;
    std::chrono::milliseconds retryInterval_;
    std::unique_ptr<Outbox> outbox_;
    std::unique_ptr<ResultsStore> store_;
    QTimer* retryTimer_ = nullptr;
    QString problem_;
    int waiting_ = -1;
};

// The recorder's writer, on a thread of its own: takes runs and rows and writes them in batches
// into the outbox (a local file: it never waits for the network), then tells the sender.
class ResultsWorker : public QObject {
    Q_OBJECT
public:
    // Rows are written at the latest this long after they came in, or at once when this many wait.
    static constexpr std::chrono::milliseconds kBatchDelay{100};
    static constexpr int kBatchRows = 1000;

    ResultsWorker(ResultsTarget target, QString outboxPath, ResultsSender* sender);
    ~ResultsWorker() override;

    // On the worker's thread, in this order: start(), then any number of the others, last stop().
    // start() marks the runs of processes that are gone as interrupted, then starts the sender.
    void start();
    void putRun(const RunRecord& run);
    void putRows(const QString& runId, const ResultRows& rows);
    // Writes what waits into the outbox and tells the sender.
    void flush();
    // The last flush into the outbox.
    void stop();

signals:
    // The outbox cannot be opened or written.
    void problemChanged(const QString& message);

private:
    void writeOutbox();

    ResultsTarget target_;
    QString outboxPath_;
    ResultsSender* sender_;
    QString owner_;
    std::unique_ptr<Outbox> outbox_;
    std::map<QString, RunRecord> pendingRuns_;
    std::map<QString, ResultRows> pendingRows_;
    int pendingRowCount_ = 0;
    QTimer* batchTimer_ = nullptr;
};

} // namespace ktr
