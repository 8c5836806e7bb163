#pragma once

#include <QString>

namespace ktrsetup {

// What a folder copy asks the user and shows while it runs. The setup window answers with
// dialogs; tests answer from a script.
class CopyQuestions {
public:
    enum class Answer { Yes, YesToAll, No, Cancel };

    virtual ~CopyQuestions() = default;

    // The target folder does not exist: create it? No ends the copy.
    virtual bool confirmCreateFolder(const QString& folder) = 0;
    // A file of that name is already in the target.
    virtual Answer confirmReplace(const QString& file) = 0;

    // Progress: begin with the number of files, then one call per file before it is copied;
    // progress() returns false when the user cancelled.
    virtual void begin(int fileCount) = 0;
    virtual bool progress(int filesDone, const QString& file) = 0;
    virtual void end() = 0;
};

} // namespace ktrsetup
