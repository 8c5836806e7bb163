/*
 * Shows each message as a modal box titled "Setup" over the parent widget, and returns once it is
 * dismissed.
 */
#include "setup/MessageBoxMessages.h"

#include <QMessageBox>

namespace ktrsetup {

void MessageBoxMessages::information(const QString& text) {
    QMessageBox::information(parent_, QStringLiteral("Setup"), text);
}

void MessageBoxMessages::warning(const QString& text) {
    QMessageBox::warning(parent_, QStringLiteral("Setup"), text);
}

} // namespace ktrsetup
