#pragma once

#include "testrun/ReportHeader.h"

#include <QString>
#include <QStringList>

namespace ktr {

// What the test window shows of the test files and reports, as the file operations see it: the
// header fields, the date field, the caption, the test table's enabled state, the text report and
// when the grids must be shown again. The test window implements it.
class TestWindowSide {
public:
    virtual ~TestWindowSide() = default;
    // The texts of the fields "Reporter:", "Unit:" and "Serial #:".
    virtual ReportHeader headerFields() const = 0;
    virtual void setHeaderFields(const ReportHeader& header) = 0;
    virtual void setDateField(const QString& date) = 0;
    virtual void setCaption(const QString& caption) = 0;
    // Off while a test file fills the table, so it cannot be edited meanwhile.
    virtual void setTestTableEnabled(bool enabled) = 0;
    // Rows first … last of the test table were written.
    virtual void testTableRowsChanged(int first, int last) = 0;
    // The report table changed; `selectedRow` is the row to select and bring into view.
    virtual void reportTableChanged(int selectedRow) = 0;
    // A test file replaced the table and emptied the report (rows and text): the run starts
    // over at step 1 with a new report.
    virtual void testReplaced() = 0;
    // The text report gets these lines in place of its own, in bold.
    virtual void replaceTextReport(const QStringList& lines) = 0;
    // True once a test was started or a report opened: the report then prints in bold.
    virtual bool reportBold() const = 0;
};

} // namespace ktr
