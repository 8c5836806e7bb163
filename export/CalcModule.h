#pragma once

#include "export/CalcOffice.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace ktr {

// The spreadsheet module (libktrcalc.so, the only part that links the office's UNO runtime),
// loaded at run time on first use, so that the program starts and runs on a machine without the
// office. The file names are tried in order; the first that loads with its entry point wins. The
// module stays loaded for the rest of the run.
class CalcModule {
public:
    // Beside the program, then in ../lib/ktrcon/ as an installed copy has it.
    static QStringList defaultFileNames();
    // The office the module was built for; empty when it was built without one.
    static QString officeProgramDir();

    explicit CalcModule(QStringList fileNames = defaultFileNames());
    CalcModule(const CalcModule&) = delete;
    CalcModule& operator=(const CalcModule&) = delete;

    // Loads the module if that has not been tried yet. False when it cannot be had.
    bool load();
    // Why the module cannot be had; empty while it can.
    const QString& problem() const { return problem_; }
    // A new, unconnected office object. Throws KtrError with the problem when the module is missing.
    std::shared_ptr<CalcOffice> createOffice();

private:
    QStringList fileNames_;
    bool tried_ = false;
    CreateCalcOfficeFn create_ = nullptr;
    QString problem_;
};

} // namespace ktr
