/*
 * Builds the sequence dialog's widgets and wires them to the SequenceEditor. Field and grid edits
 * flow into the editor, and the transfer and memory buttons call the editor's slots directly. The
 * editor's transfer signals drive the "Transfer SEQ" button and the state label. Opening a file
 * and closing the window go through mayDrop(), which asks about unsaved edits and may save through
 * the save dialog first. finish() sets closing_ and closes the editor, and closing_ keeps a later
 * reject() or closeEvent() from asking again.
 */
#include "sequence/SequenceWindow.h"

#include "link/KtrError.h"
#include "sequence/SequenceDialogs.h"
#include "tables/grid/StepGrid.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ktr {

SequenceWindow::SequenceWindow(InstrumentLink& link, BlockSelection& selection,
                               SequenceDialogs& dialogs, SequenceEditor::Report report,
                               QWidget* parent)
    : QDialog(parent), editor_(link, report), dialogs_(dialogs), report_(std::move(report)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(editor_.caption());
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Sequenz-Table"), this);
    title->setObjectName(QStringLiteral("Label1"));
    QFont big = title->font();
    big.setPixelSize(24);
    big.setBold(true);
    title->setFont(big);
    outer->addWidget(title);

    auto* body = new QHBoxLayout;
    // The grid shows the editor's table itself, so the destructor must delete it before editor_ is
    // destroyed.
    grid_ = new StepGrid(editor_.table(), selection, this);
    grid_->setCommaToPeriod(true);
    body->addWidget(grid_, 1);

    auto* side = new QVBoxLayout;
    auto* fields = new QGridLayout;
    auto* countLabel = new QLabel(QStringLiteral("Count:"), this);
    countLabel->setObjectName(QStringLiteral("Label2"));
    // The fields start with the editor's values. They are set before the textChanged connections
    // exist, so setting them does not call back into the editor.
    count_ = new QLineEdit(editor_.count(), this);
    count_->setObjectName(QStringLiteral("Edit1"));
    auto* numberLabel = new QLabel(QStringLiteral("SEQ Nr.:"), this);
    numberLabel->setObjectName(QStringLiteral("Label16"));
    number_ = new QLineEdit(editor_.sequenceNumber(), this);
    number_->setObjectName(QStringLiteral("Edit2"));
    fields->addWidget(countLabel, 0, 0);
    fields->addWidget(count_, 0, 1);
    fields->addWidget(numberLabel, 1, 0);
    fields->addWidget(number_, 1, 1);
    side->addLayout(fields);
    side->addSpacing(8);

    QPushButton* open = button("Button1", QStringLiteral("Open File"));
    QPushButton* save = button("Button2", QStringLiteral("Save File"));
    side->addWidget(open);
    side->addWidget(save);
    side->addSpacing(8);
    transfer_ = button("Button3", QStringLiteral("Transfer SEQ"));
    QPushButton* go = button("Button5", QStringLiteral("Go SEQ"));
    QPushButton* stop = button("Button6", QStringLiteral("Stop SEQ"));
    QPushButton* load = button("Button7", QStringLiteral("Load SEQ"));
    QPushButton* store = button("Button8", QStringLiteral("Store SEQ"));
    side->addWidget(transfer_);
    // Where the transfer stands: "Transfer: row n of m", "Transfer done", or where and why it
    // failed.
    auto* transferState = new QLabel(this);
    transferState->setObjectName(QStringLiteral("Label3"));
    transferState->setWordWrap(true);
    side->addWidget(transferState);
    for (QPushButton* b : {go, stop, load, store})
        side->addWidget(b);
    side->addSpacing(8);
    sendToSheet_ = button("Button9", QStringLiteral("Send to Excel"));
    exportOptions_ = button("Button10", QStringLiteral("Excel Options"));
    // Both buttons stay disabled until setExportActions() gives callables. The click handlers also
    // check for empty actions.
    sendToSheet_->setEnabled(false);
    exportOptions_->setEnabled(false);
    side->addWidget(sendToSheet_);
    side->addWidget(exportOptions_);
    side->addStretch();
    QPushButton* close = button("Button4", QStringLiteral("Close"));
    side->addWidget(close);
    body->addLayout(side);
    outer->addLayout(body, 1);

    connect(count_, &QLineEdit::textChanged, this,
            [this](const QString& text) { editor_.setCount(text); });
    connect(number_, &QLineEdit::textChanged, this,
            [this](const QString& text) { editor_.setSequenceNumber(text); });
    connect(open, &QPushButton::clicked, this, &SequenceWindow::Button1Click);
    connect(save, &QPushButton::clicked, this, &SequenceWindow::Button2Click);
    // "Transfer SEQ" and the memory buttons go straight to the editor; the window adds nothing to
    // them.
    connect(transfer_, &QPushButton::clicked, &editor_, &SequenceEditor::Button3Click);
    connect(go, &QPushButton::clicked, &editor_, &SequenceEditor::Button5Click);
    connect(stop, &QPushButton::clicked, &editor_, &SequenceEditor::Button6Click);
    connect(load, &QPushButton::clicked, &editor_, &SequenceEditor::Button7Click);
    connect(store, &QPushButton::clicked, &editor_, &SequenceEditor::Button8Click);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(sendToSheet_, &QPushButton::clicked, this, [this] {
        if (sendToSheetAction_)
            sendToSheetAction_();
    });
    connect(exportOptions_, &QPushButton::clicked, this, [this] {
        if (exportOptionsAction_)
            exportOptionsAction_();
    });
    // The button follows the transfer: it is disabled while rows go out and enabled again when the
    // transfer is done or has failed.
    connect(&editor_.transfer(), &SequenceTransfer::buttonEnabledChanged, transfer_,
            &QPushButton::setEnabled);
    connect(&editor_.transfer(), &SequenceTransfer::stateTextChanged, transferState,
            [transferState](const QString& text) {
                transferState->setText(text);
                // Only a text starting "Transfer failed", as SequenceTransfer writes it on a
                // failure, is shown in red; any other text clears the style.
                transferState->setStyleSheet(text.startsWith(QStringLiteral("Transfer failed"))
                                                 ? QStringLiteral("color: red")
                                                 : QString());
            });
    connect(&editor_, &SequenceEditor::captionChanged, this, &QWidget::setWindowTitle);
    connect(&editor_, &SequenceEditor::tableReplaced, grid_, &StepGrid::refresh);
    // Grid edits mark the editor modified, which is what mayDrop() checks before a table is
    // dropped.
    connect(grid_, &StepGrid::tableChanged, &editor_, &SequenceEditor::markModified);

    // The window is at least 760 by 560 pixels, or larger when its contents need it.
    resize(sizeHint().expandedTo(QSize(760, 560)));
    if (parent)
        move(parent->geometry().center() - rect().center());
    // The editor is opened last, after every connection is made, so any signal it emits on opening
    // reaches the widgets.
    editor_.open();
}

