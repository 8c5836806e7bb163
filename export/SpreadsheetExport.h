#pragma once

#include "export/ExportCells.h"
#include "export/OfficeProcess.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace ktr {

class CalcModule;
class CalcOffice;

// Writes a list of cells into a workbook in the spreadsheet office, without ever blocking the
// user-interface thread: the office calls run on a worker thread of their own, and a watchdog on
// this thread gives up when the office does not start or a call does not return in time, ending
// the office's process group if this program started it. The office is started when nothing
// accepts on the pipe, and reused from one export to the next; the workbook is left open and
// unsaved for the operator. One export at a time.
class SpreadsheetExport : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool ok = false;
        bool cancelled = false;
        QString detail; // why it failed, for the log; empty on success
    };

    SpreadsheetExport(CalcModule& module, OfficeOptions options, QObject* parent = nullptr);
    ~SpreadsheetExport() override;

    // Starts writing the blocks into the workbook file. finished() follows, also on failure; when
    // the spreadsheet module is missing it comes at once, before start() returns.
    void start(const QString& workbookPath, CellBlocks blocks);
    bool running() const { return job_ != nullptr; }
    // Stops after the call being made (a part of a block, well under a second); the export then
    // ends as cancelled.
    void cancel();
    // The outcome of the export that finished last.
    const Result& result() const { return result_; }

    const OfficeOptions& options() const { return options_; }
    // Takes effect with the next export.
    void setOptions(OfficeOptions options) { options_ = std::move(options); }
    OfficeProcess& process() { return *process_; }
    // The connection the exports use (created on first use), for reading back what was written.
    // Only while no export runs.
    std::shared_ptr<CalcOffice> office() const { return office_; }
    // Called on the worker thread after each call that wrote cells, with the number written so far.
    void setCellHook(std::function<void(int)> hook) { cellHook_ = std::move(hook); }

    // How often the watchdog looks at the worker.
    static constexpr std::chrono::milliseconds kWatchInterval{50};

signals:
    void progress(int done, int total);
    void finished();

private:
    struct Job;
    static void run(const std::shared_ptr<Job>& job);
    static void writeBlocks(Job& job);
    void watch();
    void finish(Result result);

    CalcModule& module_;
    OfficeOptions options_;
    std::shared_ptr<OfficeProcess> process_;
    std::shared_ptr<CalcOffice> office_;
    std::shared_ptr<Job> job_;
    std::function<void(int)> cellHook_;
    QTimer watchdog_;
    Result result_;
    int shownProgress_ = -1;
};

} // namespace ktr
