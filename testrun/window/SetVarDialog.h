#pragma once

#include "testrun/OperatorQuestion.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ktr {

// "SetVar" (Form8): the question of an "@MSGVARnn" step above an edit field holding the default
// answer; "OK" or Enter takes the field's text, "Close" or the close box keeps the default.
class SetVarDialog : public QDialog {
    Q_OBJECT
public:
    SetVarDialog(const QString& question, const QString& defaultAnswer, QWidget* parent = nullptr);

    QString answer() const;

private:
    QLabel* label1_;
    QLineEdit* edit1_;
    QPushButton* button1_;
    QPushButton* button2_;
};

// The operator question of the test runner: shows SetVarDialog modally over `parent`, centred on
// it, and destroys it after it closed.
class SetVarQuestion : public OperatorQuestion {
public:
    explicit SetVarQuestion(QWidget* parent) : parent_(parent) {}
    std::optional<QString> ask(const QString& question, const QString& defaultAnswer) override;

private:
    QWidget* parent_;
};

} // namespace ktr
