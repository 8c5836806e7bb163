#pragma once

#include "panel/ErrorReport.h"

#include <QPointer>
#include <QWidget>

namespace ktr {

// The general error report of the running program: a message box over the main window.
class MessageBoxErrorSink : public ErrorSink {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    void showError(const QString& message) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace ktr
