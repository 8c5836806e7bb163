/*
 * Opens a file read-only. A directory, or a failed open, becomes one KtrError naming the path in
 * native separators and the reason.
 */
#include "testrun/TextFileSource.h"

#include "link/KtrError.h"

#include <QDir>
#include <QFileInfo>

namespace ktr {

void openForReading(QFile& file, const QString& path) {
    file.setFileName(path);
    QString reason;
    if (QFileInfo(path).isDir())
        reason = QStringLiteral("Is a directory");
    else if (!file.open(QIODevice::ReadOnly))
        reason = file.errorString();
    if (!reason.isEmpty())
        throw KtrError(QStringLiteral("Cannot open file '") + QDir::toNativeSeparators(path) +
                       QStringLiteral("': ") + reason);
}

} // namespace ktr
