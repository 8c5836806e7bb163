/*
 * Carries out the file actions of the test window: opening and saving a test file; opening,
 * saving, exporting and printing a report; showing a given report; and saving a report
 * automatically. Each action gets a path from FileDialogs, reads or writes through TestFile,
 * ReportFile or TextExport, then updates the shared TestTable, ReportTable and ReportHeader and
 * tells TestWindowSide. A cancelled dialog makes an action return false and change nothing.
 * Failures are thrown as KtrError, and lesser problems are shown as warnings.
 */
#include "testrun/TestFilesController.h"

#include "link/KtrError.h"
#include "link/NewFile.h"
#include "link/ProgramFolder.h"
#include "testrun/FileLineReader.h"
#include "testrun/ReportFile.h"
#include "testrun/ReportFileName.h"
#include "testrun/ReportPrinter.h"
#include "testrun/TestFile.h"
#include "testrun/TextExport.h"
#include "testrun/TextFileBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>

namespace ktr {

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void failRead(const QString& path, const QString& reason) {
    throw KtrError(QStringLiteral("Cannot read file '") + shown(path) + QStringLiteral("': ") +
                   reason);
}

// One message about what a reader left out, or empty when it kept everything.
QString leftOutMessage(const QString& path, qint64 ignoredRows, const QString& limit,
                       qint64 cutLines) {
    // With 3 ignored rows, the limit "row 200" and no cut lines, this gives "'<path>': 3 row
    // line(s) after row 200 were ignored."
    QStringList parts;
    if (ignoredRows > 0)
        parts.append(QStringLiteral("%1 row line(s) after %2 were ignored.").arg(ignoredRows).arg(limit));
    if (cutLines > 0)
        parts.append(QStringLiteral("%1 line(s) longer than %2 characters were cut short.")
                         .arg(cutLines)
                         .arg(FileLineReader::kMaxLineLength));
    if (parts.isEmpty())
        return {};
    return QStringLiteral("'") + shown(path) + QStringLiteral("': ") + parts.join(QLatin1Char(' '));
}

// Row numbers as "5, 9 to 12".
QString rowList(const QList<int>& rows) {
    QStringList parts;
    // Groups runs of consecutive numbers in an ascending list: {5, 9, 10, 11, 12} gives "5, 9 to
    // 12".
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        parts.append(j == i ? QString::number(rows[i])
                            : QStringLiteral("%1 to %2").arg(rows[i]).arg(rows[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

// Switches the test table off for as long as it lives, and on again however the scope is left.
class TableDisabled {
public:
    // The destructor switches the table back on, so a throw during the action cannot leave the
    // table disabled.
    explicit TableDisabled(TestWindowSide& window) : window_(window) {
        window_.setTestTableEnabled(false);
    }
    ~TableDisabled() { window_.setTestTableEnabled(true); }
    TableDisabled(const TableDisabled&) = delete;
    TableDisabled& operator=(const TableDisabled&) = delete;

private:
    TestWindowSide& window_;
};

} // namespace

// Built once and returned by reference; saveReport() copies it before setting a proposed name, so
// the shared request stays unchanged.
const FileDialogRequest& TestFilesController::testFiles() {
    static const FileDialogRequest request{QStringLiteral("Test Files (*.tst);;All Files (*)"),
                                           QStringLiteral("tst"), QString()};
    return request;
}

const FileDialogRequest& TestFilesController::reportFiles() {
    static const FileDialogRequest request{QStringLiteral("Report Files (*.rpt);;All Files (*)"),
                                           QStringLiteral("rpt"), QString()};
    return request;
}

const FileDialogRequest& TestFilesController::textFiles() {
    static const FileDialogRequest request{QStringLiteral("Text Files (*.txt);;All Files (*)"),
                                           QStringLiteral("txt"), QString()};
    return request;
}

TestFilesController::TestFilesController(TestTable& tests, ReportTable& report,
                                         ReportHeader& header, const QString& startDate,
                                         const QString& programFolder, TestWindowSide& window,
                                         FileDialogs& dialogs)
    : tests_(tests), report_(report), header_(header), startDate_(startDate),
      programFolder_(programFolder), window_(window), dialogs_(dialogs) {}

void TestFilesController::warnIfLossy(bool lossy, const QString& path) {
    if (lossy)
        dialogs_.showWarning(TextFileBuilder::lossyMessage(path));
}

bool TestFilesController::openTest() {
    // The table stays disabled through the dialog and the reading, including when a KtrError
    // leaves this function.
    const TableDisabled disabled(window_);
    const QString path = dialogs_.openFileName(testFiles());
    // A cancelled dialog or a path that does not exist returns false with the table unchanged.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const TestFile::Content content = TestFile::read(path);
    // Something that is not a test file (a report, a text, a picture) would fill the table with
    // garbage and a message box per line: say so once and leave the table as it is.
    if (const QString why = TestFile::notATestFile(content); !why.isEmpty()) {
        // A read error is reported first, because a file cut short by a failed read can look like
        // a file that is not a test file.
        if (!content.readError.isEmpty())
            failRead(path, content.readError);
        throw KtrError(shown(path) + QStringLiteral(" is not a test file (") + why +
                       QLatin1Char(')'));
    }
    window_.setCaption(QStringLiteral("Test ") + shown(path));

    // The header and the table are only replaced after the file has passed the test-file check.
    header_ = content.header;
    window_.setHeaderFields(header_);
    // The table holds the file's rows and nothing else: rows of the test before would otherwise
    // run (and be saved) as part of this one.
    tests_.reset();
    std::size_t bad = 0;
    for (int k = 1; k <= int(content.rows.size()); ++k) {
        // badTimeRows is ascending, so a single index walks it alongside k; each bad row shows one
        // error but is still loaded.
        if (bad < content.badTimeRows.size() && content.badTimeRows[bad] == k) {
            ++bad;
            dialogs_.showError(QStringLiteral("Read Error Time !"));
        }
        const QStringList& cells = content.rows[std::size_t(k - 1)];
        for (int c = 0; c < cells.size(); ++c)
            tests_.setCell(k, c, cells[c]);
    }
    window_.testTableRowsChanged(1, tests_.lastShownRow());
    // The report of the test before does not belong to this one.
    report_.setRowCount(2);
    report_.setRow(1, {});
    window_.testReplaced();

    const QString leftOut = leftOutMessage(path, content.ignoredRows,
                                           QStringLiteral("row %1").arg(TestFile::kMaxSteps),
                                           content.cutLines);
    if (!leftOut.isEmpty())
        dialogs_.showWarning(leftOut);
    // Thrown after loading, so the rows read before the failure stay in the table.
    if (!content.readError.isEmpty())
        failRead(path, content.readError);
    return true;
}

bool TestFilesController::saveTest() {
    const QString path = dialogs_.saveFileName(testFiles());
    if (path.isEmpty())
        return false;
    window_.setCaption(QStringLiteral("Test ") + shown(path));
    // Takes the header from the window's fields, so edits not yet stored in header_ are saved too.
    header_ = window_.headerFields();
    warnIfLossy(TestFile::write(path, tests_, header_, LinkAtTarget::Follow), path);
    // The file ends with the first END row; what the operator put after it would be lost
    // without a word.
    const QList<int> leftOut = TestFile::rowsLeftOut(tests_);
    if (!leftOut.isEmpty())
        dialogs_.showWarning(
            QStringLiteral("'%1': rows after the END in row %2 are not saved in the file.\n"
                           "Rows not saved: %3.")
                .arg(shown(path))
                .arg(TestFile::lastWrittenRow(tests_))
                .arg(rowList(leftOut)));
    return true;
}

bool TestFilesController::openReport() {
    const QString path = dialogs_.openFileName(reportFiles());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const ReportFile::Content content = ReportFile::read(path);

    window_.replaceTextReport(content.lines);
    header_ = content.header;
    window_.setHeaderFields(header_);
    window_.setDateField(content.date);
    // The file's rows replace the report's: left over rows of another unit would be saved
    // under this file's header. A file without row lines gives the one empty row of a new report.
    const int rows = content.rowCount();
    // Row 1 is cleared before the file's rows are copied in; the final row count then drops any
    // rows of the old report beyond the file's rows.
    report_.setRowCount(2);
    report_.setRow(1, {});
    for (int k = 1; k <= rows; ++k)
        report_.setRow(k, content.row(k));
    report_.setRowCount(rows + 1);
    window_.reportTableChanged(rows);

    const QString leftOut =
        leftOutMessage(path, content.ignoredRows,
                       QStringLiteral("report row %1").arg(rows), content.cutLines);
    if (!leftOut.isEmpty())
        dialogs_.showWarning(leftOut);
    if (!content.readError.isEmpty())
        failRead(path, content.readError);
    return true;
}

void TestFilesController::showReport(const ReportTable& table, const ReportHeader& header,
                                     const QString& date) {
    // The lines a report file of it would hold.
    QStringList lines{QStringLiteral("Test-Report:"), QStringLiteral("Reporter:;") + header.reporter,
                      QStringLiteral("Unit:;") + header.unit,
                      QStringLiteral("Serial #:;") + header.serialNumber,
                      QStringLiteral("Date:;") + date, QString()};
    for (int r = 0; r < table.rowCount(); ++r)
        lines << table.row(r).join(QLatin1Char(';'));
    window_.replaceTextReport(lines);
    header_ = header;
    window_.setHeaderFields(header_);
    window_.setDateField(date);
    // Copies the whole table; rowCount() - 1 is passed as the number of rows after row 0.
    report_ = table;
    window_.reportTableChanged(table.rowCount() - 1);
}

bool TestFilesController::saveReport() {
    FileDialogRequest request = reportFiles();
    // Proposes a file name built from the current header.
    request.proposedName = ReportFileName::baseName(header_);
    const QString path = dialogs_.saveFileName(request);
    if (path.isEmpty())
        return false;
    warnIfLossy(ReportFile::write(path, report_, header_, startDate_, LinkAtTarget::Follow), path);
    return true;
}

bool TestFilesController::exportText() {
    const QString path = dialogs_.saveFileName(textFiles());
    if (path.isEmpty())
        return false;
    warnIfLossy(TextExport::write(path, report_, header_, startDate_, LinkAtTarget::Follow), path);
    return true;
}

bool TestFilesController::printReport() {
    // A cancelled printer setup returns false and prints nothing.
    QPrinter printer(QPrinter::HighResolution);
    if (!dialogs_.setUpPrinter(printer))
        return false;
    ReportPrinter::print(printer, ReportPrintLayout::lines(report_, header_, startDate_),
                         window_.reportBold());
    return true;
}

QString TestFilesController::autoSaveReport(const ReportHeader& header) {
    // Makes sure the folder exists before any name is tried.
    ProgramFolder::ensureExists(programFolder_);
    bool lossy = false;
    // The bytes are formatted once and the same bytes are tried under each numbered name.
    const QByteArray bytes = ReportFile::format(report_, header, startDate_, &lossy);
    for (int n = 1; n <= kMaxAutoSaveNumber; ++n) {
        const QString path = ReportFileName::autoSavePath(programFolder_, header, n);
        // The first n for which createNewFile() succeeds gives the path; the lossy warning names
        // that path.
        if (createNewFile(path, bytes)) {
            warnIfLossy(lossy, path);
            return path;
        }
    }
    // The error names the path built with the highest number, the last one tried.
    throw KtrError(QStringLiteral("Cannot write file '") +
                   shown(ReportFileName::autoSavePath(programFolder_, header, kMaxAutoSaveNumber)) +
                   QStringLiteral("': every report name of this unit and serial number is taken"));
}

} // namespace ktr
