/*
 * Answers the copy's questions with message boxes and shows its progress in a window-modal
 * progress dialog. The dialog is made in begin() and deleted in end() or in the destructor.
 * progress_ is a QPointer, so it reads null once the dialog is gone, and progress() then never
 * reports a cancel. While the progress dialog exists, replace questions use it as their parent, so
 * they appear over it.
 */
#include "setup/DialogCopyQuestions.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QProgressDialog>

namespace ktrsetup {

namespace {

// Wide enough for a usual file name; longer ones are cut in the middle.
constexpr int kProgressLabelChars = 48;

} // namespace

DialogCopyQuestions::DialogCopyQuestions(QWidget* parent) : parent_(parent) {}

DialogCopyQuestions::~DialogCopyQuestions() {
    delete progress_;
}

bool DialogCopyQuestions::confirmCreateFolder(const QString& folder) {
    const auto answer = QMessageBox::question(
        parent_, QStringLiteral("Confirm Folder Create"),
        QStringLiteral("The folder \"%1\" does not exist.\n\nDo you want to create it?")
            .arg(folder),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return answer == QMessageBox::Yes;
}

CopyQuestions::Answer DialogCopyQuestions::confirmReplace(const QString& file) {
    const auto answer = QMessageBox::question(
        progress_ ? static_cast<QWidget*>(progress_.data()) : parent_,
        QStringLiteral("Confirm File Replace"),
        QStringLiteral("This folder already contains a file named\n\"%1\".\n\n"
                       "Do you want to replace it?")
            .arg(file),
        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel,
        QMessageBox::Yes);
    switch (answer) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::YesToAll:
        return Answer::YesToAll;
    case QMessageBox::No:
        return Answer::No;
    // Any result other than the first three buttons, including Cancel itself, cancels the copy.
    default:
        return Answer::Cancel;
    }
}

void DialogCopyQuestions::begin(int fileCount) {
    // A second begin() first deletes the dialog of the earlier one.
    delete progress_;
    progress_ = new QProgressDialog(QStringLiteral("Copying..."), QStringLiteral("Cancel"), 0,
                                    fileCount, parent_);
    progress_->setWindowTitle(QStringLiteral("Copying"));
    progress_->setWindowModality(Qt::WindowModal);
    // The dialog shows at once, not after the usual delay.
    progress_->setMinimumDuration(0);
    // Reaching the maximum neither hides nor resets the dialog; end() closes it itself.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    const QFontMetrics metrics(progress_->font());
    // The dialog fits 48 average characters plus 8 more; with an average width of 7 pixels that is
    // 392 pixels.
    progress_->setMinimumWidth(metrics.averageCharWidth() * (kProgressLabelChars + 8));
    progress_->setValue(0);
}

bool DialogCopyQuestions::progress(int filesDone, const QString& file) {
    if (!progress_)
        return true;
    const QFontMetrics metrics(progress_->font());
    progress_->setLabelText(metrics.elidedText(file, Qt::ElideMiddle,
                                               metrics.averageCharWidth() * kProgressLabelChars));
    progress_->setValue(filesDone);
    // The copy runs without returning to the event loop, so events are processed here to repaint
    // the dialog and register a Cancel click.
    QApplication::processEvents();
    return !progress_->wasCanceled();
}

void DialogCopyQuestions::end() {
    if (progress_) {
        progress_->setValue(progress_->maximum());
        progress_->close();
    }
    delete progress_;
}

} // namespace ktrsetup
