#include "export/SpreadsheetExport.h"

#include "export/CalcModule.h"
#include "export/CalcOffice.h"
#include "export/SpreadsheetFilters.h"
#include "link/KtrError.h"

#include <QUrl>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <thread>

namespace ktr {

using Clock = std::chrono::steady_clock;

namespace {
constexpr std::chrono::milliseconds kConnectRetry{200};
// A block of rows goes to the office in calls that each take about this long, so that the
// progress moves and Cancel is heeded well within a second, on a fast office and a slow one.
constexpr std::chrono::milliseconds kCallTarget{250};
// The first call's size, before the office's pace is known; and the bounds of any call.
constexpr std::size_t kFirstCallCells = 4096;
constexpr std::size_t kMinCallCells = 256;
constexpr std::size_t kMaxCallCells = 131072;

// Whether the office already has the file open (URLs compared decoded, as the office may encode
// them differently).
bool isOpen(CalcOffice& office, const std::string& fileUrl) {
    const QUrl wanted(QString::fromStdString(fileUrl));
    for (const std::string& url : office.openDocuments())
        if (QUrl(QString::fromStdString(url)).matches(wanted, QUrl::NormalizePathSegments))
            return true;
    return false;
}

// The name under which the workbook remembers how many rows the block at (row, column) of a
// sheet had when this program wrote it last.
std::string rowsPropertyName(const std::string& sheet, qint64 row, qint64 column) {
    return "KTR Control rows at " + sheet + "!" + ExportCells::cellName(row, column).toStdString();
}

CalcOffice::Cell officeCell(const CellValue& value) {
    switch (value.kind) {
    case CellValue::Kind::Number:
        return value.number;
    case CellValue::Kind::Text:
        // A view: the job keeps the text until the call has returned.
        return std::u16string_view(reinterpret_cast<const char16_t*>(value.text.utf16()),
                                   std::size_t(value.text.size()));
    case CellValue::Kind::Empty:
        break;
    }
    return std::monostate{};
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
    CellBlocks blocks;
    int total = 0; // cells in all blocks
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
        job_->cancel = true; // the worker stops after its current call and ends on its own
}

void SpreadsheetExport::start(const QString& workbookPath, CellBlocks blocks) {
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
    job->total = int(std::min<qint64>(ExportCells::cellCount(blocks), INT_MAX));
    job->blocks = std::move(blocks);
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
            writeBlocks(*job);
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

void SpreadsheetExport::writeBlocks(Job& job) {
    std::string sheet;
    std::vector<CalcOffice::Cell> call;
    std::size_t callCells = kFirstCallCells;
    for (const CellBlock& block : job.blocks) {
        if (job.cancel)
            return;
        const std::size_t columns = std::size_t(std::max(block.columns, 1));
        const qint64 rows = block.rows();
        if (block.replacesEarlier) {
            // Rows of a longer block written here before are emptied first; the workbook then
            // remembers this block's length, which covers every row this export writes even
            // when it is cancelled half-way.
            if (sheet.empty())
                sheet = job.office->sheetName();
            const std::string name = rowsPropertyName(sheet, block.row, block.column);
            const std::optional<double> earlier = job.office->workbookNumber(name);
            if (earlier && *earlier > double(rows)) {
                const double stale = std::min(*earlier, double(INT_MAX)) - double(rows);
                job.office->clearBlock(block.row + rows, block.column, qint64(stale),
                                       qint64(columns));
            }
            job.office->setWorkbookNumber(name, double(rows));
            job.lastProgressMs = nowMs();
        }
        for (qint64 r = 0; r < rows && !job.cancel;) {
            const qint64 callRows =
                std::min<qint64>(rows - r, qint64(std::max<std::size_t>(callCells / columns, 1)));
            const auto first = block.cells.begin() + std::ptrdiff_t(std::size_t(r) * columns);
            const auto last = first + std::ptrdiff_t(std::size_t(callRows) * columns);
            call.clear();
            for (auto it = first; it != last; ++it)
                call.push_back(officeCell(*it));
            const Clock::time_point before = Clock::now();
            job.office->writeBlock(block.row + r, block.column, qint64(columns), call.data(),
                                   call.size());
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                Clock::now() - before);
            // The next call sized to the office's pace, within bounds; a call of a few cells
            // (the header) shows the round trip's cost rather than the pace.
            if (call.size() >= kMinCallCells) {
                const double perCellUs =
                    double(std::max<qint64>(took.count(), 1)) / double(call.size());
                callCells = std::clamp(
                    std::size_t(double(std::chrono::microseconds(kCallTarget).count()) / perCellUs),
                    kMinCallCells, kMaxCallCells);
            }
            r += callRows;
            job.lastProgressMs = nowMs();
            const int done = job.done += int(call.size());
            if (job.cellHook)
                job.cellHook(done);
        }
    }
}

void SpreadsheetExport::watch() {
    if (!job_)
        return;
    const int done = job_->done;
    if (done != shownProgress_) {
        shownProgress_ = done;
        emit progress(done, job_->total);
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
