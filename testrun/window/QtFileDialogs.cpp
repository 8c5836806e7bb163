/*
 * Runs the test window's dialogs over a parent held by QPointer. Open and save share one
 * non-native file dialog set up by prepareFileDialog. The print dialog edits the given printer,
 * and errors and warnings appear in message boxes carrying the program title.
 */
#include "testrun/window/QtFileDialogs.h"

#include "tool/FileDialogLook.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace ktr {

namespace {
// Save accepts any name and proposes one, while open demands an existing file. Both apply the
// filter and the default suffix.
QString runFileDialog(QWidget* parent, const FileDialogRequest& request, bool save) {
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    prepareFileDialog(dialog);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(request.proposedName);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // Cancel, or an accept with no selection, returns an empty name.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
} // namespace

QString QtFileDialogs::openFileName(const FileDialogRequest& request) {
    return runFileDialog(parent_, request, false);
}

QString QtFileDialogs::saveFileName(const FileDialogRequest& request) {
    return runFileDialog(parent_, request, true);
}

bool QtFileDialogs::setUpPrinter(QPrinter& printer) {
    QPrintDialog dialog(&printer, parent_);
    // True only when the operator accepted; the printer then holds the chosen settings.
    return dialog.exec() == QDialog::Accepted;
}

void QtFileDialogs::showError(const QString& message) {
    QMessageBox::critical(parent_, title_, message);
}

void QtFileDialogs::showWarning(const QString& message) {
    QMessageBox::warning(parent_, title_, message);
}

} // namespace ktr
