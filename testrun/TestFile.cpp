/*
 * Writes the test table to the test file and reads it back. format() writes the header lines and
 * the rows up to lastWrittenRow(), and write() passes those bytes to replaceFile(). read() takes
 * five header lines and then splits each row line with splitRow(), up to kMaxSteps rows, noting
 * rows whose Time cell fails the check and the first line that gives no step. notATestFile() uses
 * those notes afterwards to decide whether the file was a test file at all.
 */
#include "testrun/TestFile.h"

#include "link/FileReplace.h"
#include "testrun/FileLineReader.h"
#include "testrun/TextFileBuilder.h"
#include "testrun/TextFileSource.h"

#include <QFile>

namespace ktr {

namespace {
// Nine separators give the ten cells of a row.
constexpr int kSeparators = 9;
const QLatin1String kEnd("END");
} // namespace

QByteArray TestFile::format(const TestTable& table, const ReportHeader& header, bool* lossy) {
    TextFileBuilder out;
    out.line(QStringLiteral("Test-File:"));
    out.line(QStringLiteral("Reporter:;") + header.reporter);
    out.line(QStringLiteral("Unit:;") + header.unit);
    out.line(QStringLiteral("Serial #:;") + header.serialNumber);
    out.line(QString());
    const int last = lastWrittenRow(table);
    // Starts at row 1, so row 0, the title row, is never written.
    for (int r = 1; r <= last; ++r) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells.append(table.cell(r, c));
        out.line(cells);
    }
    if (lossy)
        *lossy = out.lossy();
    return out.bytes();
}

int TestFile::lastWrittenRow(const TestTable& table) {
    // Row r is written while the row before it is not an "END" row; for row 1 that is the
    // title row, so the first step is always written.
    int r = 1;
    // With "END" in row 4 this returns 4; with no "END" it returns 200.
    while (r < kMaxSteps && table.cell(r, TestTable::Command) != kEnd)
        ++r;
    return r;
}

QList<int> TestFile::rowsLeftOut(const TestTable& table) {
    const QStringList& fresh = table.layout().defaultRow;
    QList<int> rows;
    // Starts at column 1, and column c is compared with defaultRow[c - 1], so the "Nr." column
    // does not count.
    for (int r = lastWrittenRow(table) + 1; r <= kMaxSteps; ++r) {
        for (int c = 1; c < table.columnCount(); ++c) {
            if (table.cell(r, c) != fresh.value(c - 1)) {
                rows.append(r);
                break;
            }
        }
    }
    return rows;
}

bool TestFile::write(const QString& path, const TestTable& table, const ReportHeader& header,
                     LinkAtTarget link) {
    bool lossy = false;
    const QByteArray bytes = format(table, header, &lossy);
    // replaceFile() throws when it fails, so `lossy` is only returned after a successful write.
    replaceFile(path, bytes, link);
    return lossy;
}

QString TestFile::headerValue(const QString& line) {
    const qsizetype p = line.indexOf(QLatin1Char(';'));
    // Only the first ";" splits the line, so "Unit:;A;B" gives "A;B".
    return p < 0 ? line : line.mid(p + 1);
}

QStringList TestFile::splitRow(const QString& line) {
    // Stops after nine separators, so any later ";" stays inside the last cell.
    std::vector<qsizetype> p; // positions of the first nine ";"
    for (qsizetype i = 0; i < line.size() && int(p.size()) < kSeparators; ++i) {
        if (line[i] == QLatin1Char(';'))
            p.push_back(i);
    }
    const auto has = [&](int n) { return int(p.size()) >= n; }; // separator n (from 1) exists
    const auto between = [&](int a, int b) { // text between separators a and b (from 1)
        return line.mid(p[std::size_t(a - 1)] + 1, p[std::size_t(b - 1)] - p[std::size_t(a - 1)] - 1);
    };
    QStringList cells;
    // For "a;b", cell 0 is "a", cells 1 to 7 are empty, cell 8 takes the whole line "a;b" and cell
    // 9 is empty.
    cells.append(has(1) ? line.left(p[0]) : QString());
    for (int j = 1; j <= 7; ++j)
        cells.append(has(j + 1) ? between(j, j + 1) : QString());
    if (has(9)) {
        cells.append(between(8, 9));
        cells.append(line.mid(p[8] + 1));
    } else {
        cells.append(has(8) ? line.mid(p[7] + 1) : line);
        cells.append(QString());
    }
    return cells;
}

namespace {
// How much of a line a message quotes.
constexpr int kQuotedChars = 40;

QString quotedLine(int number, const QString& text) {
    QString shown = text.left(kQuotedChars);
    for (QChar& c : shown) {
        // Control characters become blanks so that the quote stays on one line of the message.
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    }
    if (text.size() > kQuotedChars)
        shown += QStringLiteral("...");
    return QStringLiteral("line %1: \"%2\"").arg(number).arg(shown);
}
} // namespace

QString TestFile::notATestFile(const Content& content) {
    if (content.rows.empty()) {
        // A file with no row lines passes only when its first line is exactly "Test-File:".
        if (content.firstLine == QLatin1String("Test-File:"))
            return {};
        return quotedLine(1, content.firstLine);
    }
    // The quoted line can be a row line without ";" or a row line whose Time cell fails the check,
    // whichever came first.
    if (content.firstRowWithoutSeparator || int(content.badTimeRows.size()) > kMaxBadRows)
        return quotedLine(content.firstBadLine, content.firstBadText);
    return {};
}

bool TestFile::timeCellWellFormed(const QString& cell) {
    for (const int pos : {2, 5, 8}) {
        if (cell.size() <= pos || cell[pos] != QLatin1Char('.'))
            return false;
    }
    return true;
}

TestFile::Content TestFile::read(const QString& path) {
    QFile file;
    openForReading(file, path);
    return read(file);
}

TestFile::Content TestFile::read(QIODevice& device) {
    Content content;
    FileLineReader lines(device);
    QByteArray line;
    // Lines 1 to 5; a missing line reads as an empty one.
    QString header[5];
    for (QString& h : header)
        h = lines.next(line) ? QString::fromLatin1(line) : QString();
    content.header.reporter = headerValue(header[1]);
    content.header.unit = headerValue(header[2]);
    content.header.serialNumber = headerValue(header[3]);

    content.firstLine = header[0];

    // Stops at kMaxSteps rows; any further lines are counted by skipRest().
    while (int(content.rows.size()) < kMaxSteps && lines.next(line)) {
        const QString text = QString::fromLatin1(line);
        QStringList cells = splitRow(text);
        const bool noSeparator = !text.contains(QLatin1Char(';'));
        if (content.rows.empty())
            content.firstRowWithoutSeparator = noSeparator;
        if (!timeCellWellFormed(cells[TestTable::Time]) || noSeparator) {
            if (!timeCellWellFormed(cells[TestTable::Time]))
                content.badTimeRows.push_back(int(content.rows.size()) + 1);
            if (content.firstBadLine == 0) {
                content.firstBadLine = kFirstRowLine + int(content.rows.size());
                content.firstBadText = text;
            }
        }
        content.rows.push_back(std::move(cells));
    }
    content.ignoredRows = lines.skipRest();
    content.cutLines = lines.cutLines();
    content.readError = lines.error();
    return content;
}

} // namespace ktr
