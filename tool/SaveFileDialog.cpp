/*
 * Shows Qt's own save dialog, not the platform's, after prepareFileDialog has adjusted it; any
 * file name is accepted, the suffix is added when none is typed, and cancelling or choosing
 * nothing returns an empty string.
 */
#include "tool/SaveFileDialog.h"

#include "tool/FileDialogLook.h"

#include <QFileDialog>

namespace ktr {

QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& filter,
                       const QString& suffix) {
    QFileDialog dialog(parent, caption);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    prepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace ktr
