#pragma once

#include "testrun/ReportHeader.h"

#include <QString>

namespace ktr {

// The name a report of a unit gets: Unit + "-" + SerialNumber, made safe to stand in a folder.
// Both the automatic save at the end of a run and the name proposed by "Save Report" use it.
class ReportFileName {
public:
    // Unit + "-" + SerialNumber with every "/", "\", NUL and ".." replaced by "_", so the name
    // is one plain file name that never leaves the folder it is put in.
    static QString baseName(const ReportHeader& header);
    // The automatic save's file: folder (with or without its trailing separator) + baseName +
    // ".rpt" for n = 1, and baseName + "-n.rpt" for a later report of the same unit and serial
    // number (n = 2, 3, ...), so an earlier report is never replaced.
    static QString autoSavePath(const QString& folder, const ReportHeader& header, int n = 1);
};

} // namespace ktr
