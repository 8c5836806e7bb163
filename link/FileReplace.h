#pragma once

#include <QByteArray>
#include <QString>

namespace ktr {

// Replaces a file's whole content so that a crash, a kill or a full disk never leaves it half
// written: the bytes go to a temporary file beside it, every write, the flush to the disk and the
// close are checked, and only then is the temporary file renamed over the old one. On any failure
// the old file stays as it was and KtrError says "Cannot write file '<path>': <reason>".
//
// Where no temporary file can be made beside it (a writable file in a folder that is not), the
// file is written in place instead. A temporary file left behind by a kill at the wrong moment is
// reused and so removed by the next save. A symbolic link is followed: its target is replaced.
void replaceFile(const QString& path, const QByteArray& content);

// The name of the temporary file that replaceFile() writes beside `path`.
QString replaceFileTempPath(const QString& path);

} // namespace ktr
