#pragma once

#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QString>
#include <vector>

namespace ktr {

// The printed report as text lines, top to bottom: a blank line, "Test-Report" in the large size,
// a blank line, the header captions and values, a blank line, then the title row and every report
// row in six padded fields (Step 5 wide, Comment 25, the three numbers 12 each right-aligned,
// Mark 12). A field is filled with blanks to its width and never cut, so a longer text pushes the
// rest of its line to the right.
class ReportPrintLayout {
public:
    static constexpr int kNormalPointSize = 10;
    static constexpr int kLargePointSize = 14;

    struct Line {
        QString text;
        bool large = false;
    };

    static std::vector<Line> lines(const ReportTable& table, const ReportHeader& header,
                                   const QString& date);
    // One row of the table as printed; the title row (r = 0) has its Step field left-aligned.
    static QString rowLine(const QStringList& cells, bool titleRow);
};

} // namespace ktr
