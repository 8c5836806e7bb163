/*
 * Wraps a running SpreadsheetExport in a window-modal progress dialog. The exporter's progress
 * signal moves the bar and the label, and Cancel forwards to the exporter's cancel(). waitForEnd()
 * runs a local event loop until the exporter emits finished, and shows the dialog only when the
 * export is still running after kShowAfterMs.
 */
#include "export/ExportProgressDialog.h"

#include "export/SpreadsheetExport.h"

#include <QEventLoop>
#include <QTimer>

namespace ktr {

ExportProgressDialog::ExportProgressDialog(SpreadsheetExport& exporter, int cells, QWidget* parent)
    : QProgressDialog(parent), exporter_(exporter) {
    setObjectName(QStringLiteral("ExportProgress"));
    setWindowTitle(QStringLiteral("Send to Excel"));
    setLabelText(QStringLiteral("Starting LibreOffice Calc and writing %1 cells...").arg(cells));
    setRange(0, cells);
    setValue(0);
    setWindowModality(Qt::WindowModal);
    // With auto close and auto reset off, reaching the maximum neither hides nor resets the
    // dialog; waitForEnd() hides it itself.
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(kShowAfterMs);
    setMinimumWidth(fontMetrics().horizontalAdvance(labelText()) + 80);
    connect(&exporter_, &SpreadsheetExport::progress, this, [this](int done, int total) {
        // A done of 0 keeps the starting text about the office starting up.
        if (done > 0)
            setLabelText(QStringLiteral("Writing cell %1 of %2...").arg(done).arg(total));
        setValue(done);
    });
    connect(this, &QProgressDialog::canceled, &exporter_, &SpreadsheetExport::cancel);
}

void ExportProgressDialog::waitForEnd() {
    if (!exporter_.running())
        return;
    QEventLoop loop;
    connect(&exporter_, &SpreadsheetExport::finished, &loop, &QEventLoop::quit);
    // Shown after a moment even while no cell is written yet (the office is starting).
    QTimer::singleShot(kShowAfterMs, this, [this] {
        if (exporter_.running())
            show();
    });
    if (exporter_.running())
        loop.exec();
    hide();
}

} // namespace ktr
