/*
 * Finds and loads the runtime spreadsheet module: load tries the configured file names once per
 * object, keeps the entry point of the first that has it, and otherwise records why each name
 * failed in problem_. createOffice calls that entry point for each new office object, and throws
 * the recorded problem instead when loading failed. Later load calls return the first outcome
 * without trying again.
 */
#include "export/CalcModule.h"

#include "link/KtrError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace ktr {

QStringList CalcModule::defaultFileNames() {
    const QString dir = QCoreApplication::applicationDirPath();
    return {dir + QStringLiteral("/libktrcalc.so"),
            QDir::cleanPath(dir + QStringLiteral("/../lib/ktrcon/libktrcalc.so"))};
}

QString CalcModule::officeProgramDir() {
    return QStringLiteral(KTR_OFFICE_PROGRAM_DIR);
}

CalcModule::CalcModule(QStringList fileNames) : fileNames_(std::move(fileNames)) {}

// The tried_ latch caches the outcome: a failed load is not retried even if a file appears later.
bool CalcModule::load() {
    if (tried_)
        return create_ != nullptr;
    tried_ = true;
    QStringList reasons;
    for (const QString& name : fileNames_) {
        if (!QFileInfo::exists(name)) {
            reasons << name + QStringLiteral(": not installed");
            continue;
        }
        // Never unloaded: the UNO runtime does not expect to be.
        void* handle = dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            reasons << QString::fromLocal8Bit(dlerror());
            continue;
        }
        if (auto* create =
                reinterpret_cast<CreateCalcOfficeFn>(dlsym(handle, kCreateCalcOfficeSymbol))) {
            create_ = create;
            problem_.clear();
            return true;
        }
        reasons << name + QStringLiteral(": no entry point");
    }
    // Joins one reason per tried name, in the order tried.
    problem_ = QStringLiteral("LibreOffice Calc cannot be used (") + reasons.join(QStringLiteral("; ")) +
               QStringLiteral(")");
    return false;
}

std::shared_ptr<CalcOffice> CalcModule::createOffice() {
    if (!load())
        throw KtrError(problem_);
    // Null selects the office the module was built for; the shared_ptr owns the object and deletes
    // it through the virtual destructor.
    return std::shared_ptr<CalcOffice>(create_(nullptr));
}

} // namespace ktr
