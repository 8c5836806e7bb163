#include "results/ResultsRecorder.h"

#include "results/ResultsWorker.h"

#include <QFileInfo>
#include <QCoreApplication>
#include <QSysInfo>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QSemaphore>

#include <memory>

namespace ktr {

QString ResultsRecorder::defaultOutboxPath() {
    return QFileInfo(ResultsTarget::defaultPath()).absolutePath() +
           QStringLiteral("/results-outbox.sqlite");
}

ResultsRecorder::ResultsRecorder(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      target_(ResultsTarget::parse(options_.target)) {
    if (options_.outboxPath.isEmpty())
        options_.outboxPath = defaultOutboxPath();
    if (options_.station.isEmpty())
        options_.station = QSysInfo::machineHostName();
    senderThread_ = new QThread;
    sender_ = new ResultsSender(target_, options_.outboxPath, options_.retryInterval);
    sender_->moveToThread(senderThread_);
    connect(senderThread_, &QThread::finished, sender_, &QObject::deleteLater);
    worker_ = new ResultsWorker(target_, options_.outboxPath, sender_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(sender_, &ResultsSender::waitingRunsChanged, this, [this](int runs) {
        waiting_ = runs;
        emit waitingRunsChanged(runs);
    });
    const auto problem = [this](const QString& message) {
        problem_ = message;
        emit problemChanged(message);
    };
    connect(sender_, &ResultsSender::problemChanged, this, problem);
    connect(worker_, &ResultsWorker::problemChanged, this, problem);
    thread_.setObjectName(QStringLiteral("results"));
    senderThread_->setObjectName(QStringLiteral("results send"));
    thread_.start();
    senderThread_->start();
    QMetaObject::invokeMethod(worker_, &ResultsWorker::start, Qt::QueuedConnection);
}

ResultsRecorder::~ResultsRecorder() {
    // The writer never waits for the network: everything handed over lands in the outbox.
    QMetaObject::invokeMethod(worker_, &ResultsWorker::stop, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    // The sender may be in the middle of a send to a server that does not answer.
    QMetaObject::invokeMethod(sender_, &ResultsSender::stop, Qt::QueuedConnection);
    senderThread_->quit();
    if (senderThread_->wait(QDeadlineTimer(options_.exitWait))) {
        delete senderThread_;
        return;
    }
    // Let go: it ends by itself once the server answers (or with the process). What it was
    // sending stays in the outbox until the database has taken it, so nothing is lost.
    qWarning("The results database did not answer within %lld ms; its runs wait in the outbox",
             qlonglong(options_.exitWait.count()));
    connect(senderThread_, &QThread::finished, senderThread_, &QObject::deleteLater);
    senderThread_ = nullptr;
}

bool ResultsRecorder::waitForSender(void (ResultsSender::*call)()) {
    // A semaphore the sender releases; shared, so a sender that answers after we gave up
    // releases one that still exists.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        sender_,
        [s = sender_, call, done] {
            (s->*call)();
            done->release();
        },
        Qt::QueuedConnection);
    if (done->tryAcquire(1, int(options_.exitWait.count()))) {
        // The sender's reports were queued before this returns; take them now.
        QCoreApplication::sendPostedEvents(this);
        return true;
    }
    problem_ = QStringLiteral("The results database %1 did not answer within %2 s; the runs wait "
                              "in the outbox")
                   .arg(target_.text())
                   .arg(double(options_.exitWait.count()) / 1000);
    emit problemChanged(problem_);
    return false;
}

void ResultsRecorder::putRun(const RunRecord& run) {
    QMetaObject::invokeMethod(worker_, [w = worker_, run] { w->putRun(run); },
                              Qt::QueuedConnection);
}

void ResultsRecorder::putRows(const QString& runId, const ResultRows& rows) {
    QMetaObject::invokeMethod(worker_, [w = worker_, runId, rows] { w->putRows(runId, rows); },
                              Qt::QueuedConnection);
}

bool ResultsRecorder::sync() {
    QMetaObject::invokeMethod(worker_, &ResultsWorker::flush, Qt::BlockingQueuedConnection);
    return waitForSender(&ResultsSender::send);
}

bool ResultsRecorder::retryNow() {
    QMetaObject::invokeMethod(worker_, &ResultsWorker::flush, Qt::BlockingQueuedConnection);
    return waitForSender(&ResultsSender::retryNow);
}

} // namespace ktr
