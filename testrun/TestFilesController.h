#pragma once

#include "testrun/FileDialogs.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"
#include "testrun/TestTable.h"
#include "testrun/TestWindowSide.h"

#include <QString>

namespace ktr {

// The test window's file and report buttons without their widgets: "Open Test", "Save Test",
// "Open Report", "Save Report", "Print Report", "Export Text", and the report written by itself
// at the end of a run. Works on the window's tables and the program-wide report header; asks for
// files and shows messages through FileDialogs. An operation that fails throws KtrError (for the
// general error report) after putting the window back in order; what was in memory stays.
class TestFilesController {
public:
    static const FileDialogRequest& testFiles();
    static const FileDialogRequest& reportFiles();
    static const FileDialogRequest& textFiles();

    // `startDate` and `programFolder` are read when used, so they may be set later.
    TestFilesController(TestTable& tests, ReportTable& report, ReportHeader& header,
                        const QString& startDate, const QString& programFolder,
                        TestWindowSide& window, FileDialogs& dialogs);

    // Each returns true when it read, wrote or printed a file, false when the operator cancelled
    // or the file to open does not exist. "Save Test" warns when rows after the first END hold
    // anything, as the file ends there (TestFile::rowsLeftOut). "Open Report" replaces
    // the report rows with the file's.
    bool openTest();
    bool saveTest();
    bool openReport();
    bool saveReport();
    bool printReport();
    bool exportText();
    // Shows a report that did not come from a file (a run kept in the results database) as
    // "Open Report" shows a file's: its rows, header and date, and the text report of its lines.
    void showReport(const ReportTable& table, const ReportHeader& header, const QString& date);
    // Writes the report under `header` to the program folder as Unit-SerialNumber.rpt, without
    // asking, and returns the file's path; throws KtrError when it cannot. A report that is
    // there already is never replaced: the new one goes to Unit-SerialNumber-2.rpt, -3, ...,
    // the first name that is free (created exclusively, so two runs never share a name).
    static constexpr int kMaxAutoSaveNumber = 100000;
    QString autoSaveReport(const ReportHeader& header);

private:
    void warnIfLossy(bool lossy, const QString& path);

    TestTable& tests_;
    ReportTable& report_;
    ReportHeader& header_;
    const QString& startDate_;
    const QString& programFolder_;
    TestWindowSide& window_;
    FileDialogs& dialogs_;
};

} // namespace ktr
