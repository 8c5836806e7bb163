#include "link/FileReplace.h"

#include "link/KtrError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ktr {

namespace {

// Links followed one after the other before giving up, as the system itself does.
constexpr int kMaxLinkHops = 40;
// The longest file name when the system cannot tell it for a folder.
constexpr long kDefaultNameMax = 255;
// Hex digits of the digest that tells shortened temporary names apart.
constexpr int kDigestDigits = 12;

const QLatin1StringView kTempEnd(".saving");

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Says why a file was not written: "<prefix> '<path>': <reason>".
class Failure {
public:
    Failure(QString prefix, QString path) : prefix_(std::move(prefix)), path_(std::move(path)) {}
    void setPath(const QString& path) { path_ = path; }
    [[noreturn]] void because(const QString& reason) const {
        throw KtrError(prefix_ + QStringLiteral(" '") + shown(path_) + QStringLiteral("': ") +
                       reason);
    }
    [[noreturn]] void because(int error) const { because(systemText(error)); }

private:
    QString prefix_;
    QString path_;
};

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

long nameMax(const QString& folder) {
    const long max = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return max > 0 ? max : kDefaultNameMax;
}

// The file that a write to `given` is to change, as the link rule says.
struct Target {
    QString path;     // absolute, with every link followed
    QByteArray name;  // path as the system takes it
    bool exists = false;
    struct stat st {};
};

Target resolve(const QString& given, LinkAtTarget link, Failure& failure) {
    Target t;
    t.path = QFileInfo(given).absoluteFilePath();
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        failure.setPath(t.path);
        t.name = QFile::encodeName(t.path);
        if (::lstat(t.name.constData(), &t.st) != 0) {
            if (errno != ENOENT)
                failure.because(errno);
            t.exists = false;
            return t;
        }
        if (!S_ISLNK(t.st.st_mode)) {
            t.exists = true;
            return t;
        }
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(t.name.constData(), buffer, sizeof buffer);
        if (n < 0)
            failure.because(errno);
        const QString to = QFile::decodeName(QByteArray(buffer, qsizetype(n)));
        if (link == LinkAtTarget::Refuse)
            failure.because(QStringLiteral("the name is a symbolic link (to '%1'); this file is "
                                           "never written through a link, so nothing was written")
                                .arg(shown(to)));
        t.path = QDir::isAbsolutePath(to) ? to : folderOf(t.path) + QLatin1Char('/') + to;
    }
    failure.because(ELOOP);
}

