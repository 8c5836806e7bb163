#pragma once

#include "link/FileReplace.h"

#include "tables/StepTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace ktr {

// The sequence file (".seq"): 51 lines of single-byte text, one for each of the table's rows 1
// to 51 (the spare row included), each the six cells joined by ";" and ended by CR LF. No header,
// no quoting.
//
// Reading takes passes of 51 lines into rows 1 to 51 for as long as the file has lines, so a
// short file empties the rows its last pass does not reach and a long one starts over at row 1.
// A line's fields are split at its first five ";" (the last field keeps any further ones). A
// line whose time field does not have "." at characters 3, 6 and 9 is reported through
// `timeError` and loaded all the same.
class SequenceFile {
public:
    static constexpr int kLines = 51;
    // Longest line taken whole; the rest of a longer line is skipped.
    static constexpr qint64 kMaxLine = 64 * 1024;

    static QByteArray encode(const StepTable& table);
    // Replaces the file atomically; throws KtrError when it cannot be written. `link` says what
    // a symbolic link at the name does (see replaceFile).
    static void write(const QString& path, const StepTable& table,
                      LinkAtTarget link = LinkAtTarget::Refuse);

    // A file with more lines than this failing the time check is not taken for a sequence file.
    static constexpr int kMaxBadLines = 5;

    // What a read met: the lines that failed the time check (rows emptied past the end of a short
    // file count as failed lines, as they do for the message), and the first of them.
    struct ReadReport {
        int fileLines = 0;              // lines the file has
        int badLines = 0;               // lines (or emptied rows) whose time field failed
        int firstBadLine = 0;           // line number of the first of them (0 = none)
        QString firstBadText;           // its text; empty for a row past the end of the file
        bool firstLineWithoutSeparator = false; // line 1 has no ";" at all
    };

    // Throws KtrError when the file cannot be opened or read; rows read before stay as read.
    static void read(const QString& path, StepTable& table, const std::function<void()>& timeError);
    static void read(QIODevice& in, StepTable& table, const std::function<void()>& timeError);
    static ReadReport read(const QString& path, StepTable& table);
    static ReadReport read(QIODevice& in, StepTable& table);

    // Empty when what a read met looks like a sequence file, else why not, as
    // "line n: <the line's start>": its first line has no ";" at all, or more than kMaxBadLines
    // lines fail the time check.
    static QString notASequenceFile(const ReadReport& report);

    // The six fields of one line (fewer separators leave the missing fields empty).
    static QStringList splitLine(const QString& line);
    // "." at characters 3, 6 and 9 (counted from 1).
    static bool timePasses(const QString& time);
};

} // namespace ktr
