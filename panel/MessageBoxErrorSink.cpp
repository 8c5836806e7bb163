#include "panel/MessageBoxErrorSink.h"

#include "panel/Logo.h"

#include <QMessageBox>

namespace ktr {

void MessageBoxErrorSink::showError(const QString& message) {
    QMessageBox::critical(parent_, QString::fromLatin1(kApplicationTitle), message);
}

} // namespace ktr
