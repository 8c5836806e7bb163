#include "export/SpreadsheetExport.h"

#include "export/CalcModule.h"
#include "export/CalcOffice.h"
#include "export/SpreadsheetFilters.h"
#include "link/KtrError.h"

#include <QUrl>

#include <atomic>
#include <mutex>
#include <thread>

namespace ktr {

using Clock = std::chrono::steady_clock;

namespace {
constexpr std::chrono::milliseconds kConnectRetry{200};
constexpr std::size_t kCellsPerCall = 64;

// Whether the office already has the file open (URLs compared decoded, as the office may encode
// them differently).
bool isOpen(CalcOffice& office, const std::string& fileUrl) {
    const QUrl wanted(QString::fromStdString(fileUrl));
    for (const std::string& url : office.openDocuments())
        if (QUrl(QString::fromStdString(url)).matches(wanted, QUrl::NormalizePathSegments))
            return true;
    return false;
}

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}
} // namespace

// What the worker thread and the watchdog share. The worker owns its copies of everything it
// touches, so a job that the watchdog gave up on can run on (or stay stuck) harmlessly.
struct SpreadsheetExport::Job {
    enum Phase { Connecting, Opening, Writing };

    std::shared_ptr<CalcOffice> office;
    std::shared_ptr<OfficeProcess> process;
    OfficeOptions options;
    std::string fileUrl;
    std::vector<std::pair<CellWrite, std::string>> cells;
    std::function<void(int)> cellHook;

    std::atomic<int> phase{Connecting};
    std::atomic<int> done{0};
    std::atomic<qint64> startedMs{0};
    std::atomic<qint64> lastProgressMs{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    bool ok = false;
    bool cancelled = false;
    QString detail;
};

SpreadsheetExport::SpreadsheetExport(CalcModule& module, OfficeOptions options, QObject* parent)
    : QObject(parent), module_(module), options_(std::move(options)),
      process_(std::make_shared<OfficeProcess>()) {
    watchdog_.setInterval(kWatchInterval);
    connect(&watchdog_, &QTimer::timeout, this, &SpreadsheetExport::watch);
}

SpreadsheetExport::~SpreadsheetExport() {
    if (job_)
        job_->cancel = true; // the worker stops at its next cell and ends on its own
}

void SpreadsheetExport::start(const QString& workbookPath, CellList cells) {
    if (job_)
        throw KtrError(QStringLiteral("An export is already running"));
    result_ = {};
    shownProgress_ = -1;
    auto job = std::make_shared<Job>();
    try {
        if (!office_)
            office_ = module_.createOffice();
    } catch (const KtrError& e) {
        job_ = job;
        finish({false, false, e.message()});
        return;
    }
    job->office = office_;
    job->process = process_;
    job->options = options_;
    job->fileUrl = QUrl::fromLocalFile(workbookPath).toString(QUrl::FullyEncoded).toStdString();
    job->cells.reserve(cells.size());
    for (CellWrite& c : cells) {
        std::string text = c.text.toStdString();
        job->cells.emplace_back(std::move(c), std::move(text));
    }
    job->cellHook = cellHook_;
    job->startedMs = nowMs();
    job->lastProgressMs = job->startedMs.load();
    job_ = job;
    std::thread([job] { run(job); }).detach();
    watchdog_.start();
}

void SpreadsheetExport::cancel() {
    if (job_)
        job_->cancel = true;
}

void SpreadsheetExport::run(const std::shared_ptr<Job>& job) {
    bool ok = false;
    QString detail;
    try {
        const std::string pipe = job->options.pipeName.toStdString();
        bool started = false;
        while (!job->office->connect(pipe)) {
            if (job->cancel)
                break;
            if (!started) {
                job->process->start(job->options);
                started = true;
            }
            std::this_thread::sleep_for(kConnectRetry);
        }
        if (!job->cancel) {
            job->phase = Job::Opening;
            job->lastProgressMs = nowMs();
            const bool wasOpen = isOpen(*job->office, job->fileUrl);
            const QString filter = QString::fromStdString(job->office->openWorkbook(job->fileUrl));
            QString refused;
            if (!isSpreadsheetFilter(filter))
                refused = QStringLiteral("the office opened the file as '") + filter +
                          QStringLiteral("', not as a workbook");
            else if (job->office->workbookReadOnly())
                refused = QStringLiteral("the workbook is locked or write-protected: the office "
                                         "opened it for reading only");
            if (!refused.isEmpty()) {
                if (!wasOpen) // a document the operator had open stays open
                    job->office->closeWorkbook();
                throw KtrError(refused);
            }
            job->phase = Job::Writing;
            job->lastProgressMs = nowMs();
            // Runs of neighbouring cells in one row go in one call (a round trip to the office
            // costs far more than a cell); a text that must stay a text goes alone.
            const auto& cells = job->cells;
            std::vector<std::string> run;
            for (std::size_t i = 0; i < cells.size() && !job->cancel;) {
                const CellWrite& first = cells[i].first;
                std::size_t end = i + 1;
                if (!first.plainText)
                    while (end < cells.size() && end - i < kCellsPerCall &&
                           !cells[end].first.plainText && cells[end].first.row == first.row &&
                           cells[end].first.column == first.column + qint64(end - i))
                        ++end;
                if (end - i == 1) {
                    job->office->writeCell(first.row, first.column, cells[i].second,
                                           first.plainText);
                } else {
                    run.clear();
                    for (std::size_t k = i; k < end; ++k)
                        run.push_back(cells[k].second);
                    job->office->writeRow(first.row, first.column, run);
                }
                job->lastProgressMs = nowMs();
                for (; i < end; ++i) {
                    const int done = ++job->done;
                    if (job->cellHook)
                        job->cellHook(done);
                }
            }
            ok = !job->cancel;
        }
    } catch (const KtrError& e) {
        detail = e.message();
    } catch (const std::exception& e) {
        detail = QString::fromStdString(e.what());
    } catch (...) {
        detail = QStringLiteral("unknown failure in the office");
    }
    std::lock_guard lock(job->mutex);
    job->ok = ok;
    job->cancelled = job->cancel && detail.isEmpty();
    job->detail = detail;
    job->finished = true;
}

void SpreadsheetExport::watch() {
    if (!job_)
        return;
    const int done = job_->done;
    if (done != shownProgress_) {
        shownProgress_ = done;
        emit progress(done, int(job_->cells.size()));
    }
    if (job_->finished) {
        std::lock_guard lock(job_->mutex);
        finish({job_->ok, job_->cancelled, job_->detail});
        return;
    }
    const qint64 now = nowMs();
    const bool connecting = job_->phase == Job::Connecting;
    const qint64 since = connecting ? job_->startedMs.load() : job_->lastProgressMs.load();
    const auto deadline = connecting ? options_.startDeadline : options_.callDeadline;
    if (now - since <= deadline.count())
        return;
    // The office hangs or never came up: end it if it is ours, and give up on the worker (it
    // finishes on its own once its call fails, or stays stuck on an office that is not ours).
    job_->cancel = true;
    process_->killGroup();
    office_.reset(); // the next export connects afresh
    finish({false, false,
             connecting ? QStringLiteral("the office did not start within %1 s")
                              .arg(options_.startDeadline.count() / 1000.0)
                        : QStringLiteral("the office did not answer within %1 s")
                              .arg(options_.callDeadline.count() / 1000.0)});
}

void SpreadsheetExport::finish(Result result) {
    watchdog_.stop();
    job_.reset();
    result_ = std::move(result);
    emit finished();
}

} // namespace ktr
