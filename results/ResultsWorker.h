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

// The recorder's side on its own thread: takes runs and rows, writes them in batches into the
// outbox, and sends the outbox to the results database over its own connection. When the
// database cannot be reached it tries again after a while; the runs wait in the outbox meanwhile.
class ResultsWorker : public QObject {
    Q_OBJECT
public:
    // Rows are written at the latest this long after they came in, or at once when this many wait.
    static constexpr std::chrono::milliseconds kBatchDelay{100};
    static constexpr int kBatchRows = 1000;

    ResultsWorker(ResultsTarget target, QString outboxPath, std::chrono::milliseconds retryInterval);
    ~ResultsWorker() override;

    // On the worker's thread, in this order: start(), then any number of the others, last stop().
    void start();
    void putRun(const RunRecord& run);
    void putRows(const QString& runId, const ResultRows& rows);
    // Writes what waits into the outbox and sends the outbox.
    void flush();
    // Tries the database again now instead of waiting for the retry.
    void retryNow();
    // The last flush: into the outbox, and to the database only if it is connected.
    void stop();

signals:
    void waitingRunsChanged(int runs);
    // A message for the operator (the database cannot be reached, its schema is too new, ...);
    // an empty text once it works again.
    void problemChanged(const QString& message);

private:
    void writeOutbox();
    void send(bool mayConnect);
    void setProblem(const QString& message);
    void updateWaiting();

    ResultsTarget target_;
    QString outboxPath_;
    std::chrono::milliseconds retryInterval_;
    QString owner_;
    std::unique_ptr<Outbox> outbox_;
    std::unique_ptr<ResultsStore> store_;
    std::map<QString, RunRecord> pendingRuns_;
    std::map<QString, ResultRows> pendingRows_;
    int pendingRowCount_ = 0;
    QTimer* batchTimer_ = nullptr;
    QTimer* retryTimer_ = nullptr;
    QString problem_;
    int waiting_ = -1;
};

} // namespace ktr
