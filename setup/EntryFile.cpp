#include "setup/EntryFile.h"

#include "setup/ReplacingFile.h"

namespace ktrsetup {

bool writeEntryFile(const QString& path, const QByteArray& bytes, bool executable) {
    // A link in place of the entry is replaced by the rename, not written through.
    ReplacingFile file(path);
    return file.open() && file.write(bytes) && file.setMode(executable ? 0755 : 0644) &&
           file.commit();
}

} // namespace ktrsetup
