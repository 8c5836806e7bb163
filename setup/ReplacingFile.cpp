/*
 * Writes a file through a temporary file and a rename, using POSIX calls. open() makes the
 * temporary file, or opens the target in place when permission is refused. write() and setMode()
 * act on the open descriptor, and commit() syncs, closes and renames; cancel(), also run by the
 * destructor, closes and removes the temporary file. One failed write sets failed_, so later
 * writes refuse and commit() fails.
 */
#include "setup/ReplacingFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ktrsetup {

namespace {

constexpr long kDefaultNameMax = 255; // when the system cannot tell it for a folder
constexpr int kDigestDigits = 12;
const QLatin1StringView kTempEnd(".saving");

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

} // namespace

QString ReplacingFile::tempPath(const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    const QString plain = QLatin1Char('.') + name + kTempEnd;
    long max = ::pathconf(encoded(folder).constData(), _PC_NAME_MAX);
    if (max <= 0)
        max = kDefaultNameMax;
    // Example: with a 255-byte limit, a 250-byte name gives a 258-byte ".name.saving" (1 + 250 +
    // 7), so the digest form is used.
    if (encoded(plain).size() <= max)
        return folder + QLatin1Char('/') + plain;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(encoded(name), QCryptographicHash::Sha1).toHex().left(kDigestDigits));
    const QString end = QLatin1Char('~') + digest + kTempEnd;
    QString start = QLatin1Char('.') + name;
    // The start is cut one UTF-16 unit at a time until the encoded name fits, always keeping the
    // dot; a lone high surrogate left by a cut goes too, so no half character is encoded.
    while (start.size() > 1 && encoded(start + end).size() > max) {
        start.chop(1);
        if (start.size() > 1 && start.back().isHighSurrogate())
            start.chop(1);
    }
    return folder + QLatin1Char('/') + start + end;
}

ReplacingFile::ReplacingFile(QString path) : path_(std::move(path)) {}

ReplacingFile::~ReplacingFile() {
    cancel();
}

bool ReplacingFile::open() {
    tempName_ = encoded(tempPath(path_));
    ::unlink(tempName_.constData()); // what a killed setup left, or a link put there
    // O_EXCL with O_NOFOLLOW makes the open fail if anything appears at the name after the unlink,
    // instead of writing through it.
    fd_ = ::open(tempName_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0)
        return true;
    // errno is saved before lstat and access can overwrite it.
    const int error = errno;
    // A folder that takes no new file: write the file where it is, when it may be written.
    const QByteArray name = encoded(path_);
    struct stat st {};
    if ((error == EACCES || error == EPERM) && ::lstat(name.constData(), &st) == 0 &&
        S_ISREG(st.st_mode) && ::access(name.constData(), W_OK) == 0) {
        // Without O_CREAT, only the regular file that lstat just found is opened, and its old
        // content is truncated.
        fd_ = ::open(name.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        inPlace_ = fd_ >= 0;
    }
    return fd_ >= 0;
}

bool ReplacingFile::write(const QByteArray& bytes) {
    if (fd_ < 0 || failed_)
        return false;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

bool ReplacingFile::setMode(unsigned mode) {
    return fd_ >= 0 && ::fchmod(fd_, mode_t(mode & 07777)) == 0;
}

bool ReplacingFile::commit() {
    if (fd_ < 0)
        return false;
    // close runs even when the sync failed, so the descriptor is released on every path; the
    // rename happens only when write, sync and close all succeeded.
    bool ok = !failed_ && ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (inPlace_)
        return ok;
    ok = ok && std::rename(tempName_.constData(), encoded(path_).constData()) == 0;
    if (!ok)
        ::unlink(tempName_.constData());
    return ok;
}

void ReplacingFile::cancel() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    if (!inPlace_)
        ::unlink(tempName_.constData());
}

} // namespace ktrsetup
