/*
 * Builds the export options dialog: a workbook field that is filled only through the file chooser,
 * plus row and column fields, all filled from the options file when the dialog is made. "..." asks
 * the replaceable chooser (by default a non-native Qt file dialog) for an existing file. "Close"
 * copies the three fields into the caller's settings, saves them, and accepts the dialog only when
 * the save succeeded. Load and save failures both go through reported(), which hands the error
 * text to showError_ and returns false.
 */
#include "export/ExportOptionsDialog.h"

#include "link/KtrError.h"
#include "tool/FileDialogLook.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ktr {

namespace {

// Returns the single chosen existing file, or an empty text when the operator cancels or picks
// nothing; Button1Click treats empty as "keep the current workbook".
QString chooseWithDialog(QWidget* parent, const QString& caption, const QString& filters) {
    QFileDialog dialog(parent, caption, QString(), filters);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    prepareFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// Runs a step whose failure the operator must see; returns false when it failed.
bool reported(const ExportOptionsDialog::ShowError& showError, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const KtrError& e) {
        // KtrError carries a message meant for the operator; other standard exceptions fall back
        // to what(), decoded from the local 8-bit encoding. Exceptions of any other type are not
        // caught here.
        showError(e.message());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace

// Each ";;" separates one filter choice of the file dialog, and the first one is the one selected
// when it opens.
QString ExportOptionsDialog::fileFilters() {
    return QStringLiteral("Spreadsheets (*.ods *.xlsx *.xls);;Excel Files (*.xls);;Planmaker(*.pmd)");
}

ExportOptionsDialog::ExportOptionsDialog(ExportSettings& settings, QString settingsPath,
                                         ShowError showError, QWidget* parent)
    : QDialog(parent), settings_(settings), settingsPath_(std::move(settingsPath)),
      showError_(std::move(showError)), chooseFile_(chooseWithDialog) {
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Excel Export"));

    auto* workbookLabel = new QLabel(QStringLiteral("Arbeitsmappe:"), this);
    workbookLabel->setObjectName(QStringLiteral("Label3"));
    workbook_ = new QLineEdit(this);
    workbook_->setObjectName(QStringLiteral("Edit3"));
    workbook_->setEnabled(false); // chosen with "...", never typed
    workbook_->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("Button1"));
    // With autoDefault off, Enter in a field does not press this button as the dialog's default.
    browse->setAutoDefault(false);

    auto* rowLabel = new QLabel(QStringLiteral("Position/Zeile:"), this);
    rowLabel->setObjectName(QStringLiteral("Label1"));
    row_ = new QLineEdit(this);
    row_->setObjectName(QStringLiteral("Edit1"));
    auto* columnLabel = new QLabel(QStringLiteral("Position/Spalte:"), this);
    columnLabel->setObjectName(QStringLiteral("Label2"));
    column_ = new QLineEdit(this);
    column_->setObjectName(QStringLiteral("Edit2"));

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Button2"));
    close->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(workbookLabel, 0, 0);
    grid->addWidget(workbook_, 0, 1, 1, 2);
    grid->addWidget(browse, 0, 3);
    grid->addWidget(rowLabel, 1, 0);
    grid->addWidget(row_, 1, 1);
    grid->addWidget(columnLabel, 2, 0);
    grid->addWidget(column_, 2, 1);
    grid->addWidget(close, 3, 3);
    // Column 2 takes the spare width, so the workbook field, which spans columns 1 and 2, grows,
    // while the row and column fields stay narrow.
    grid->setColumnStretch(2, 1);

    connect(browse, &QPushButton::clicked, this, &ExportOptionsDialog::Button1Click);
    connect(close, &QPushButton::clicked, this, &ExportOptionsDialog::Button2Click);

    // A damaged options file is reported; the fields then show what is held in memory.
    reported(showError_, [&] { ExportSettingsFile::load(settingsPath_, settings_); });
    // A missing options file is not an error, so the fields then show the settings exactly as the
    // caller passed them in.
    row_->setText(settings_.startRow);
    column_->setText(settings_.startColumn);
    workbook_->setText(settings_.workbookPath);
}

void ExportOptionsDialog::Button1Click() {
    // The window title serves as the caption; an empty result leaves the previous path in the
    // field.
    const QString chosen = chooseFile_(this, windowTitle(), fileFilters());
    if (!chosen.isEmpty())
        workbook_->setText(chosen);
}

void ExportOptionsDialog::Button2Click() {
    // The fields go into the settings before saving, so when the save fails (row "abc" is not a
    // whole number) the caller's settings hold the new texts while the file keeps its old record.
    settings_.startRow = row_->text();
    settings_.startColumn = column_->text();
    settings_.workbookPath = workbook_->text();
    // Only a successful save closes the dialog; on failure the error is shown and the operator can
    // correct the fields.
    if (reported(showError_, [&] { ExportSettingsFile::save(settingsPath_, settings_); }))
        accept();
}

} // namespace ktr
