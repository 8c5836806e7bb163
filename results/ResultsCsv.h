#pragma once

#include "results/ResultsTypes.h"

#include <QByteArray>
#include <QString>

namespace ktr {

// Runs and their rows as a CSV file (RFC 4180): UTF-8, CR LF line ends, "," between the fields,
// a field in double quotes (its quotes doubled) when it holds a quote, a separator ("," or ";",
// for the spreadsheets that take ";"), a line end or blanks at its ends. Texts are written as
// they are: nothing is added to or taken from a text that starts with "=" or holds a NUL.
// One line per result row, the run's fields repeated on each; a run without rows has one line.
class ResultsCsv {
public:
    static QByteArray headerLine();
    // Appends the lines of a run to `out`.
    static void appendRun(QByteArray& out, const RunRecord& run, const ResultRows& rows);
    // One field as it goes into the file.
    static QByteArray field(const QString& text);
    // A time as ISO 8601 in UTC with milliseconds, empty for -1.
    static QString time(qint64 ms);
};

} // namespace ktr
