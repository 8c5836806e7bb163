/*
 * Finds the folder where the program writes its own files and creates it on demand. packaged
 * decides whether the program's folder belongs to a package. locate keeps that folder only when it
 * exists, is not packaged and is writable, and otherwise falls back to the user's data home plus
 * "ktrcon". ensureExists then makes the chosen folder and every folder above it before anything is
 * written.
 */
#include "link/ProgramFolder.h"

#include "link/KtrError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ktr {

namespace {
// Appends "/" only when it is missing, so "/a/b" and "/a/b/" both give "/a/b/", and the root "/"
// stays "/".
QString withSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
} // namespace

bool ProgramFolder::packaged(const QString& programDir) {
    if (programDir.isEmpty())
        return false;
    if (QFileInfo::exists(programDir + QLatin1Char('/') + QLatin1String(kPackageMarker)))
        return true;
    // canonicalFilePath resolves symbolic links, so a link into /usr counts as /usr. It is empty
    // for a folder that does not exist, and the cleaned path is then compared instead.
    const QString canonical = QFileInfo(programDir).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(programDir) : canonical;
    // The prefix carries its slash, so "/usrlocal" is not part of the system but "/usr/bin" is.
    return path == QLatin1String("/usr") || path.startsWith(QLatin1String("/usr/"));
}

QString ProgramFolder::locate(const QString& programDir) {
    // The package check comes before the write check, so a packaged copy run as root still writes
    // to the data home. access() tests with the real user id.
    if (!programDir.isEmpty() && QFileInfo(programDir).isDir() && !packaged(programDir) &&
        ::access(QFile::encodeName(programDir).constData(), W_OK) == 0)
        return withSlash(QDir::cleanPath(programDir));
    // An unset variable gives an empty text, which is not absolute and so falls back as well.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // Only an absolute path counts; anything else is to be ignored.
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return withSlash(QDir::cleanPath(dataHome + QStringLiteral("/ktrcon")));
}

void ProgramFolder::ensureExists(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return;
    const auto fail = [&folder](int error) {
        throw KtrError(QStringLiteral("Cannot create folder '") + QDir::toNativeSeparators(folder) +
                       QStringLiteral("': ") + QString::fromLocal8Bit(std::strerror(error)));
    };
    // Each missing folder from the top down, so that the message can say what stopped it.
    QString made;
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        made += QLatin1Char('/') + part;
        // EEXIST lets folders that already exist pass. The first other error, such as EACCES,
        // stops the loop and names that reason. The mode 0777 is narrowed by the process umask.
        if (::mkdir(QFile::encodeName(made).constData(), 0777) != 0 && errno != EEXIST)
            fail(errno);
    }
    // A plain file at the last name makes mkdir report EEXIST; this check turns that case into a
    // "Not a directory" error.
    if (!QFileInfo(folder).isDir())
        fail(ENOTDIR);
}

} // namespace ktr
