#pragma once

#include <QByteArray>
#include <QString>

namespace ktrsetup {

// Writes a small text file whole: a temporary file beside it, every write and the flush
// checked, then renamed over the old one. Returns false when any of that failed; the old file
// is then unchanged.
bool writeEntryFile(const QString& path, const QByteArray& bytes, bool executable = false);

} // namespace ktrsetup