// Whether this user may write the file: the system's own check, and for the superuser (whom the
// system lets write anything) the mode bits, so a write-protected file stays protected.
int writeRefusal(const Target& t) {
    if (::access(t.name.constData(), W_OK) != 0)
        return errno;
    if (::geteuid() == 0 && (t.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    return 0;
}

// Checks what lies at the target's name before anything is written.
void check(const Target& t, const Failure& failure) {
    if (!t.exists)
        return;
    if (S_ISDIR(t.st.st_mode))
        failure.because(EISDIR);
    if (const int error = writeRefusal(t))
        failure.because(error);
}

bool isSpecial(const Target& t) {
    return t.exists && !S_ISREG(t.st.st_mode);
}

// Opens an existing file to write it where it is. A pipe without a reader fails at once
// instead of waiting for one.
int openInPlace(const Target& t, int extraFlags, const Failure& failure) {
    const int fd = ::open(t.name.constData(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extraFlags);
    if (fd < 0)
        failure.because(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

void writeInPlace(const Target& t, const QByteArray& content, const Failure& failure) {
    const int fd = openInPlace(t, 0, failure);
    const bool regular = !isSpecial(t);
    // Overwrite first and cut the rest afterwards, so a failure leaves as much as possible.
    int error = writeAll(fd, content);
    if (regular && error == 0 && ::ftruncate(fd, off_t(content.size())) != 0)
        error = errno;
    if (regular && error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        failure.because(error);
}

// Makes the temporary file beside the target, new and exclusively: whatever lies at its name
// goes first, and a link that appears there in between makes the open fail rather than be
// followed. Returns -1 with errno set when it cannot be made.
int createTemp(const QByteArray& tempName) {
    if (::unlink(tempName.constData()) != 0 && errno != ENOENT) {
        // A folder there, or a folder this user may not change: the open below says which.
    }
    return ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

[[noreturn]] void failTemp(const Failure& failure, int error, const QString& temp) {
    if (error == EEXIST || error == EISDIR || error == ENOTEMPTY)
        failure.because(QStringLiteral("the temporary file '%1' cannot be made: %2")
                            .arg(shown(temp), systemText(error)));
    failure.because(error);
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename itself is done; this only hastens it to the disk
        ::close(fd);
    }
}

// A temporary file could not be made beside the target: the target is written in place when
// the folder alone is the obstacle.
bool mayWriteInPlace(const Target& t, int error) {
    return t.exists && (error == EACCES || error == EPERM) && writeRefusal(t) == 0;
}

} // namespace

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
        if (n == 0)
            return ENOSPC;
        data += n;
        left -= n;
    }
    return 0;
}

QString replaceFileTempPath(const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    const QString plain = QLatin1Char('.') + name + kTempEnd;
    const long max = nameMax(folder);
    if (QFile::encodeName(plain).size() <= max)
        return folder + QLatin1Char('/') + plain;
    // Too long with the dot and ending added: the start of the name, then a digest of the whole
    // name, so two long names with the same start still get temporary files of their own.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(name), QCryptographicHash::Sha1)
            .toHex()
            .left(kDigestDigits));
    const QString end = QLatin1Char('~') + digest + kTempEnd;
    QString start = QLatin1Char('.') + name;
    while (start.size() > 1 && QFile::encodeName(start + end).size() > max) {
        start.chop(1);
        if (start.size() > 1 && start.back().isHighSurrogate())
            start.chop(1); // never half a character
    }
    return folder + QLatin1Char('/') + start + end;
}

void replaceFile(const QString& path, const QByteArray& content, LinkAtTarget link) {
    Failure failure(QStringLiteral("Cannot write file"), path);
    const Target target = resolve(path, link, failure);
    check(target, failure);
    if (isSpecial(target)) {
        // Renaming over a device or a pipe would put a plain file in its place.
        if (link == LinkAtTarget::Refuse)
            failure.because(QStringLiteral("it is not a regular file"));
        writeInPlace(target, content, failure);
        return;
    }

    const QString temp = replaceFileTempPath(target.path);
    const QByteArray tempName = QFile::encodeName(temp);
    const int fd = createTemp(tempName);
    if (fd < 0) {
        const int openError = errno;
        if (mayWriteInPlace(target, openError)) {
            writeInPlace(target, content, failure);
            return;
        }
        failTemp(failure, openError, temp);
    }
    // Keep the old file's permissions; a new file gets the usual ones (0666 less the umask).
    int error = 0;
    if (target.exists && ::fchmod(fd, target.st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0)
        error = writeAll(fd, content);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(tempName.constData(), target.name.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(tempName.constData());
        failure.because(error);
    }
    syncFolder(folderOf(target.path));
}

int createReplacing(const QString& path, LinkAtTarget link, const QString& failurePrefix) {
    Failure failure(failurePrefix, path);
    const Target target = resolve(path, link, failure);
    check(target, failure);
    if (isSpecial(target)) {
        if (link == LinkAtTarget::Refuse)
            failure.because(QStringLiteral("it is not a regular file"));
        return openInPlace(target, 0, failure);
    }

    const QString temp = replaceFileTempPath(target.path);
    const QByteArray tempName = QFile::encodeName(temp);
    const int fd = createTemp(tempName);
    if (fd < 0) {
        const int openError = errno;
        if (mayWriteInPlace(target, openError))
            return openInPlace(target, O_TRUNC, failure);
        failTemp(failure, openError, temp);
    }
    int error = 0;
    if (target.exists && ::fchmod(fd, target.st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && std::rename(tempName.constData(), target.name.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        ::unlink(tempName.constData());
        failure.because(error);
    }
    return fd;
}

} // namespace ktr
