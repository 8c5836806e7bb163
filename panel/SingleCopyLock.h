#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace ktr {

// Tells a second copy of the program started in the same working folder that a first one runs
// there: both would write "KTRCON.cfg" and the first holds the source's port. A lock file beside
// the settings file marks the folder for as long as the program runs; the lock of a copy that
// died is taken over.
class SingleCopyLock {
public:
    static constexpr const char* kLockName = ".KTRCON.lock";

    explicit SingleCopyLock(const QString& folder);

    // Takes the folder's lock. False when another live copy holds it; otherCopy() then names
    // its process. A folder where no lock file can be made (read-only) counts as free.
    bool acquire();
    qint64 otherCopy() const { return otherPid_; }
    QString path() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    qint64 otherPid_ = 0;
};

} // namespace ktr
