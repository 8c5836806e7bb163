/*
 * Serves a window's queries on a separate QThread. A BrowserWorker lives on that thread and owns
 * the lazily made ResultsStore. post() numbers each request with a ticket and queues the work to
 * the worker. It then queues the answer, or a failed() signal for a KtrError, back to this
 * object's thread. A shared Gate stops answers once the browser is being destroyed. The destructor
 * waits only kCloseWait for the thread before leaving it to delete itself.
 */
#include "results/ResultsBrowser.h"

#include "link/FileReplace.h"
#include "link/KtrError.h"
#include "results/ResultsCsv.h"
#include "results/ResultsStore.h"

#include <QMetaObject>
#include <QDeadlineTimer>
#include <QMutex>

#include <memory>

namespace ktr {

// The browser's side on its thread: the connection, opened at the first request (and again after
// one failed).
class BrowserWorker : public QObject {
public:
    explicit BrowserWorker(QString target) : target_(std::move(target)) {}
    // A KtrError thrown while making the store reaches post()'s handler like any query error. The
    // next request then tries to connect again.
    ResultsStore& store() {
        if (!store_)
            store_ = std::make_unique<ResultsStore>(ResultsTarget::parse(target_));
        return *store_;
    }
    void drop() { store_.reset(); }

private:
    QString target_;
    std::unique_ptr<ResultsStore> store_;
};

struct ResultsBrowser::Gate {
    QMutex mutex;
    bool open = true;
};

ResultsBrowser::ResultsBrowser(const QString& target, QObject* parent)
    : QObject(parent), gate_(std::make_shared<Gate>()), thread_(new QThread),
      worker_(new BrowserWorker(target)) {
    // The worker is deleted on its own thread once the thread's event loop has ended.
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->setObjectName(QStringLiteral("results search"));
    thread_->start();
}

ResultsBrowser::~ResultsBrowser() {
    {
        // No answer is posted to this object from here on; those posted already go with it.
        QMutexLocker lock(&gate_->mutex);
        gate_->open = false;
    }
    thread_->quit();
    // When the wait succeeds, the thread has ended and can be deleted here. When it times out, the
    // thread deletes itself once the running query ends. Answers from that query stop at the
    // closed gate.
    if (thread_->wait(QDeadlineTimer(kCloseWait))) {
        delete thread_;
        return;
    }
    // A query on a server that does not answer: the thread is let go and ends after it.
    connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
}

// Runs `work(store, ticket)` on the worker's thread; its answer (a function to call here) or its error
// comes back queued to this object, so an answer for a browser already gone is dropped.
template <typename Work>
quint64 ResultsBrowser::post(Work work) {
    // Tickets start at 1 and go up by one per request. Only the browser's own thread increments
    // the counter.
    const quint64 ticket = ++nextTicket_;
    ResultsBrowser* self = this;
    BrowserWorker* w = worker_;
    std::shared_ptr<Gate> gate = gate_;
    // The lambda captures raw pointers and a copy of the gate. The gate is shared, so it outlives
    // the browser for as long as any request is queued or running.
    QMetaObject::invokeMethod(
        worker_,
        [self, w, gate, ticket, work] {
            std::function<void(ResultsBrowser&)> answer;
            try {
                answer = work(w->store(), ticket);
            } catch (const KtrError& e) {
                // Any KtrError drops the connection, including the "no longer in the database"
                // error raised by run().
                w->drop(); // a lost connection is made anew at the next request
                answer = [ticket, message = e.message()](ResultsBrowser& b) {
                    emit b.failed(ticket, message);
                };
            }
            // The mutex is held while checking and posting. The destructor's closing of the gate
            // therefore can never fall between the check and the post.
            QMutexLocker lock(&gate->mutex);
            if (gate->open)
                QMetaObject::invokeMethod(
                    self, [self, answer] { answer(*self); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return ticket;
}

quint64 ResultsBrowser::count(const RunFilter& filter) {
    return post([filter](ResultsStore& store, quint64 ticket) {
        const qint64 n = store.countRuns(filter);
        return std::function<void(ResultsBrowser&)>(
            [ticket, n](ResultsBrowser& b) { emit b.counted(ticket, n); });
    });
}

quint64 ResultsBrowser::page(const RunFilter& filter, const std::optional<RunKey>& after,
                             qint64 skip, int limit) {
    return pageOf([filter, after, skip, limit](ResultsStore& store) {
        return store.findRunsAfter(filter, after, limit, skip);
    });
}

quint64 ResultsBrowser::pageBefore(const RunFilter& filter, const std::optional<RunKey>& before,
                                   qint64 skip, int limit) {
    return pageOf([filter, before, skip, limit](ResultsStore& store) {
        return store.findRunsBefore(filter, before, limit, skip);
    });
}

// The pages share the store's paging through one helper. Each caller only says which read to make.
quint64 ResultsBrowser::pageOf(std::function<std::vector<RunRecord>(ResultsStore&)> read) {
    return post([read = std::move(read)](ResultsStore& store, quint64 ticket) {
        // The page is held through a shared_ptr, so copying the answer function shares one vector
        // instead of copying the runs.
        auto runs = std::make_shared<std::vector<RunRecord>>(read(store));
        return std::function<void(ResultsBrowser&)>(
            [ticket, runs](ResultsBrowser& b) { emit b.paged(ticket, *runs); });
    });
}

quint64 ResultsBrowser::run(const QString& runId) {
    return post([runId](ResultsStore& store, quint64 ticket) {
        const std::optional<RunRecord> run = store.run(runId);
        if (!run)
            throw KtrError(QStringLiteral("The run %1 is no longer in the results database").arg(runId));
        auto rows = std::make_shared<ResultRows>(store.rows(runId));
        return std::function<void(ResultsBrowser&)>(
            [ticket, run = *run, rows](ResultsBrowser& b) { emit b.runRead(ticket, run, *rows); });
    });
}

quint64 ResultsBrowser::exportCsv(const RunFilter& filter,
                                  const std::vector<std::pair<qint64, qint64>>& ranges,
                                  const QString& path) {
    return post([filter, ranges, path](ResultsStore& store, quint64 ticket) {
        // Runs are read by list position, up to 500 per query. A range (1000, 1200) becomes reads
        // at 1000, 1500 and 2000 of 500, 500 and 200. An empty page ends that range early when the
        // list has become shorter.
        constexpr int kChunk = 500;
        QByteArray out = ResultsCsv::headerLine();
        qint64 runs = 0;
        qint64 rowCount = 0;
        for (const auto& [first, count] : ranges) {
            for (qint64 done = 0; done < count;) {
                const int limit = int(std::min<qint64>(kChunk, count - done));
                const std::vector<RunRecord> page = store.findRuns(filter, first + done, limit);
                if (page.empty())
                    break;
                for (const RunRecord& run : page) {
                    const ResultRows rows = store.rows(run.info.runId);
                    rowCount += qint64(rows.size());
                    // The row limit is checked across all ranges before each run is appended.
                    // Going over it throws before the file is touched, so nothing is written.
                    if (rowCount > kMaxExportRows)
                        throw KtrError(QStringLiteral("The selected runs hold more than %1 rows: "
                                                      "select fewer runs to export")
                                           .arg(kMaxExportRows));
                    ResultsCsv::appendRun(out, run, rows);
                    ++runs;
                }
                done += qint64(page.size());
            }
        }
        // The whole CSV is built in memory first and is written only once every run has been read.
        replaceFile(path, out, LinkAtTarget::Follow);
        return std::function<void(ResultsBrowser&)>([ticket, path, runs, rowCount](ResultsBrowser& b) {
            emit b.exported(ticket, path, runs, rowCount);
        });
    });
}

} // namespace ktr
