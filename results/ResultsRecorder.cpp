#include "results/ResultsRecorder.h"

#include "results/ResultsWorker.h"

#include <QFileInfo>
#include <QCoreApplication>
#include <QSysInfo>
#include <QMetaObject>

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
    worker_ = new ResultsWorker(target_, options_.outboxPath, options_.retryInterval);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &ResultsWorker::waitingRunsChanged, this, [this](int runs) {
        waiting_ = runs;
        emit waitingRunsChanged(runs);
    });
    connect(worker_, &ResultsWorker::problemChanged, this, [this](const QString& message) {
        problem_ = message;
        emit problemChanged(message);
    });
    thread_.setObjectName(QStringLiteral("results"));
    thread_.start();
    QMetaObject::invokeMethod(worker_, &ResultsWorker::start, Qt::QueuedConnection);
}

ResultsRecorder::~ResultsRecorder() {
    QMetaObject::invokeMethod(worker_, &ResultsWorker::stop, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void ResultsRecorder::putRun(const RunRecord& run) {
    QMetaObject::invokeMethod(worker_, [w = worker_, run] { w->putRun(run); },
                              Qt::QueuedConnection);
}

void ResultsRecorder::putRows(const QString& runId, const ResultRows& rows) {
    QMetaObject::invokeMethod(worker_, [w = worker_, runId, rows] { w->putRows(runId, rows); },
                              Qt::QueuedConnection);
}

void ResultsRecorder::sync() {
    QMetaObject::invokeMethod(worker_, &ResultsWorker::flush, Qt::BlockingQueuedConnection);
    // The worker's reports were queued before this returns; take them now.
    QCoreApplication::sendPostedEvents(this);
}

void ResultsRecorder::retryNow() {
    QMetaObject::invokeMethod(worker_, &ResultsWorker::flush, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(worker_, &ResultsWorker::retryNow, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);
}

} // namespace ktr
