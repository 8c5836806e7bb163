#pragma once

#include "setup/DialogCopyQuestions.h"
#include "setup/ManualOpener.h"
#include "setup/MessageBoxMessages.h"
#include "setup/SetupLocations.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace ktrsetup {

// The window "Setup": logo, maker, title, the two manual buttons, the installation folder
// (shown, not changeable), "Install" and "Close". The work is done by Installer and
// ManualOpener.
class SetupWindow : public QWidget {
public:
    explicit SetupWindow(SetupLocations locations, QWidget* parent = nullptr);

private:
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();

    SetupLocations locations_;
    MessageBoxMessages messages_;
    DialogCopyQuestions questions_;
    ManualOpener manuals_;
    QLineEdit* edit3_ = nullptr;
};

} // namespace ktrsetup
