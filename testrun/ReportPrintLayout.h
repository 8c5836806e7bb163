#pragma once

#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QString>
#include <vector>

namespace ktr {

// The printed report as text lines, top to bottom: a blank line, "Test-Report" in the large size,
// a blank line, the header captions and values, a blank line, then the title row and every report
// row in six padded fields (Step 5 wide, Comment 25, the three numbers 12 each right-aligned,
// Mark 12). A comment longer than its column is wrapped inside it, at a blank where it has one,
// onto lines of its own below the row, so the numbers of the row stay in their columns. Other
// fields are filled with blanks to their width and never cut: a longer number pushes the rest of
// its line to the right, with a blank in front of it, so two numbers never run together.
class ReportPrintLayout {
public:
    static constexpr int kNormalPointSize = 10;
    static constexpr int kLargePointSize = 14;
    // The comment column is 25 wide; its text takes at most 24, so a blank always stands between
    // the comment and the lower limit.
    static constexpr int kCommentWidth = 25;
    static constexpr int kCommentText = kCommentWidth - 1;

    struct Line {
        QString text;
        bool large = false;
    };

    static std::vector<Line> lines(const ReportTable& table, const ReportHeader& header,
                                   const QString& date);
    // One row of the table as printed: the row's line, then a line for each further piece of a
    // long comment (blank but for the comment's column). The title row (r = 0) has its Step
    // field left-aligned.
    static QStringList rowLines(const QStringList& cells, bool titleRow);
    // `text` in pieces of at most `width` characters, broken after the last blank that fits
    // where there is one, else cut; blanks at a break are dropped.
    static QStringList wrapWords(const QString& text, int width);
    // One piece of `text` from `pos` as wrapWords() takes it: the piece ends at `end`, the next
    // one starts at `next`.
    static void nextPiece(const QString& text, qsizetype pos, int width, qsizetype& end,
                          qsizetype& next);
};

} // namespace ktr
