/*
 * Records results through two QObjects, each on its own thread with a lowered priority.
 * ResultsWorker gathers runs and rows in memory and writes them in one transaction into a local
 * outbox, at most kBatchDelay after the first waits or at once at kBatchRows rows. It then queues
 * send() on ResultsSender, which copies the outbox into the results database through a
 * ResultsStore it creates when first needed. After a failure the sender drops that connection and
 * reconnects on its single-shot retry timer. The worker's start() opens the outbox and marks the
 * runs of dead processes first, then queues the sender's start().
 */
#include "results/ResultsWorker.h"

#include "link/KtrError.h"
#include "results/Outbox.h"
#include "results/ResultsStore.h"

#include <QMetaObject>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ktr {

namespace {
// The recorder's threads give way to the step timer's: on a machine with more work than cores
// the thread that runs the test gets the processor first, and recording still goes on.
constexpr int kRecorderNice = 10;

// Linux applies a nice value given for a thread id to that thread alone, so only the calling
// thread gives way.
void lowerThreadPriority() {
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), kRecorderNice);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Sender

ResultsSender::ResultsSender(ResultsTarget target, QString outboxPath,
                             std::chrono::milliseconds retryInterval)
    : target_(std::move(target)), outboxPath_(std::move(outboxPath)),
      retryInterval_(retryInterval) {}

ResultsSender::~ResultsSender() = default;

// The timer is made here rather than in the constructor, so it belongs to the thread that runs
// start().
void ResultsSender::start() {
    lowerThreadPriority();
    retryTimer_ = new QTimer(this);
    retryTimer_->setSingleShot(true);
    retryTimer_->setInterval(retryInterval_);
    connect(retryTimer_, &QTimer::timeout, this, [this] { sendNow(true); });
    // When the outbox cannot be opened, outbox_ stays empty and every later sendNow returns at
    // once.
    try {
        outbox_ = std::make_unique<Outbox>(outboxPath_);
    } catch (const KtrError& e) {
        outbox_.reset();
        setProblem(e.message());
        return;
    }
    sendNow(true);
}

void ResultsSender::send() {
    // Before start() this does nothing. While a retry is pending it only sends over a connection
    // that already exists, and after a failure there is none, so each new batch does not bring a
    // connection attempt of its own.
    if (retryTimer_)
        sendNow(!retryTimer_->isActive());
}

void ResultsSender::retryNow() {
    if (!retryTimer_)
        return;
    retryTimer_->stop();
    sendNow(true);
}

void ResultsSender::stop() {
    if (retryTimer_)
        retryTimer_->stop();
    // Sends over a connection that is already open and never opens one, then closes the store
    // before the outbox.
    sendNow(false);
    store_.reset();
    outbox_.reset();
}

void ResultsSender::sendNow(bool mayConnect) {
    if (!outbox_)
        return;
    try {
        // The store is made on first need; its constructor opens and migrates the database.
        if (!store_) {
            if (!mayConnect) {
                updateWaiting();
                return;
            }
            store_ = std::make_unique<ResultsStore>(target_);
        }
        outbox_->sendTo(*store_);
        // setProblem emits only on a change, so a run of successes sends no signal after the first
        // one.
        setProblem(QString());
    } catch (const KtrError& e) {
        // A lost connection is made anew at the next try.
        store_.reset();
        setProblem(e.message());
        // A retry already pending is not restarted, so repeated failures do not push it further
        // off.
        if (retryTimer_ && !retryTimer_->isActive())
            retryTimer_->start();
    }
    updateWaiting();
}

void ResultsSender::setProblem(const QString& message) {
    if (message == problem_)
        return;
    problem_ = message;
    emit problemChanged(message);
}

void ResultsSender::updateWaiting() {
    int waiting = 0;
    try {
        // When the count cannot be read, the last count stays. waiting_ starts at -1, so the first
        // count is always emitted, even 0.
        waiting = outbox_ ? outbox_->waitingRuns(target_.text()) : 0;
    } catch (const KtrError&) {
        return;
    }
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    emit waitingRunsChanged(waiting);
}

// ---------------------------------------------------------------------------------------------
// Writer

ResultsWorker::ResultsWorker(ResultsTarget target, QString outboxPath, ResultsSender* sender)
    : target_(std::move(target)), outboxPath_(std::move(outboxPath)), sender_(sender) {}

ResultsWorker::~ResultsWorker() = default;

void ResultsWorker::start() {
    lowerThreadPriority();
    // The token is written with each run and tells later processes whose runs these are.
    owner_ = Outbox::processToken();
    batchTimer_ = new QTimer(this);
    batchTimer_->setSingleShot(true);
    batchTimer_->setInterval(kBatchDelay);
    connect(batchTimer_, &QTimer::timeout, this, &ResultsWorker::flush);
    try {
        outbox_ = std::make_unique<Outbox>(outboxPath_);
        // Done before the sender is started below.
        outbox_->markInterrupted(&Outbox::processAlive);
    } catch (const KtrError& e) {
        outbox_.reset();
        emit problemChanged(e.message());
        return;
    }
    // Queued, so start() runs on the sender's thread.
    QMetaObject::invokeMethod(sender_, &ResultsSender::start, Qt::QueuedConnection);
}

void ResultsWorker::putRun(const RunRecord& run) {
    // Keyed by run id: a newer record of the same run replaces one that still waits.
    pendingRuns_[run.info.runId] = run;
    if (!batchTimer_->isActive())
        batchTimer_->start();
}

void ResultsWorker::putRows(const QString& runId, const ResultRows& rows) {
    ResultRows& to = pendingRows_[runId];
    to.insert(to.end(), rows.begin(), rows.end());
    pendingRowCount_ += int(rows.size());
    // The timer is not restarted by later rows, so rows that arrive every 10 ms are still written
    // 100 ms after the first one.
    if (pendingRowCount_ >= kBatchRows)
        flush();
    else if (!batchTimer_->isActive())
        batchTimer_->start();
}

void ResultsWorker::flush() {
    batchTimer_->stop();
    // With nothing waiting the sender is not woken.
    if (pendingRuns_.empty() && pendingRows_.empty())
        return;
    writeOutbox();
    QMetaObject::invokeMethod(sender_, &ResultsSender::send, Qt::QueuedConnection);
}

void ResultsWorker::stop() {
    if (batchTimer_)
        batchTimer_->stop();
    // Writes without telling the sender; its own stop() sends what it can.
    writeOutbox();
    outbox_.reset();
}

void ResultsWorker::writeOutbox() {
    if (!outbox_ || (pendingRuns_.empty() && pendingRows_.empty()))
        return;
    try {
        // Runs go in before rows, and all of them in one transaction.
        outbox_->begin();
        for (const auto& [id, run] : pendingRuns_)
            outbox_->putRun(target_.text(), owner_, run);
        for (const auto& [id, rows] : pendingRows_)
            outbox_->putRows(id, rows);
        outbox_->commit();
    } catch (const KtrError& e) {
        // Kept in memory: the next flush tries again.
        outbox_->rollback();
        emit problemChanged(e.message());
        return;
    }
    // Cleared only after the commit, so anything that failed is written again by the next flush.
    pendingRuns_.clear();
    pendingRows_.clear();
    pendingRowCount_ = 0;
}

} // namespace ktr
