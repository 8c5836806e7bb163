#pragma once

#include <QProgressDialog>

namespace ktr {

class SpreadsheetExport;

// Shows a running export: how many cells are written, with "Cancel". It appears only when the
// export takes a moment (starting the office can take seconds) and keeps the program responsive
// while it waits.
class ExportProgressDialog : public QProgressDialog {
    Q_OBJECT
public:
    static constexpr int kShowAfterMs = 300;

    ExportProgressDialog(SpreadsheetExport& exporter, int cells, QWidget* parent = nullptr);

    // Runs the event loop until the export has ended.
    void waitForEnd();

private:
    SpreadsheetExport& exporter_;
};

} // namespace ktr
