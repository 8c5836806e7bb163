#include "setup/FolderCopy.h"

#include "setup/ReplacingFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace ktrsetup {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

// The canonical form of a folder, or its absolute form while it does not exist yet.
QString realFolder(const QString& folder) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

bool isSameOrInside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

FolderCopy::FolderCopy(CopyQuestions& questions) : questions_(questions) {}

QList<FolderCopy::Item> FolderCopy::itemsToCopy(const QString& sourceFolder,
                                                const QString& targetFolder) const {
    const QString source = realFolder(sourceFolder);
    const QString target = realFolder(targetFolder);
    QList<Item> items;
    // A medium that is the installation folder itself has nothing to copy: copying a file onto
    // itself would destroy it.
    if (source == target)
        return items;
    const QDir sourceDir(source);
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString real = realFolder(info.absoluteFilePath());
        // The target inside the medium (a setup started from the home folder) is left out, or
        // the copy would copy itself without end; a linked folder is not followed.
        if (isSameOrInside(real, target) || isSameOrInside(info.absoluteFilePath(), target))
            continue;
        if (info.isDir() && info.isSymLink())
            continue;
        if (!info.isDir() && !info.isFile())
            continue;
        items.append({sourceDir.relativeFilePath(info.absoluteFilePath()), info.isDir()});
    }
    // Folders before their contents, files in a stable order.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.relativePath < b.relativePath; });
    return items;
}

bool FolderCopy::copyFile(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    ReplacingFile out(to);
    if (!out.open())
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunkBytes);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return false; // the temporary file goes with `out`
        if (!out.write(chunk))
            return false;
    }
    // The copy keeps the medium's permissions (a program stays executable), always readable
    // by its owner.
    struct stat st {};
    if (::fstat(in.handle(), &st) == 0)
        out.setMode((st.st_mode & 0777) | S_IRUSR);
    return out.commit();
}

FolderCopy::Result FolderCopy::copy(const QString& sourceFolder, const QString& targetFolder) {
    Result result;
    const QDir target(targetFolder);
    if (!target.exists()) {
        if (!questions_.confirmCreateFolder(QDir::toNativeSeparators(target.absolutePath()))) {
            result.outcome = Outcome::Cancelled;
            return result;
        }
        if (!QDir().mkpath(target.absolutePath())) {
            result.outcome = Outcome::Failed;
            result.failedFiles.append(target.absolutePath());
            return result;
        }
    }

    const QList<Item> items = itemsToCopy(sourceFolder, targetFolder);
    const int fileCount = static_cast<int>(
        std::count_if(items.begin(), items.end(), [](const Item& i) { return !i.isFolder; }));
    questions_.begin(fileCount);
    bool replaceAll = false;
    int filesDone = 0;
    const QDir source(sourceFolder);
    for (const Item& item : items) {
        const QString to = target.absoluteFilePath(item.relativePath);
        if (item.isFolder) {
            if (!QDir().mkpath(to))
                result.failedFiles.append(to);
            continue;
        }
        if (!questions_.progress(filesDone, item.relativePath)) {
            result.outcome = Outcome::Cancelled;
            break;
        }
        ++filesDone;
        const QFileInfo existing(to);
        if (existing.exists() || existing.isSymLink()) {
            if (!replaceAll) {
                const CopyQuestions::Answer answer =
                    questions_.confirmReplace(QDir::toNativeSeparators(to));
                if (answer == CopyQuestions::Answer::Cancel) {
                    result.outcome = Outcome::Cancelled;
                    break;
                }
                if (answer == CopyQuestions::Answer::No)
                    continue;
                replaceAll = answer == CopyQuestions::Answer::YesToAll;
            }
            if (existing.isDir() && !existing.isSymLink()) {
                result.failedFiles.append(to);
                continue;
            }
            // A link is replaced by the file (the rename takes its place), never written
            // through to what it points at.
        }
        if (copyFile(source.absoluteFilePath(item.relativePath), to))
            ++result.filesCopied;
        else
            result.failedFiles.append(to);
    }
    questions_.end();
    if (result.outcome == Outcome::Done && !result.failedFiles.isEmpty())
        result.outcome = Outcome::Failed;
    return result;
}

} // namespace ktrsetup
