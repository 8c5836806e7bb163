#pragma once

#include "testrun/FileDialogs.h"

#include <QPointer>
#include <QWidget>

namespace ktr {

// The real dialogs of the test window's file operations: Qt's own (non-native) file dialog, the
// print dialog and message boxes, over the given window. The message boxes carry `title`, the
// program's title that its other message boxes carry.
class QtFileDialogs : public FileDialogs {
public:
    QtFileDialogs(QWidget* parent, QString title) : parent_(parent), title_(std::move(title)) {}

    QString openFileName(const FileDialogRequest& request) override;
    QString saveFileName(const FileDialogRequest& request) override;
    bool setUpPrinter(QPrinter& printer) override;
    void showError(const QString& message) override;
    void showWarning(const QString& message) override;

private:
    QPointer<QWidget> parent_;
    QString title_;
};

} // namespace ktr
