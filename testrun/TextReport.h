#pragma once

#include "testrun/ReportTable.h"

#include <QString>
#include <QStringList>

namespace ktr {

// The report as fixed-pitch text lines: the lines a new run (or an opened report file) starts
// with, then one line per report row appended since. The row lines are not stored: each is made
// on demand from its row of the report table, which holds the same six texts, so a report that
// grows for days costs no memory here.
class TextReport {
public:
    explicit TextReport(const ReportTable& table) : table_(table) {}

    // Empties the report; the row lines that follow start at report row `firstRow`.
    void clear(int firstRow);
    void appendFixedLine(const QString& line);
    // One more row line: the line of report row firstRow + rowLines().
    void appendRowLine() { ++rowLines_; }

    bool bold() const { return bold_; }
    void setBold(bool bold) { bold_ = bold; }

    int lineCount() const { return int(fixed_.size()) + rowLines_; }
    QString line(int i) const;
    QStringList lines() const;
    int rowLines() const { return rowLines_; }

    // PadText(Nr., 4, right) + " " + PadText(Comment, 15, left) + PadText(lower, 12, right) +
    // PadText(result, 12, right) + PadText(upper, 12, right) + " " + mark.
    static QString rowLine(const QStringList& reportRow);

private:
    const ReportTable& table_;
    QStringList fixed_;
    int firstRow_ = 1;
    int rowLines_ = 0;
    bool bold_ = false;
};

} // namespace ktr
