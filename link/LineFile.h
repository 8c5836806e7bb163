#pragma once

#include "link/FileReplace.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ktr {

// A log file written one line at a time: each line goes to the system with one checked write as
// soon as it is given, so a crash of the program loses at most the line being written. A write
// the system refuses (a full disk, a file grown past its limit, a drive gone) leaves the file
// ending with the last whole line and closes it; what was written before stays.
class LineFile {
public:
    LineFile() = default;
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Puts a new, empty file in the place of `path` (see createReplacing: the old file stays
    // when this fails, and `link` says what a symbolic link at the name does). Throws KtrError
    // "Cannot open file '<path>': <reason>".
    void open(const QString& path, LinkAtTarget link = LinkAtTarget::Refuse);
    bool isOpen() const { return fd_ >= 0; }
    const QString& path() const { return path_; }
    // Writes the bytes whole. Returns false when the system refused them: the file is then
    // closed and errorText() says why.
    bool write(const QByteArray& line);
    QString errorText() const { return error_; }
    void close();

private:
    int fd_ = -1;
    qint64 size_ = 0; // bytes of whole lines written
    QString path_;
    QString error_;
};

} // namespace ktr
