#include "link/LineFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ktr {

namespace {
QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

LineFile::~LineFile() {
    close();
}

void LineFile::open(const QString& path, LinkAtTarget link) {
    close();
    fd_ = createReplacing(path, link, QStringLiteral("Cannot open file"));
    size_ = 0;
    path_ = path;
    error_.clear();
}

bool LineFile::write(const QByteArray& line) {
    if (fd_ < 0)
        return false;
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = systemError(n < 0 ? errno : ENOSPC);
            // Take back the part of the line that made it, so the file ends with a whole line.
            if (::ftruncate(fd_, size_) != 0) {
                // The partial line stays; the lines before it are whole all the same.
            }
            close();
            return false;
        }
        data += n;
        left -= n;
    }
    size_ += line.size();
    return true;
}

void LineFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace ktr
