/*
 * Reads through a buffer of at most one chunk that fill() refills. next() and skipRest() move pos_
 * through it and find line ends with findLineEnd(), whose cached positions are reset at each
 * refill. A CR that ends a line sets skipLf_, and the following LF is dropped on the next pass,
 * even when it is the first byte of the next chunk. Once fill() finds the end or an error, atEnd_
 * stays set and the device is not read again.
 */
#include "testrun/FileLineReader.h"

#include <algorithm>
#include <cstring>

namespace ktr {

bool FileLineReader::fill() {
    if (atEnd_)
        return false;
    buffer_.resize(kChunk);
    const qint64 n = device_.read(buffer_.data(), kChunk);
    // A read error is kept in error_ and is then handled like the end of the file.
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
    // -1 lies below any pos_, so the first search in the new chunk is made fresh.
    nextLf_ = nextCr_ = -1;
    return true;
}

qint64 FileLineReader::findLineEnd() {
    const qint64 size = buffer_.size();
    const auto find = [&](char c, qint64& cached) {
        // A cached hit at or past pos_ is still the first one, because pos_ only moves forward.
        if (cached < pos_) {
            const void* hit = std::memchr(buffer_.constData() + pos_, c, std::size_t(size - pos_));
            cached = hit ? static_cast<const char*>(hit) - buffer_.constData() : size;
        }
        return cached;
    };
    // In "a\rb\nc" from position 0, the CR at 1 wins over the LF at 3.
    return std::min(find('\n', nextLf_), find('\r', nextCr_));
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
        const qint64 end = findLineEnd() - pos_;
        if (end > 0)
            any = true;
        // With 65,000 bytes held and a run of 1,000, room is 536: 536 bytes are kept and the rest
        // is dropped.
        const qint64 room = kMaxLineLength - line.size();
        if (end > room) {
            line.append(begin, room);
            cut = true;
        } else {
            line.append(begin, end);
        }
        pos_ += end;
        // When end equals left, the chunk holds no line end, so the loop refills and keeps
        // appending.
        if (end < left) { // a line end
            skipLf_ = begin[end] == '\r';
            ++pos_;
            any = true;
            break;
        }
    }
    if (cut)
        ++cutLines_;
    // "a\n" gives "a" and then false, so a final line end adds no empty line.
    return any;
}

qint64 FileLineReader::skipRest() {
    // Counts line ends without keeping any line: CR LF, LF and a lone CR each end one line, and
    // a last line without a line end counts too.
    qint64 lines = 0;
    bool open = false; // bytes after the last line end
    for (;;) {
        if (pos_ >= buffer_.size() && !fill())
            break;
        const char* data = buffer_.constData();
        const qint64 size = buffer_.size();
        while (pos_ < size) {
            if (skipLf_) {
                skipLf_ = false;
                if (data[pos_] == '\n') {
                    ++pos_;
                    continue;
                }
            }
            const char* begin = data + pos_;
            const qint64 left = size - pos_;
            const qint64 end = findLineEnd() - pos_;
            if (end > 0)
                open = true;
            // A line that crosses chunks leaves open set and is counted once.
            if (end == left) {
                pos_ = size;
                break;
            }
            ++lines;
            open = false;
            skipLf_ = begin[end] == '\r';
            pos_ += end + 1;
        }
    }
    // "a\nb" gives 1 + 1 = 2; "a\n" gives 1.
    return lines + (open ? 1 : 0);
}

} // namespace ktr
