#include "panel/MessageBoxErrorSink.h"

#include <QApplication>
#include <QMessageBox>

namespace ktr {

void MessageBoxErrorSink::showError(const QString& message) {
    QMessageBox::critical(parent_, QApplication::applicationDisplayName(), message);
}

} // namespace ktr
