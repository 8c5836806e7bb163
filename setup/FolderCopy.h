#pragma once

#include "setup/CopyQuestions.h"

#include <QString>
#include <QStringList>

namespace ktrsetup {

// Copies everything in a folder (subfolders with their contents) into a target folder, as a
// file manager does: it asks before creating the target folder and before replacing a file,
// shows progress and can be cancelled. Each file is written beside its target and renamed, so a
// file is either the old one or the whole new one.
class FolderCopy {
public:
    enum class Outcome { Done, Cancelled, Failed };

    struct Result {
        Outcome outcome = Outcome::Done;
        int filesCopied = 0;
        QStringList failedFiles; // target paths that could not be written
    };

    explicit FolderCopy(CopyQuestions& questions);

    Result copy(const QString& sourceFolder, const QString& targetFolder);

private:
    struct Item {
        QString relativePath;
        bool isFolder = false;
    };

    QList<Item> itemsToCopy(const QString& sourceFolder, const QString& targetFolder) const;
    static bool copyFile(const QString& from, const QString& to);

    CopyQuestions& questions_;
};

} // namespace ktrsetup
