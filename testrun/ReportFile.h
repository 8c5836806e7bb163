#pragma once

#include "link/FileReplace.h"

#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace ktr {

// The report file (".rpt"): single-byte text, CR LF line ends, ";" between the cells, no quoting:
//   Test-Report:
//   Reporter:;<reporter>
//   Unit:;<unit>
//   Serial #:;<serial number>
//   Date:;<date>
//   <empty line>
//   the six column titles of row 0
//   one line per report row 1 … rowCount() - 1
class ReportFile {
public:
    static constexpr int kHeaderLines = 7;
    // Opening keeps at most this many report rows and this many bytes of row lines (a report of
    // a run that went on for days); the rest of a longer file is counted, not kept.
    static constexpr int kMaxRows = 1000000;
    static constexpr qint64 kMaxRowBytes = 64 * 1024 * 1024;

    struct Content {
        ReportHeader header;
        QString date;
        QStringList lines;      // every line of the file (up to the kept rows)
        qint64 ignoredRows = 0; // row lines after kMaxRows or kMaxRowBytes
        qint64 cutLines = 0;    // lines longer than a line may be, cut short
        QString readError;      // a read failed here: what came before is kept

        // The row lines are the lines after the first seven.
        int rowCount() const { return int(std::max<qsizetype>(lines.size() - kHeaderLines, 0)); }
        // Report row k (from 1) split into its six cells.
        QStringList row(int k) const { return splitRow(lines.value(kHeaderLines + k - 1)); }
    };

    static QByteArray format(const ReportTable& table, const ReportHeader& header,
                             const QString& date, bool* lossy = nullptr);
    // Replaces the file at `path` as a whole; throws KtrError when it cannot, and the old file
    // then stays as it was. Returns true when a character had to be written as "?". `link` says
    // what a symbolic link at the name does (see replaceFile): a report the program names by
    // itself keeps the default.
    static bool write(const QString& path, const ReportTable& table, const ReportHeader& header,
                      const QString& date, LinkAtTarget link = LinkAtTarget::Refuse);

    // Reads any file without crashing and with bounded memory; throws KtrError when it cannot
    // be opened.
    static Content read(const QString& path);
    static Content read(QIODevice& device);

    // A row line split by the first five ";": a cell whose closing ";" is missing is empty; the
    // Mark cell takes everything after the fifth ";" (the whole line when there is none).
    static QStringList splitRow(const QString& line);
    // The text after the first ";" of a header line, up to a second ";"; the whole line when it
    // has no ";".
    static QString headerValue(const QString& line);
};

} // namespace ktr
