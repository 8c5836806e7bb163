#pragma once

#include "setup/CopyQuestions.h"

#include <QPointer>

class QProgressDialog;
class QWidget;

namespace ktrsetup {

// The copy's questions as message boxes and its progress as a progress dialog with "Cancel".
class DialogCopyQuestions : public CopyQuestions {
public:
    explicit DialogCopyQuestions(QWidget* parent);
    ~DialogCopyQuestions() override;

    bool confirmCreateFolder(const QString& folder) override;
    Answer confirmReplace(const QString& file) override;
    void begin(int fileCount) override;
    bool progress(int filesDone, const QString& file) override;
    void end() override;

private:
    QWidget* parent_;
    QPointer<QProgressDialog> progress_;
};

} // namespace ktrsetup
