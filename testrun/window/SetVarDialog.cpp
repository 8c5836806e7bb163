#include "testrun/window/SetVarDialog.h"

#include "link/NumberText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ktr {

namespace {
// The smallest client area; a longer question or a larger font makes the dialog grow.
constexpr QSize kMinimumSize(230, 118);
} // namespace

SetVarDialog::SetVarDialog(const QString& question, const QString& defaultAnswer, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("SetVar"));

    label1_ = new QLabel(question, this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setWordWrap(true);
    edit1_ = new QLineEdit(defaultAnswer, this);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    label2_ = new QLabel(this);
    label2_->setObjectName(QStringLiteral("Label2"));
    label2_->setWordWrap(true);
    label2_->setStyleSheet(QStringLiteral("color: red"));
    label2_->hide();
    button1_ = new QPushButton(QStringLiteral("OK"), this);
    button1_->setObjectName(QStringLiteral("Button1"));
    button2_ = new QPushButton(QStringLiteral("Close"), this);
    button2_->setObjectName(QStringLiteral("Button2"));
    // Enter in the field answers; the buttons themselves do not take Enter from it.
    button1_->setAutoDefault(false);
    button2_->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label1_);
    layout->addWidget(edit1_);
    layout->addWidget(label2_);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button1_);
    buttons->addWidget(button2_);
    layout->addLayout(buttons);

    connect(button1_, &QPushButton::clicked, this, &QDialog::accept);
    connect(edit1_, &QLineEdit::returnPressed, this, &QDialog::accept);
    connect(button2_, &QPushButton::clicked, this, &QDialog::reject);
    edit1_->selectAll();
    edit1_->setFocus();
    // A fixed-size dialog that still fits its question in the desktop's font.
    setFixedSize(sizeHint().expandedTo(kMinimumSize));
}

QString SetVarDialog::answer() const { return edit1_->text(); }

void SetVarDialog::accept() {
    if (!isTypedNumber(edit1_->text(), TypedForm::Real)) {
        label2_->setText(typedNumberMessage(edit1_->text(), TypedForm::Real));
        label2_->show();
        // The fixed size was taken without the message: make room for it.
        setFixedSize(sizeHint().expandedTo(kMinimumSize));
        edit1_->selectAll();
        edit1_->setFocus();
        return;
    }
    QDialog::accept();
}

std::optional<QString> SetVarQuestion::ask(const QString& question, const QString& defaultAnswer) {
    SetVarDialog dialog(question, defaultAnswer, parent_);
    if (parent_) {
        dialog.move(parent_->geometry().center() - dialog.rect().center());
    }
    if (dialog.exec() == QDialog::Accepted)
        return dialog.answer();
    return std::nullopt;
}

} // namespace ktr
