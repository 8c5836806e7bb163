#pragma once

#include "link/FileReplace.h"

#include "testrun/ReportHeader.h"
#include "testrun/TestTable.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <vector>

namespace ktr {

// The test file (".tst"): the test table and the three report header values as single-byte text
// with CR LF line ends, ";" between the cells and no quoting:
//   Test-File:
//   Reporter:;<reporter>
//   Unit:;<unit>
//   Serial #:;<serial number>
//   <empty line>
//   one line per step from row 1, up to and including the first "END" row, at most 200 rows
class TestFile {
public:
    static constexpr int kMaxSteps = 200;

    // What a read gives. Rows are the file's row lines in order, each split into ten cells.
    struct Content {
        ReportHeader header;
        std::vector<QStringList> rows;
        std::vector<int> badTimeRows; // rows (from 1) whose Time cell lacks a dot at 3, 6 or 9
        qint64 ignoredRows = 0;       // row lines after row 200
        qint64 cutLines = 0;          // lines longer than a line may be, cut short
        QString readError;            // a read failed here: what came before is in the content
        QString firstLine;            // line 1 as read ("Test-File:" in a test file)
        // The first row line that gives no step: no ";" at all, or a Time cell that fails the
        // check (0 = none), with its text.
        int firstBadLine = 0;
        QString firstBadText;
        bool firstRowWithoutSeparator = false; // the first row line has no ";" at all
    };

    // A file with more row lines than this failing the Time check is not taken for a test file.
    static constexpr int kMaxBadRows = 5;
    // The line of the file that holds row 1.
    static constexpr int kFirstRowLine = 6;

    // Empty when `content` looks like a test file, else why not, as
    // "line n: <the line's start>". A file is not a test file when its first row line has no ";"
    // at all, when more than kMaxBadRows row lines fail the Time check, or when it has no row
    // line and its first line is not "Test-File:".
    static QString notATestFile(const Content& content);

    // The file's bytes; `lossy` (if given) tells whether a character had to be written as "?".
    static QByteArray format(const TestTable& table, const ReportHeader& header,
                             bool* lossy = nullptr);
    // Replaces the file at `path` as a whole. Throws KtrError when it cannot; the old file then
    // stays as it was. Returns true when a character had to be written as "?". `link` says what
    // a symbolic link at the name does (see replaceFile).
    static bool write(const QString& path, const TestTable& table, const ReportHeader& header,
                      LinkAtTarget link = LinkAtTarget::Refuse);
    // The last row `format` writes: the first "END" row, or the last step when there is none.
    static int lastWrittenRow(const TestTable& table);
    // The rows after lastWrittenRow() that hold something a fresh row does not ("Nr." aside):
    // what a save leaves out of the file, so the operator can be told.
    static QList<int> rowsLeftOut(const TestTable& table);

    // Reads any file without crashing and with bounded memory. Throws KtrError when the file
    // cannot be opened; a later read error ends the reading and is noted in the content.
    static Content read(const QString& path);
    static Content read(QIODevice& device);

    // A row line split into ten cells by the first nine ";": a cell whose closing ";" is missing
    // is empty, except the Comment, which then takes the rest of the line (the whole line when
    // there is no eighth ";"); the Show cell takes everything after the ninth ";".
    static QStringList splitRow(const QString& line);
    // The Time cell's form HH.MM.SS.mmm: dots at the 3rd, 6th and 9th character.
    static bool timeCellWellFormed(const QString& cell);
    // The text after the first ";" of a header line; the whole line when it has none.
    static QString headerValue(const QString& line);
};

} // namespace ktr
