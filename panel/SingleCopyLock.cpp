#include "panel/SingleCopyLock.h"

#include <QDir>

namespace ktr {

SingleCopyLock::SingleCopyLock(const QString& folder)
    : path_(QDir(folder).absoluteFilePath(QLatin1StringView(kLockName))),
      lock_(std::make_unique<QLockFile>(path_)) {
    // The program runs for days: its lock never goes stale by age, only when it dies.
    lock_->setStaleLockTime(0);
}

bool SingleCopyLock::acquire() {
    otherPid_ = 0;
    if (lock_->isLocked() || lock_->tryLock(0))
        return true;
    if (lock_->error() != QLockFile::LockFailedError)
        return true;
    QString host;
    QString app;
    if (!lock_->getLockInfo(&otherPid_, &host, &app))
        otherPid_ = 0;
    return false;
}

} // namespace ktr
