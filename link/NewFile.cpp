#include "link/NewFile.h"

#include "link/FileReplace.h"
#include "link/KtrError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ktr {

namespace {

constexpr int kTempAttempts = 100;

[[noreturn]] void fail(const QString& path, int error) {
    throw KtrError(QStringLiteral("Cannot write file '") + QDir::toNativeSeparators(path) +
                   QStringLiteral("': ") + QString::fromLocal8Bit(std::strerror(error)));
}

// Writes all of `content` to fd and flushes it to the disk; returns 0 or the errno of the first
// failure.
int writeSync(int fd, const QByteArray& content) {
    if (const int error = writeAll(fd, content); error != 0)
        return error;
    return ::fsync(fd) != 0 ? errno : 0;
}

// writeSync(), then closes fd.
int writeSyncClose(int fd, const QByteArray& content) {
    int error = writeSync(fd, content);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// Errors of link() that say the file system has no hard links, not that the name is taken.
bool noHardLinks(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
           error == EXDEV || error == EMLINK;
}

bool createByClaim(const QString& path, const QByteArray& content) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        fail(path, errno);
    }
    if (const int error = writeSyncClose(fd, content); error != 0) {
        ::unlink(name.constData());
        fail(path, error);
    }
    return true;
}

// The content in a file without a name in `folder`, given the name only once it is whole: a
// program killed while writing leaves nothing behind. Returns 1 when the name was given, 0 when
// it is taken, and -1 when the system offers no such files here (an old kernel, a file system
// without them, no /proc), so the caller takes the named temporary's way. Other failures throw.
int createUnnamedThenLink(const QByteArray& folder, const QByteArray& name, const QString& path,
                          const QByteArray& content) {
#ifdef O_TMPFILE
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)
            return -1;
        fail(path, errno);
    }
    // The descriptor's entry in /proc names the file for linkat(), which an unprivileged
    // program may use (AT_EMPTY_PATH would need a capability).
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const int error = writeSync(fd, content);
    int linked = -1;
    int linkError = 0;
    if (error == 0) {
        linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
        linkError = errno;
    }
    ::close(fd);
    if (error != 0)
        fail(path, error);
    if (linked == 0)
        return 1;
    if (linkError == EEXIST)
        return 0;
    if (linkError == ENOENT || noHardLinks(linkError))
        return -1;
    fail(path, linkError);
#else
    Q_UNUSED(folder);
    Q_UNUSED(name);
    Q_UNUSED(path);
    Q_UNUSED(content);
    return -1;
#endif
}

} // namespace

bool createNewFile(const QString& path, const QByteArray& content) {
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    // Cheap answer for the common case; link() below is what decides.
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0)
        return false;

    if (const int done = createUnnamedThenLink(QFile::encodeName(info.absolutePath()), name,
                                               info.absoluteFilePath(), content);
        done >= 0)
        return done == 1;

    // A temporary name of our own beside it; open() with O_EXCL makes sure it is ours, and the
    // new file gets the usual permissions (0666 less the umask).
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kTempAttempts; ++attempt) {
        temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                 QStringLiteral(".%1.new").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                               QLatin1Char('0')));
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        // No temporary file beside it: claim the name itself (a folder we may not write in
        // fails there with the system's reason).
        return createByClaim(info.absoluteFilePath(), content);
    }
    if (const int error = writeSyncClose(fd, content); error != 0) {
        ::unlink(temp.constData());
        fail(info.absoluteFilePath(), error);
    }
    if (::link(temp.constData(), name.constData()) == 0) {
        ::unlink(temp.constData());
        return true;
    }
    const int linkError = errno;
    ::unlink(temp.constData());
    if (linkError == EEXIST)
        return false;
    if (noHardLinks(linkError))
        return createByClaim(info.absoluteFilePath(), content);
    fail(info.absoluteFilePath(), linkError);
}

} // namespace ktr
