/*
 * Supplies the real dialogs: both file names come from one blocking, non-native QFileDialog helper
 * that differs only in accept mode, file mode and object name. The unsaved-changes question is a
 * message box whose pressed button is mapped onto the Unsaved enum.
 */
#include "sequence/SequenceDialogs.h"

#include "tool/FileDialogLook.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ktr {

namespace {

// The object name set below is the only thing that tells the open dialog from the save dialog when
// looked up by name.
QString chooseFile(QWidget* parent, QFileDialog::AcceptMode mode, const char* name) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QString::fromLatin1(name));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    prepareFileDialog(dialog);
    dialog.setAcceptMode(mode);
    // Opening accepts only a file that exists; saving also accepts a new name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilters(
        {QStringLiteral("Sequenz Files (*.seq)"), QStringLiteral("All Files (*)")});
    // A name typed without an extension gets ".seq" appended.
    dialog.setDefaultSuffix(QStringLiteral("seq"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite); // a save replaces the file as it is
    // A cancelled dialog, or one accepted with nothing selected, gives the empty text that callers
    // read as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QtSequenceDialogs::openFileName(QWidget* parent) {
    return chooseFile(parent, QFileDialog::AcceptOpen, "OpenDialog1");
}

QString QtSequenceDialogs::saveFileName(QWidget* parent) {
    return chooseFile(parent, QFileDialog::AcceptSave, "SaveDialog1");
}

SequenceDialogs::Unsaved QtSequenceDialogs::askUnsaved(QWidget* parent, Dropping why) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Sequenz"),
                    why == Dropping::Open
                        ? QStringLiteral("The sequence table has changes that are not saved.\n"
                                         "Save them before another file is opened?")
                        : QStringLiteral("The sequence table has changes that are not saved.\n"
                                         "Save them before the window closes?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    // Save is the default button, so pressing Enter saves.
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        return Unsaved::Save;
    case QMessageBox::Discard:
        return Unsaved::Discard;
    // Cancel, and any other result of exec such as the box being closed, maps to Cancel.
    default:
        return Unsaved::Cancel;
    }
}

} // namespace ktr
