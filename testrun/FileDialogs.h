#pragma once

#include <QString>

class QPrinter;

namespace ktr {

// What a file dialog is asked for: its title, its filter list in the form
// "Test Files (*.tst);;All Files (*)", the extension added to a name typed without one, and the
// name proposed in a save dialog.
struct FileDialogRequest {
    QString filter;
    QString defaultSuffix;
    QString proposedName;
};

// The dialogs and message boxes of the test window's file operations. The window gives the real
// ones (QtFileDialogs); tests give their own.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // An existing file to open; empty when the operator cancels.
    virtual QString openFileName(const FileDialogRequest& request) = 0;
    // A file to write, after asking before an existing file is overwritten; empty on cancel.
    virtual QString saveFileName(const FileDialogRequest& request) = 0;
    // The print dialog: sets up `printer` (a printer, or a PDF file) and returns false on cancel.
    virtual bool setUpPrinter(QPrinter& printer) = 0;
    // An error box with an OK button.
    virtual void showError(const QString& message) = 0;
    // A warning box with an OK button.
    virtual void showWarning(const QString& message) = 0;
};

} // namespace ktr
