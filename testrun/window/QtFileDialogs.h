#pragma once

#include "testrun/FileDialogs.h"

#include <QPointer>
#include <QWidget>

namespace ktr {

// The real dialogs of the test window's file operations: Qt's own (non-native) file dialog, the
// print dialog and message boxes, over the given window.
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    QString openFileName(const FileDialogRequest& request) override;
    QString saveFileName(const FileDialogRequest& request) override;
    bool setUpPrinter(QPrinter& printer) override;
    void showError(const QString& message) override;
    void showWarning(const QString& message) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace ktr
