/*
 * Builds the report's text-file bytes through TextFileBuilder, which joins cells with ';' and ends
 * each line with CR LF. The file holds quoted header lines, a blank line, the quoted titles of row
 * 0, then each report row with only its text cells quoted. write formats the bytes, replaces the
 * file and returns whether any character became '?'.
 */
#include "testrun/TextExport.h"

#include "link/FileReplace.h"
#include "testrun/TextFileBuilder.h"

namespace ktr {

namespace {
QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}
QString headerLine(const char* caption, const QString& value) {
    return quoted(QLatin1String(caption)) + QLatin1Char(';') + quoted(value);
}
} // namespace

QByteArray TextExport::format(const ReportTable& table, const ReportHeader& header,
                              const QString& date, bool* lossy) {
    // Which cells of a report row are text (quoted); the others are numbers (bare).
    constexpr bool kQuoted[ReportTable::kColumns] = {false, true, false, false, false, true};
    TextFileBuilder out;
    out.line(quoted(QStringLiteral("Test-Report:")));
    out.line(headerLine("Reporter:", header.reporter));
    out.line(headerLine("Unit:", header.unit));
    out.line(headerLine("Serial #:", header.serialNumber));
    out.line(headerLine("Date:", date));
    out.line(QString());
    QStringList titles;
    for (const QString& title : table.row(0))
        titles.append(quoted(title));
    out.line(titles);
    // Row 0 holds the titles, so data rows start at 1. For example, cells
    // {"3","Supply","1.0","1.2","2.0",""} give 3;"Supply";1.0;1.2;2.0;"".
    for (int r = 1; r < table.rowCount(); ++r) {
        QStringList cells = table.row(r);
        for (int c = 0; c < ReportTable::kColumns; ++c) {
            if (kQuoted[c])
                cells[c] = quoted(cells[c]);
        }
        out.line(cells);
    }
    // lossy is optional; a null pointer just skips the report.
    if (lossy)
        *lossy = out.lossy();
    return out.bytes();
}

bool TextExport::write(const QString& path, const ReportTable& table, const ReportHeader& header,
                       const QString& date, LinkAtTarget link) {
    bool lossy = false;
    const QByteArray bytes = format(table, header, date, &lossy);
    // replaceFile throws when it cannot write, so lossy is returned only after a successful write.
    replaceFile(path, bytes, link);
    return lossy;
}

} // namespace ktr
