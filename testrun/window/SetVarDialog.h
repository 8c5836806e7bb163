#pragma once

#include "testrun/OperatorQuestion.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ktr {

// "SetVar" (Form8): the question of an "@MSGVARnn" step above an edit field holding the default
// answer; "OK" or Enter takes the field's text, "Close" or the close box keeps the default. An
// answer that is not one number ("1,5", "abc") is refused: the dialog stays open and says below
// the field what it wants, so a typo never becomes another value of the test.
class SetVarDialog : public QDialog {
    Q_OBJECT
public:
    SetVarDialog(const QString& question, const QString& defaultAnswer, QWidget* parent = nullptr);

    QString answer() const;

public slots:
    void accept() override;

private:
    QLabel* label1_;
    QLabel* label2_; // why the answer was refused; hidden until then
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
