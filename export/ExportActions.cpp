/*
 * Carries out the export buttons. commonStart resets the start position to row "1", column "1",
 * loads the options file into the shared settings and checks that the workbook is a file. The send
 * functions then build cell blocks with ExportCells, and write hands them to the exporter while a
 * progress dialog waits for the end. The options dialog is held through a QPointer and deleted
 * after each modal use, so the next opening makes a new one.
 */
#include "export/ExportActions.h"

#include "export/ExportProgressDialog.h"
#include "export/ProfileTable.h"
#include "export/SpreadsheetExport.h"
#include "link/KtrError.h"
#include "link/NumberText.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace ktr {

ExportActions::ExportActions(ExportSettings& settings, const QString& programFolder,
                             ExportOptionsDialog::ShowError showError, SpreadsheetExport& exporter,
                             QObject* parent)
    : QObject(parent), settings_(settings), programFolder_(programFolder),
      showError_(std::move(showError)), exporter_(exporter) {}

// The QPointer is null if the dialog was never made or its parent already deleted it; deleting
// null does nothing.
ExportActions::~ExportActions() {
    delete options_.data();
}

QString ExportActions::settingsPath() const {
    return ExportSettingsFile::pathIn(programFolder_);
}

void ExportActions::setFileChooser(ExportOptionsDialog::FileChooser chooser) {
    chooser_ = std::move(chooser);
    if (options_ && chooser_)
        options_->setFileChooser(chooser_);
}

void ExportActions::prepareOptions(QWidget* parent) {
    // Any earlier dialog is deleted first, so at most one exists.
    delete options_.data();
    options_ = new ExportOptionsDialog(settings_, settingsPath(), showError_, parent);
    if (chooser_)
        options_->setFileChooser(chooser_);
}

void ExportActions::openOptions(QWidget* parent) {
    if (!options_)
        prepareOptions(parent);
    else if (options_->parentWidget() != parent) // made at start: shown over the calling window
        options_->setParent(parent, options_->windowFlags());
    QPointer<ExportOptionsDialog> dialog = options_;
    dialog->exec();
    // The QPointer copy becomes null if the dialog was destroyed during exec, so this delete
    // cannot free it twice.
    delete dialog.data(); // released and forgotten: the next opening makes a new one
}

void ExportActions::resetForTestWindow() {
    settings_.startRow = QStringLiteral("1");
    settings_.startColumn = QStringLiteral("1");
    settings_.workbookPath.clear();
}

bool ExportActions::commonStart() {
    // Row and column are reset on every export, before the options file is loaded.
    settings_.startRow = QStringLiteral("1");
    settings_.startColumn = QStringLiteral("1");
    try {
        ExportSettingsFile::load(settingsPath(), settings_);
    } catch (const KtrError& e) {
        showError_(e.message());
        return false;
    }
    // False for a missing path, a folder or an empty path.
    if (!QFileInfo(settings_.workbookPath).isFile()) {
        showError_(QString::fromLatin1(kNoWorkbook));
        return false;
    }
    return true;
}

void ExportActions::sendSequence(QWidget* parent, const StepTable& sequence) {
    // The sequence export writes to fixed places, so unlike the test report it parses no start row
    // or column.
    const ProfileTable profile = ProfileTable::fromSequence(sequence);
    if (!commonStart())
        return;
    write(parent, ExportCells::sequence(profile));
}

void ExportActions::sendTestReport(QWidget* parent, const ReportTable& report,
                                   const ReportHeader& header, const QString& startDate) {
    if (!commonStart())
        return;
    qint32 row = 0;
    qint32 column = 0;
    try {
        // A text that is not a 32-bit integer throws KtrError; its message is shown and nothing is
        // exported.
        row = toInt32(settings_.startRow);
        column = toInt32(settings_.startColumn);
    } catch (const KtrError& e) {
        showError_(e.message());
        return;
    }
    write(parent, ExportCells::testReport(row, column, header, startDate, report));
}

void ExportActions::write(QWidget* parent, CellBlocks blocks) {
    {
        // Gone before any message of the export is shown: a progress dialog left behind (or
        // one that shows itself after its delay) would hold the input behind the message box.
        ExportProgressDialog progress(
            exporter_, int(std::min<qint64>(ExportCells::cellCount(blocks), INT_MAX)), parent);
        // Started only once the dialog exists, so the dialog can follow the export from its start.
        exporter_.start(settings_.workbookPath, std::move(blocks));
        progress.waitForEnd();
    }
    const SpreadsheetExport::Result& result = exporter_.result();
    // A cancelled export shows nothing; on failure the detail goes only to the log and the
    // operator sees the fixed message.
    if (!result.ok && !result.cancelled) {
        qWarning("Spreadsheet export failed: %s", qPrintable(result.detail));
        showError_(QString::fromLatin1(kOfficeFailed));
    }
}

} // namespace ktr
