#pragma once

#include <QByteArray>
#include <QString>

namespace ktr {

// Creates a file that must not exist yet and gives it its whole content at once: the bytes go to
// a temporary file in the same folder (one without a name where the system offers it, so a
// program killed while writing leaves nothing behind), are flushed to the disk, and the file is
// then linked under its name, which fails when the name is taken. So no one else's file is ever replaced, two
// programs that pick the same name at the same moment cannot both get it, and nobody ever sees
// the file half written. On a file system without hard links the name is claimed with an
// exclusive create and then filled.
//
// Returns false when a file (or anything else) of that name exists; throws KtrError
// ("Cannot write file '<path>': <reason>") when the file cannot be written for another reason.
bool createNewFile(const QString& path, const QByteArray& content);

} // namespace ktr
