#pragma once

#include "results/ResultsTypes.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QString>

namespace ktr {

// A recorded run as a test report: the report grid's rows as the run wrote them, its header
// (reporter, unit, serial number) and the date it ran, in the user's short date format like the
// date of a report written at the bench. The test window shows, prints and sends it like any
// report.
struct RunReport {
    ReportTable table;
    ReportHeader header;
    QString date;
    // For the caption: the test file and when it ran.
    QString title;

    static RunReport of(const RunRecord& run, const ResultRows& rows);
};

} // namespace ktr
