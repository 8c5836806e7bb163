#include "testrun/FileLineReader.h"

#include <cstring>

namespace ktr {

bool FileLineReader::fill() {
    if (atEnd_)
        return false;
    buffer_.resize(kChunk);
    const qint64 n = device_.read(buffer_.data(), kChunk);
    if (n < 0)
        error_ = device_.errorString();
    if (n <= 0) {
        buffer_.clear();
        pos_ = 0;
        atEnd_ = true;
        return false;
    }
    buffer_.resize(n);
    pos_ = 0;
    return true;
}

bool FileLineReader::next(QByteArray& line) {
    line.clear();
    bool any = false; // at least one byte or a line end seen
    bool cut = false;
    for (;;) {
        if (pos_ >= buffer_.size() && !fill())
            break;
        if (skipLf_) {
            skipLf_ = false;
            if (buffer_[pos_] == '\n') {
                ++pos_;
                continue;
            }
        }
        const char* begin = buffer_.constData() + pos_;
        const qint64 left = buffer_.size() - pos_;
        // The first LF or CR: two library scans beat a loop over every byte of a long line.
        qint64 end = left;
        if (const void* lf = std::memchr(begin, '\n', std::size_t(left)))
            end = static_cast<const char*>(lf) - begin;
        if (const void* cr = std::memchr(begin, '\r', std::size_t(end)))
            end = static_cast<const char*>(cr) - begin;
        if (end > 0)
            any = true;
        const qint64 room = kMaxLineLength - line.size();
        if (end > room) {
            line.append(begin, room);
            cut = true;
        } else {
            line.append(begin, end);
        }
        pos_ += end;
        if (end < left) { // a line end
            skipLf_ = begin[end] == '\r';
            ++pos_;
            any = true;
            break;
        }
    }
    if (cut)
        ++cutLines_;
    return any;
}

qint64 FileLineReader::skipRest() {
    qint64 lines = 0;
    QByteArray line;
    while (next(line))
        ++lines;
    return lines;
}

} // namespace ktr
