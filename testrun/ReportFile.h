#pragma once

#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <vector>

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
    // Opening keeps at most this many report rows and this many bytes of row lines; the rest
    // of a longer file is counted, not kept.
    static constexpr int kMaxRows = 100000;
    static constexpr qint64 kMaxRowBytes = 16 * 1024 * 1024;

    struct Content {
        ReportHeader header;
        QString date;
        QStringList lines;               // every line of the file (up to the kept rows)
        std::vector<QStringList> rows;   // the row lines after line 7, six cells each
        qint64 ignoredRows = 0;          // row lines after kMaxRows or kMaxRowBytes
        qint64 cutLines = 0;             // lines longer than a line may be, cut short
        QString readError;               // a read failed here: what came before is kept
    };

    static QByteArray format(const ReportTable& table, const ReportHeader& header,
                             const QString& date, bool* lossy = nullptr);
    // Replaces the file at `path` as a whole; throws KtrError when it cannot, and the old file
    // then stays as it was. Returns true when a character had to be written as "?".
    static bool write(const QString& path, const ReportTable& table, const ReportHeader& header,
                      const QString& date);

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
