#include "panel/MessageBoxErrorSink.h"

#include "panel/DialogSize.h"
#include "panel/Logo.h"

#include <QMessageBox>

namespace ktr {

void MessageBoxErrorSink::showError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), message,
                    QMessageBox::Ok, parent_);
    // Above the windows that stay on top (the splash at start, the Tool window), so the
    // operator always sees the message and its button.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    roomForTitle(box);
    box.exec();
}

} // namespace ktr
