#pragma once

#include "export/ExportCells.h"
#include "export/ExportOptionsDialog.h"
#include "export/ExportSettings.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace ktr {

class ReportTable;
class SpreadsheetExport;
class StepTable;
struct ReportHeader;

// What the "Send to Excel" and "Excel Options" buttons of the sequence window and the test
// window do. The windows only call these; the options, the options file and the office live here.
class ExportActions : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kNoWorkbook = "Excel-File konnte nicht gelesen werden!";
    static constexpr const char* kOfficeFailed = "Excel konnte nicht gestartet werden!";

    // `programFolder` is read at each use (it is set while the program starts). Messages and
    // errors go to `showError`.
    ExportActions(ExportSettings& settings, const QString& programFolder,
                  ExportOptionsDialog::ShowError showError, SpreadsheetExport& exporter,
                  QObject* parent = nullptr);
    ~ExportActions() override;

    // Program start: the options dialog is made (loading the options file) and kept hidden for
    // the first "Excel Options".
    void prepareOptions(QWidget* parent);
    // "Excel Options": the options dialog, modal; afterwards it is released, so the next opening
    // loads the file afresh.
    void openOptions(QWidget* parent);
    // The test window was created: row "1", column "1" and no workbook in memory.
    void resetForTestWindow();

    // "Send to Excel" of the sequence window and of the test window. Both return when the export
    // has ended; the window stays responsive meanwhile and a progress dialog shows the export.
    void sendSequence(QWidget* parent, const StepTable& sequence);
    void sendTestReport(QWidget* parent, const ReportTable& report, const ReportHeader& header,
                        const QString& startDate);

    QString settingsPath() const;
    ExportOptionsDialog* optionsDialog() const { return options_; }
    // Tests replace the file chooser of the options dialogs made from now on.
    void setFileChooser(ExportOptionsDialog::FileChooser chooser);

private:
    // Loads the options and checks the workbook; false (message shown) when the export stops.
    bool commonStart();
    void write(QWidget* parent, CellBlocks blocks);

    ExportSettings& settings_;
    const QString& programFolder_;
    ExportOptionsDialog::ShowError showError_;
    SpreadsheetExport& exporter_;
    ExportOptionsDialog::FileChooser chooser_;
    QPointer<ExportOptionsDialog> options_;
};

} // namespace ktr
