#pragma once

#include "setup/SetupMessages.h"

class QWidget;

namespace ktrsetup {

// The setup program's messages as message boxes with an OK button.
class MessageBoxMessages : public SetupMessages {
public:
    explicit MessageBoxMessages(QWidget* parent) : parent_(parent) {}
    void information(const QString& text) override;
    void warning(const QString& text) override;

private:
    QWidget* parent_;
};

} // namespace ktrsetup
