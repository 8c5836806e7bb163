#pragma once

#include <QByteArray>
#include <QString>

namespace ktrsetup {

// A file written whole or not at all: the bytes go to a temporary file beside it, and commit()
// renames that over the old file only when every write and the flush to the disk succeeded.
//
// The temporary file is made new and exclusively, never through a link: whatever lies at its
// name (a temporary file left by a killed setup, or a link put there) is removed first. A link
// at the file's own name is replaced by the new file, never written through. The temporary name
// fits wherever the file's own name fits. Where the folder does not let a temporary file be made
// but the file itself may be written, the file is written in place.
class ReplacingFile {
public:
    explicit ReplacingFile(QString path);
    ~ReplacingFile(); // a file not committed is given up, and the old one stays
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool open();
    bool write(const QByteArray& bytes);
    // The permission bits the file gets (set on the open file, so never on a link's target).
    // Returns false when the system refused them; the content is written all the same.
    bool setMode(unsigned mode);
    bool commit();
    void cancel();

    // The temporary file's path for `path`: ".<name>.saving", or for a name too long for that,
    // the name's start with a short digest of the whole name.
    static QString tempPath(const QString& path);

private:
    QString path_;
    QByteArray tempName_;
    int fd_ = -1;
    bool inPlace_ = false;
    bool failed_ = false;
};

} // namespace ktrsetup
