#include "link/FileReplace.h"

#include "link/KtrError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ktr {

namespace {

[[noreturn]] void fail(const QString& path, int error) {
    throw KtrError(QStringLiteral("Cannot write file '") + QDir::toNativeSeparators(path) +
                   QStringLiteral("': ") + QString::fromLocal8Bit(std::strerror(error)));
}

// Writes all of `content` to fd; returns 0 or the errno of the failure.
int writeAll(int fd, const QByteArray& content) {
    const char* data = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= n;
    }
    return 0;
}

// The file the name stands for: the target of a symbolic link, else the name itself.
QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return info.absoluteFilePath();
}

void writeInPlace(const QString& path, const QByteArray& content) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        fail(path, errno);
    // Overwrite first and cut the rest afterwards, so a failure leaves as much as possible.
    int error = writeAll(fd, content);
    if (error == 0 && ::ftruncate(fd, off_t(content.size())) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        fail(path, error);
}

} // namespace

QString replaceFileTempPath(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".saving");
}

void replaceFile(const QString& path, const QByteArray& content) {
    const QString target = resolvedPath(path);
    const QString temp = replaceFileTempPath(target);
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray tempName = QFile::encodeName(temp);

    // Keep the old file's permissions; a new file gets the usual ones (0666 less the umask).
    struct stat old {};
    const bool exists = ::stat(targetName.constData(), &old) == 0;

    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int openError = errno;
        if (exists && (openError == EACCES || openError == EPERM || openError == EROFS) &&
            ::access(targetName.constData(), W_OK) == 0) {
            writeInPlace(target, content);
            return;
        }
        fail(target, openError);
    }
    int error = 0;
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    if (error == 0)
        error = writeAll(fd, content);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(tempName.constData(), targetName.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(tempName.constData());
        fail(target, error);
    }
}

} // namespace ktr
