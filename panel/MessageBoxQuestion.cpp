#include "panel/MessageBoxQuestion.h"

#include <QMessageBox>

namespace ktr {

bool MessageBoxQuestion::ask(const QString& title, const QString& text) {
    return QMessageBox::warning(nullptr, title, text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

} // namespace ktr
