#pragma once

#include "sequence/SequenceDialogs.h"
#include "sequence/SequenceEditor.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace ktr {

class BlockSelection;
class InstrumentLink;
class StepGrid;

// "Sequenz" (Form2): the sequence table StringGrid1 with its block editing, "Count:" and
// "SEQ Nr.:", the file buttons, the transfer and memory buttons, the spreadsheet buttons and
// "Close". A thin window over SequenceEditor: it owns the widgets, passes the operator's actions
// in and shows the editor's state. Opened modally with a fresh default table; in GPIB mode it
// opens the device when it is made and releases it when it closes. An edited table that no file
// holds is not dropped without asking: Save, Discard or Cancel.
class SequenceWindow : public QDialog {
    Q_OBJECT
public:
    SequenceWindow(InstrumentLink& link, BlockSelection& selection, SequenceDialogs& dialogs,
                   SequenceEditor::Report report, QWidget* parent = nullptr);
    ~SequenceWindow() override;

    SequenceEditor& editor() { return editor_; }
    StepGrid& grid() { return *grid_; }

    // What "Send to Excel" (Button9) and "Excel Options" (Button10) do; both buttons stay
    // disabled until they are given.
    void setExportActions(std::function<void()> sendToSheet, std::function<void()> options);

    void Button1Click(); // "Open File"
    void Button2Click(); // "Save File"

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* button(const char* name, const QString& caption);
    // Asks about unsaved changes; true when the table may be dropped (the window closes or
    // another file is opened into it).
    bool mayDrop(SequenceDialogs::Dropping why);
    // Saves through the save dialog; true when the table is now in a file.
    bool saveWithDialog();
    void finish();

    SequenceEditor editor_;
    SequenceDialogs& dialogs_;
    SequenceEditor::Report report_;
    StepGrid* grid_ = nullptr;
    QLineEdit* count_ = nullptr;
    QLineEdit* number_ = nullptr;
    QPushButton* transfer_ = nullptr;
    QPushButton* sendToSheet_ = nullptr;
    QPushButton* exportOptions_ = nullptr;
    std::function<void()> sendToSheetAction_;
    std::function<void()> exportOptionsAction_;
    bool closing_ = false;
};

} // namespace ktr
