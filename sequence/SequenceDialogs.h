#pragma once

#include <QString>

class QWidget;

namespace ktr {

// The questions the sequence window asks the operator: which file to open or save, and what to
// do with an edited table that was not saved. The window asks through this interface so that
// tests can answer in place of the operator.
class SequenceDialogs {
public:
    enum class Unsaved { Save, Discard, Cancel };
    // What would drop the edited table: the window closing or another file opened into it.
    enum class Dropping { Close, Open };

    virtual ~SequenceDialogs() = default;
    // A file name, or an empty text when the operator cancelled.
    virtual QString openFileName(QWidget* parent) = 0;
    virtual QString saveFileName(QWidget* parent) = 0;
    virtual Unsaved askUnsaved(QWidget* parent, Dropping why) = 0;
};

// The real dialogs: file dialogs for "Sequenz Files (*.seq)" that add ".seq" to a name typed
// without an extension, and a question box with Save, Discard and Cancel.
class QtSequenceDialogs : public SequenceDialogs {
public:
    QString openFileName(QWidget* parent) override;
    QString saveFileName(QWidget* parent) override;
    Unsaved askUnsaved(QWidget* parent, Dropping why) override;
};

} // namespace ktr
