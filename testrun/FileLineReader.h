#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace ktr {

// Reads the lines of a text file one at a time with bounded memory, whatever the file holds: a
// line ends at CR LF, LF or a lone CR; a line longer than kMaxLineLength bytes keeps its first
// kMaxLineLength bytes and the rest is skipped (counted in cutLines()); a file without any line
// end is one line. Bytes are handed out as they stand (files are single-byte text).
class FileLineReader {
public:
    static constexpr qint64 kMaxLineLength = 64 * 1024;

    explicit FileLineReader(QIODevice& device) : device_(device) {}

    // The next line without its line end. False at the end of the file or after a read error.
    bool next(QByteArray& line);
    // Reads to the end of the file and returns how many lines were left.
    qint64 skipRest();

    qint64 cutLines() const { return cutLines_; }
    // The device's error text when a read failed, else empty.
    const QString& error() const { return error_; }

private:
    bool fill();
    // Index in the buffer of the first LF or CR at or after pos_, or the buffer's size. The last
    // places found are kept, so each byte of a chunk is searched once for each of the two.
    qint64 findLineEnd();

    static constexpr qint64 kChunk = 64 * 1024;
    QIODevice& device_;
    QByteArray buffer_;
    qint64 pos_ = 0;
    qint64 nextLf_ = -1; // the LF found last (-1: none searched in this chunk yet)
    qint64 nextCr_ = -1;
    bool atEnd_ = false;
    bool skipLf_ = false; // the last line ended with CR: an LF right after it belongs to it
    qint64 cutLines_ = 0;
    QString error_;
};

} // namespace ktr
