/*
 * Finds a manual in the "doc" subfolder of the source folder and hands its file URL to the opener,
 * which the constructor fills with QDesktopServices::openUrl when none is given. open() looks up
 * the path with manualPath() and checks that it is a readable file before calling the opener. Each
 * failure shows a warning through the messages object and returns false.
 */
#include "setup/ManualOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace ktrsetup {

ManualOpener::ManualOpener(QString sourceFolder, SetupMessages& messages, UrlOpener opener)
    : sourceFolder_(std::move(sourceFolder)), messages_(messages), opener_(std::move(opener)) {
    // Calling an empty std::function throws, so a default opener is put in its place.
    if (!opener_)
        opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString ManualOpener::manualPath(const QString& fileName) const {
    const QDir doc(QDir(sourceFolder_).filePath(QStringLiteral("doc")));
    // The exact name first; a medium copied through a file system that changed the case of
    // the names is found as well.
    if (QFileInfo(doc.filePath(fileName)).isFile())
        return doc.filePath(fileName);
    const QStringList entries = doc.entryList(QDir::Files);
    for (const QString& entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return doc.filePath(entry);
    }
    // With no match in either form, the exact name is still returned, so open() reports the path
    // it looked for.
    return doc.filePath(fileName);
}

bool ManualOpener::open(const QString& fileName) {
    const QString path = manualPath(fileName);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        messages_.warning(
            QStringLiteral("The manual \"%1\" was not found.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    if (!opener_(QUrl::fromLocalFile(info.absoluteFilePath()))) {
        messages_.warning(QStringLiteral("No program to show \"%1\" could be started.\n\n"
                                         "Install a PDF viewer, then try again.")
                              .arg(info.fileName()));
        return false;
    }
    return true;
}

} // namespace ktrsetup
