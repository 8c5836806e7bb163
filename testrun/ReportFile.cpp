/*
 * Writes and reads the report file. format() lays out the header lines and every table row through
 * a text builder, and write() passes those bytes to replaceFile. read() takes up to seven header
 * lines (the seventh is the title row), then row lines within the row and byte limits. The line
 * reader counts the rows it skipped, the lines it cut and any read error. splitRow() and
 * headerValue() take single lines apart once they are read.
 */
#include "testrun/ReportFile.h"

#include "link/FileReplace.h"
#include "testrun/FileLineReader.h"
#include "testrun/TextFileBuilder.h"
#include "testrun/TextFileSource.h"

#include <QFile>

namespace ktr {

QByteArray ReportFile::format(const ReportTable& table, const ReportHeader& header,
                              const QString& date, bool* lossy) {
    TextFileBuilder out;
    out.line(QStringLiteral("Test-Report:"));
    out.line(QStringLiteral("Reporter:;") + header.reporter);
    out.line(QStringLiteral("Unit:;") + header.unit);
    out.line(QStringLiteral("Serial #:;") + header.serialNumber);
    out.line(QStringLiteral("Date:;") + date);
    // This empty line and the title row written next complete the seven header lines that read()
    // expects before report row 1.
    out.line(QString());
    for (int r = 0; r < table.rowCount(); ++r)
        out.line(table.row(r));
    if (lossy)
        *lossy = out.lossy();
    return out.bytes();
}

bool ReportFile::write(const QString& path, const ReportTable& table, const ReportHeader& header,
                       const QString& date, LinkAtTarget link) {
    bool lossy = false;
    const QByteArray bytes = format(table, header, date, &lossy);
    replaceFile(path, bytes, link);
    return lossy;
}

QString ReportFile::headerValue(const QString& line) {
    const qsizetype first = line.indexOf(QLatin1Char(';'));
    if (first < 0)
        return line;
    const qsizetype second = line.indexOf(QLatin1Char(';'), first + 1);
    // "Unit:;X12;old" and "Unit:;X12" both give "X12".
    return second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
}

QStringList ReportFile::splitRow(const QString& line) {
    constexpr int kSeparators = ReportTable::kColumns - 1;
    qsizetype p[kSeparators];
    int found = 0;
    for (qsizetype i = 0; i < line.size() && found < kSeparators; ++i) {
        if (line[i] == QLatin1Char(';'))
            p[found++] = i;
    }
    // Example: "3;Volt;1;2" has three separators, so the cells are "3", "Volt", "1", two empty
    // cells, and a Mark cell holding the whole line.
    QStringList cells;
    cells.append(found >= 1 ? line.left(p[0]) : QString());
    for (int j = 1; j < kSeparators; ++j)
        cells.append(found >= j + 1 ? line.mid(p[j - 1] + 1, p[j] - p[j - 1] - 1) : QString());
    cells.append(found == kSeparators ? line.mid(p[kSeparators - 1] + 1) : line);
    return cells;
}

ReportFile::Content ReportFile::read(const QString& path) {
    QFile file;
    openForReading(file, path);
    return read(file);
}

ReportFile::Content ReportFile::read(QIODevice& device) {
    Content content;
    FileLineReader reader(device);
    QByteArray bytes;
    QString header[kHeaderLines];
    for (QString& h : header) {
        if (!reader.next(bytes))
            break;
        h = QString::fromLatin1(bytes);
        content.lines.append(h);
    }
    // In a file shorter than the header, the later entries stay empty, and headerValue of an empty
    // line is empty.
    content.header.reporter = headerValue(header[1]);
    content.header.unit = headerValue(header[2]);
    content.header.serialNumber = headerValue(header[3]);
    content.date = headerValue(header[4]);

    if (content.lines.size() == kHeaderLines) {
        qint64 kept = 0;
        int rows = 0;
        while (rows < kMaxRows && kept < kMaxRowBytes && reader.next(bytes)) {
            // Each kept line counts two more bytes for its CR LF end.
            kept += bytes.size() + 2;
            content.lines.append(QString::fromLatin1(bytes));
            ++rows;
        }
        content.ignoredRows = reader.skipRest();
    }
    content.cutLines = reader.cutLines();
    content.readError = reader.error();
    return content;
}

} // namespace ktr
