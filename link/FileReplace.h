#pragma once

#include <QByteArray>
#include <QString>

namespace ktr {

// What a writer does when the name it is to write is a symbolic link.
enum class LinkAtTarget {
    // A file the program names by itself (settings, reports saved at the end of a run): a link
    // there was put in the folder by someone else, and writing through it would change a file
    // outside the folder. The save is refused and the link stays as it is.
    Refuse,
    // A file the operator chose by hand (a file dialog, a command-line argument): the link may
    // be one the operator wants, so the file it names is written, through any chain of links.
    Follow,
};

// Writes all of `content` to the open file `fd`, going on after interrupted writes; returns 0,
// or the errno of the failure (ENOSPC for a write that takes nothing).
int writeAll(int fd, const QByteArray& content);

// Replaces a file's whole content so that a crash, a kill or a full disk never leaves it half
// written: the bytes go to a temporary file beside it, every write, the flush to the disk and the
// close are checked, and only then is the temporary file renamed over the old one. On any failure
// the old file stays as it was and KtrError says "Cannot write file '<path>': <reason>".
//
// The temporary file is made new and exclusively, never through a link: whatever lies at its
// name (a temporary file left by a killed save, or a link put there) is removed first. A file
// that its mode does not let this user write is refused with "Permission denied" (checked from
// the mode bits as well, so the refusal holds for the superuser too). Where no temporary file can
// be made beside it (a writable file in a folder that is not), the file is written in place.
// A target that is not a regular file (a device, a pipe) is written in place when the operator
// chose it and refused otherwise; the rename would replace the device's node.
void replaceFile(const QString& path, const QByteArray& content,
                 LinkAtTarget link = LinkAtTarget::Refuse);

// The name of the temporary file that replaceFile() writes beside `path`: ".<name>.saving", or
// for a name too long for that, the name's start with a short digest of the whole name, so the
// temporary name fits wherever the file's own name fits.
QString replaceFileTempPath(const QString& path);

// For a file written bit by bit as it goes (a log): puts a new, empty file in the place of `path`
// at once, by the same rules as replaceFile() (the old file stays when this fails), and returns
// its descriptor, open for writing; the caller closes it. A device or pipe the operator chose is
// opened as it is. Throws KtrError "<failurePrefix> '<path>': <reason>".
int createReplacing(const QString& path, LinkAtTarget link,
                    const QString& failurePrefix = QStringLiteral("Cannot write file"));

} // namespace ktr
