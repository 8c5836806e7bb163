#include "panel/MessageBoxQuestion.h"

#include "panel/DialogSize.h"

#include <QMessageBox>

namespace ktr {

bool MessageBoxQuestion::ask(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setWindowFlag(Qt::WindowStaysOnTopHint); // nothing of the program may cover it
    roomForTitle(box);
    return box.exec() == QMessageBox::Yes;
}

} // namespace ktr