SequenceWindow::~SequenceWindow() {
    // The editor is closed even when the window is destroyed without going through reject() or
    // closeEvent().
    finish();
    // The grid shows the editor's table: it goes before the editor does.
    delete grid_;
}

QPushButton* SequenceWindow::button(const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false); // Enter in a field must not press a button
    return b;
}

void SequenceWindow::setExportActions(std::function<void()> sendToSheet,
                                      std::function<void()> options) {
    sendToSheetAction_ = std::move(sendToSheet);
    exportOptionsAction_ = std::move(options);
    // A std::function converts to true only when it holds a callable, so passing an empty one
    // disables its button.
    sendToSheet_->setEnabled(bool(sendToSheetAction_));
    exportOptions_->setEnabled(bool(exportOptionsAction_));
}

void SequenceWindow::Button1Click() {
    // The file opened replaces the table: edits not saved are not dropped without asking.
    if (!mayDrop(SequenceDialogs::Dropping::Open))
        return;
    const QString path = dialogs_.openFileName(this);
    try {
        // Only a KtrError is caught and reported; any other exception passes on to the caller.
        editor_.openFile(path);
    } catch (const KtrError& e) {
        report_(e.message());
    }
}

void SequenceWindow::Button2Click() { saveWithDialog(); }

bool SequenceWindow::saveWithDialog() {
    const QString path = dialogs_.saveFileName(this);
    // An empty path means the operator cancelled the dialog. That returns false, so choosing Save
    // and then cancelling keeps the table.
    if (path.isEmpty())
        return false;
    try {
        editor_.saveFile(path);
        return true;
    } catch (const KtrError& e) {
        report_(e.message());
        return false;
    }
}

bool SequenceWindow::mayDrop(SequenceDialogs::Dropping why) {
    if (!editor_.modified())
        return true;
    switch (dialogs_.askUnsaved(this, why)) {
    case SequenceDialogs::Unsaved::Save:
        // Choosing Save drops the table only if it was really saved.
        return saveWithDialog();
    case SequenceDialogs::Unsaved::Discard:
        return true;
    case SequenceDialogs::Unsaved::Cancel:
        break;
    }
    // Cancel, or any other answer, keeps the table.
    return false;
}

void SequenceWindow::finish() {
    closing_ = true;
    editor_.close();
}

void SequenceWindow::reject() {
    // Escape ends up here, and the "Close" button and the title bar go through closeEvent(). Once
    // closing_ is set, neither asks again.
    if (!closing_ && !mayDrop(SequenceDialogs::Dropping::Close))
        return;
    finish();
    QDialog::reject();
}

void SequenceWindow::closeEvent(QCloseEvent* event) {
    if (!closing_ && !mayDrop(SequenceDialogs::Dropping::Close)) {
        event->ignore();
        return;
    }
    // closing_ is already set here, so a reject() reached from QDialog::closeEvent passes without
    // a second question.
    finish();
    QDialog::closeEvent(event);
}

} // namespace ktr
