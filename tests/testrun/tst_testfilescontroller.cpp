// The test window's file and report buttons, driven without the window: what the dialogs are asked,
// what the tables, the header, the caption and the text report become, and what a failure leaves.

#include "link/FileReplace.h"
#include "link/KtrError.h"
#include "support/TestHome.h"
#include "support/WriterCases.h"
#include "testrun/ReportFileName.h"
#include "testrun/TextExport.h"
#include "testrun/ReportFile.h"
#include "testrun/TestFile.h"
#include "testrun/TestFilesController.h"
#include "FakeTestWindow.h"
#include "TestFiles.h"

#include <QTest>

#include <thread>

using namespace ktr;

namespace {

// The controller over a test table, a report and a header of its own, in a private folder.
struct Fixture {
    // Members are built in declaration order, so home must come before programFolder, which asks
    // it for a path, and files must come last, after everything it is given.
    TestHome home;
    TestTable tests;
    ReportTable report;
    // Unit and serial number give the name "KTR Power Source-0505000120" that saveReport proposes
    // and autoSaveReport writes into programFolder.
    ReportHeader header{"Zelbor-Electronic", "KTR Power Source", "0505000120"};
    // Saved reports take this date even after a report with another date was opened (see
    // openReportFromAnotherDay).
    QString startDate = QStringLiteral("14.12.26");
    // Ends with "/", so the tests can build expected paths by plain concatenation; nothing creates
    // the folder in advance, and autoSave checks that it is missing at first.
    QString programFolder = home.file("program/");
    FakeTestWindow window;
    FakeDialogs dialogs;
    // The tests read tests, report, header and window after each call, so the controller works on
    // these very objects: opening a test file changes f.header.unit.
    TestFilesController files{tests, report, header, startDate, programFolder, window, dialogs};

    // Ten used rows: commands C1 … C10, the rest "END".
    void useTenRows() {
        // The C1 … C10 commands differ from anything in the written files, so a test can tell
        // whether a call replaced the table or left it as it was.
        for (int r = 1; r <= 10; ++r)
            tests.setCell(r, TestTable::Command, QStringLiteral("C%1").arg(r));
    }
    QString testFile(const QByteArray& rows) {
        const QString path = home.file("in.tst");
        writeBytes(path, "Test-File:\r\nReporter:;R\r\nUnit:;U\r\nSerial #:;S\r\n\r\n" + rows);
        return path;
    }
};

QByteArray row(int nr, const QByteArray& time = "00.00.00.100") {
    return QByteArray::number(nr).rightJustified(2, ' ') + ";" + time + ";N" +
           QByteArray::number(nr) + ";0;0;0;;;c;1\r\n";
}

// A test file whose first five rows have a bad time and the sixth a good one.
QByteArray f5() {
    // Five rows with a bad time and then a good one; next to "six bad times" this marks the edge:
    // five bad times still load with five error boxes, six make the file rejected.
    QByteArray bytes = "Test-File:\r\nReporter:;R\r\nUnit:;U\r\nSerial #:;S\r\n\r\n";
    for (int r = 1; r <= 5; ++r)
        bytes += row(r, "1:00:00");
    return bytes + row(6);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in "_data" fills the rows for the
// slot of the same name.
class TestTestFilesController : public QObject {
    Q_OBJECT
private slots:
    void openTestIntoUsedRows();
    void openTestEmptiesTheReport();
    void notATestFile_data();
    void notATestFile();
    void openTestReportsBadTimesAndKeepsLoading();
    void openTestIgnoresRowsAfter200();
    void openTestCancelOrMissingChangesNothing_data();
    void openTestCancelOrMissingChangesNothing();
    void openTestFailureEnablesTheTable();
    void saveTestTakesTheHeaderFields();
    void saveTestFailureKeepsTheOldFile();
    void saveTestWarnsAboutRowsAfterTheEnd_data();
    void saveTestWarnsAboutRowsAfterTheEnd();
    void saveReportProposesTheUnitName();
    void reportRoundTrip();
    void openReportFromAnotherDay();
    void openReportReplacesTheRows_data();
    void openReportReplacesTheRows();
    void exportText();
    void autoSave();
    void autoSaveFailure();
    void writersInTheirFolder_data();
    void writersInTheirFolder();
    void autoSaveNeverReplacesAReport();
    void autoSaveOfTwoRunsAtOnce();
};

// Ten used rows first, so the test shows that rows 4 to 10 are cleared rather than left behind the
// three rows read.
void TestTestFilesController::openTestIntoUsedRows() {
    Fixture f;
    f.useTenRows();
    f.dialogs.answer = f.testFile(row(1) + row(2) + row(3));
    f.files.openTest();

    // Exactly one file dialog is asked, and with the test-file filter and suffix.
    QCOMPARE(f.dialogs.requests.size(), 1);
    QCOMPARE(f.dialogs.requests[0].filter, QString("Test Files (*.tst);;All Files (*)"));
    QCOMPARE(f.dialogs.requests[0].defaultSuffix, QString("tst"));
    // The caption names the opened file after "Test".
    QCOMPARE(f.window.caption, "Test " + f.dialogs.answer);
    for (int r = 1; r <= 3; ++r)
        QCOMPARE(f.tests.cell(r, TestTable::Command), QString("N%1").arg(r));
    // The table holds the file's rows and nothing else: the rows after them are fresh rows.
    const TestTable fresh;
    // Each cell from row 4 up to the spare row must equal the cell of a default table, so C4 … C10
    // are gone.
    for (int r = 4; r <= TestTable().spareRow(); ++r) {
        for (int c = 0; c < fresh.columnCount(); ++c)
            QCOMPARE(f.tests.cell(r, c), fresh.cell(r, c));
    }
    // A single change notice that covers rows 1 to 200, not one per row.
    QCOMPARE(f.window.testRowsChanged, (QList<QPair<int, int>>{{1, 200}}));
    // Header into the fields and the program-wide header.
    QCOMPARE(f.window.fields.reporter, QString("R"));
    QCOMPARE(f.header.unit, QString("U"));
    QCOMPARE(f.header.serialNumber, QString("S"));
    // The table is disabled for the load and enabled again afterwards.
    QCOMPARE(f.window.enabledChanges, (QList<bool>{false, true}));
    QVERIFY(f.dialogs.errors.isEmpty());
    QVERIFY(f.dialogs.warnings.isEmpty());
}

void TestTestFilesController::openTestEmptiesTheReport() {
    Fixture f;
    // Two rows of an earlier unit, one marked "Error!", which the opening of a new test must
    // discard.
    f.report.setRow(1, {" 1", "old unit's row", "1.000", "2.000", "3.000", ""});
    f.report.setRow(2, {" 2", "old unit's row", "1.000", "2.000", "3.000", "Error!"});
    f.dialogs.answer = f.testFile(row(1));
    QVERIFY(f.files.openTest());
    // One empty row is left; as openReportReplacesTheRows shows, rowCount is one more than the
    // rows it holds.
    QCOMPARE(f.report.rowCount(), 2);
    QCOMPARE(f.report.row(1), QStringList(6, QString()));
    QCOMPARE(f.window.testsReplaced, 1);
    // A report saved now carries the new header and none of the old rows.
    f.dialogs.answer = f.home.file("new.rpt");
    // A report saved right after the open proves that the old rows are gone from the table itself
    // and that the unit read from the file is written.
    QVERIFY(f.files.saveReport());
    QVERIFY(!fileBytes(f.dialogs.answer).contains("old unit"));
    QVERIFY(fileBytes(f.dialogs.answer).contains("Unit:;U\r\n"));
}

void TestTestFilesController::notATestFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    // An empty "why" means the file is accepted; timeErrors is then the number of "Read Error Time
    // !" boxes expected.
    QTest::addColumn<QString>("why"); // empty: it is a test file
    QTest::addColumn<int>("timeErrors");
    QByteArray prose;
    for (int i = 0; i < 60; ++i)
        prose += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod\r\n";
    QTest::newRow("text") << prose << "line 6: \"Lorem ipsum dolor sit amet, consectetur ...\"" << 0;
    QTest::newRow("report file")
        << QByteArray("Test-Report:\r\nReporter:;R\r\nUnit:;U\r\nSerial #:;S\r\nDate:;1.1.26\r\n\r\n"
                      "Step;Comment;Lower Limit;Test Result;Upper Limit;Mark\r\n 1;a;1.000;2.000;3.000;\r\n")
        << "line 6: \"\"" << 0;
    // The length 13 is passed so that the NUL bytes are kept; the constructor without a length
    // would stop at the first one.
    QTest::newRow("binary") << QByteArray("GIF89a\x01\0\x01\0\xf7\0\0", 13)
                            << QString::fromLatin1("line 1: \"GIF89a    \xf7  \"") << 0;
    QTest::newRow("empty file") << QByteArray() << "line 1: \"\"" << 0;
    QByteArray badTimes = "Test-File:\r\nReporter:;R\r\nUnit:;U\r\nSerial #:;S\r\n\r\n";
    for (int r = 1; r <= 6; ++r)
        badTimes += row(r, "1:00:00");
    QTest::newRow("six bad times") << badTimes << "line 6: \" 1;1:00:00;N1;0;0;0;;;c;1\"" << 0;
    QTest::newRow("five bad times are read")
        << f5() << QString() << 5;
    // A file that stops after the Reporter line is still accepted, with no error box.
    QTest::newRow("header only") << QByteArray("Test-File:\r\nReporter:;R\r\n") << QString() << 0;
}

void TestTestFilesController::notATestFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QFETCH(int, timeErrors);
    Fixture f;
    f.useTenRows();
    // A marked report row, so a rejected file can be shown to leave the report untouched.
    f.report.setRow(1, {" 1", "kept", "", "", "", ""});
    const QString path = f.home.file("x.tst");
    QVERIFY(writeBytes(path, bytes));
    f.dialogs.answer = path;
    // Accepted files end the case here: only the error boxes are compared.
    if (why.isEmpty()) {
        QVERIFY(f.files.openTest());
        QCOMPARE(f.dialogs.errors, QStringList(timeErrors, "Read Error Time !"));
        return;
    }
    // A rejection comes out of openTest as a thrown KtrError, not as an error box; the errors list
    // stays empty.
    try {
        f.files.openTest();
        QFAIL("taken for a test file");
    } catch (const KtrError& e) {
        // The message is the path, " is not a test file (", the reason, and ")".
        QCOMPARE(e.message(), path + " is not a test file (" + why + ")");
    }
    // One message, and the table, the report, the header and the caption as they were.
    QVERIFY(f.dialogs.errors.isEmpty());
    for (int r = 1; r <= 10; ++r)
        QCOMPARE(f.tests.cell(r, TestTable::Command), QString("C%1").arg(r));
    QCOMPARE(f.report.row(1)[1], QString("kept"));
    QCOMPARE(f.header.unit, QString("KTR Power Source"));
    QCOMPARE(f.window.caption, QString("Test"));
    QVERIFY(f.window.testRowsChanged.isEmpty());
    // The table is enabled again even though openTest ended with an exception.
    QVERIFY(f.window.tableEnabled);
}

void TestTestFilesController::openTestReportsBadTimesAndKeepsLoading() {
    Fixture f;
    f.dialogs.answer = f.testFile(row(1, "0.00.00.000") + row(2) + "no separator here\r\n" + row(4));
    QList<bool> enabledDuringBox;
    // Records the table's enabled state while each box is shown; both are false, so the boxes come
    // during the load.
    f.dialogs.onError = [&] { enabledDuringBox.append(f.window.tableEnabled); };
    f.files.openTest();

    QCOMPARE(f.dialogs.errors, (QStringList{"Read Error Time !", "Read Error Time !"}));
    QCOMPARE(enabledDuringBox, (QList<bool>{false, false}));
    QCOMPARE(f.tests.cell(1, TestTable::Time), QString("0.00.00.000"));
    QCOMPARE(f.tests.cell(1, TestTable::Command), QString("N1"));
    // The line without a separator goes whole into the Comment column, and every other column
    // checked below stays empty.
    QCOMPARE(f.tests.cell(3, TestTable::Comment), QString("no separator here"));
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 9})
        QCOMPARE(f.tests.cell(3, c), QString());
    QCOMPARE(f.tests.cell(4, TestTable::Command), QString("N4"));
    QVERIFY(f.window.tableEnabled);
}

// 203 rows are written: rows 1 to 200 are loaded, and one warning counts the 3 lines that are
// dropped.
void TestTestFilesController::openTestIgnoresRowsAfter200() {
    Fixture f;
    QByteArray rows;
    for (int r = 1; r <= 203; ++r)
        rows += row(r);
    f.dialogs.answer = f.testFile(rows);
    f.files.openTest();
    QCOMPARE(f.tests.cell(200, TestTable::Command), QString("N200"));
    // Row 201 is not filled from the file; it keeps the spare row's "END".
    QCOMPARE(f.tests.cell(201, TestTable::Command), QString("END")); // the spare row
    QCOMPARE(f.dialogs.warnings.size(), 1);
    QVERIFY2(f.dialogs.warnings[0].contains("3 row line(s) after row 200 were ignored"),
             qPrintable(f.dialogs.warnings[0]));
}

void TestTestFilesController::openTestCancelOrMissingChangesNothing_data() {
    QTest::addColumn<QString>("answer");
    // An empty answer is how the fake dialog stands for Cancel.
    QTest::newRow("cancel") << QString();
    QTest::newRow("no such file") << "no-such.tst";
}

void TestTestFilesController::openTestCancelOrMissingChangesNothing() {
    QFETCH(QString, answer);
    Fixture f;
    f.useTenRows();
    // A cancel stays empty; otherwise the name is made a path in the private folder that does not
    // exist there.
    f.dialogs.answer = answer.isEmpty() ? answer : f.home.file(answer);
    // A missing file makes openTest return false without an exception, unlike the folder case
    // below, which throws.
    QVERIFY(!f.files.openTest());
    QCOMPARE(f.window.caption, QString("Test"));
    QCOMPARE(f.tests.cell(1, TestTable::Command), QString("C1"));
    QCOMPARE(f.header.reporter, QString("Zelbor-Electronic"));
    QVERIFY(f.dialogs.errors.isEmpty() && f.dialogs.warnings.isEmpty());
    // Even when nothing is loaded, the table is disabled and then enabled once more.
    QCOMPARE(f.window.enabledChanges, (QList<bool>{false, true}));
}

void TestTestFilesController::openTestFailureEnablesTheTable() {
    Fixture f;
    f.useTenRows();
    // A folder carrying a test-file name exists but cannot be read as a file, so openTest throws
    // "Cannot open file".
    QVERIFY(QDir(f.home.path()).mkdir("folder.tst"));
    f.dialogs.answer = f.home.file("folder.tst");
    try {
        f.files.openTest();
        QFAIL("no error");
    } catch (const KtrError& e) {
        QVERIFY2(e.message().startsWith("Cannot open file '" + f.dialogs.answer + "'"),
                 qPrintable(e.message()));
    }
    QVERIFY(f.window.tableEnabled);
    QCOMPARE(f.tests.cell(1, TestTable::Command), QString("C1"));
}

void TestTestFilesController::saveTestTakesTheHeaderFields() {
    Fixture f;
    // The window's fields (reporter, unit, serial number) are taken into the header before the
    // file is written.
    f.window.fields = {"Me", "Unit 7", "42"};
    f.dialogs.answer = f.home.file("out.tst");
    QVERIFY(f.files.saveTest());
    QCOMPARE(f.window.caption, "Test " + f.dialogs.answer);
    QCOMPARE(f.header.reporter, QString("Me"));
    QCOMPARE(f.header.serialNumber, QString("42"));
    // The file holds exactly what TestFile::format makes of the table and the header after the
    // save.
    QCOMPARE(fileBytes(f.dialogs.answer), TestFile::format(f.tests, f.header));
    QVERIFY(f.dialogs.warnings.isEmpty());

    // Text a single-byte file cannot hold: written as "?", and the operator is told.
    f.tests.setCell(1, TestTable::Comment, "Ω");
    // Saves again to the same answered path; warnings collect across calls, so the size of 1 is
    // this save's warning alone.
    f.files.saveTest();
    QCOMPARE(f.dialogs.warnings.size(), 1);
    // Only the file gets the replacement; the table keeps the Ω.
    QCOMPARE(f.tests.cell(1, TestTable::Comment), QString("Ω"));
}

void TestTestFilesController::saveTestFailureKeepsTheOldFile() {
    Fixture f;
    const QString path = f.home.file("old.tst");
    QVERIFY(writeBytes(path, "old content"));
    // A folder where the temporary file would go: the save fails before the old file is touched.
    QVERIFY(QDir().mkpath(ktr::replaceFileTempPath(path)));
    f.tests.setCell(1, TestTable::Comment, "typed");
    f.dialogs.answer = path;
    try {
        f.files.saveTest();
        QFAIL("no error");
    } catch (const KtrError& e) {
        QVERIFY2(e.message().startsWith("Cannot write file '" + path + "'"), qPrintable(e.message()));
    }
    // The old bytes are still in place, and the typed text is still in the table.
    QCOMPARE(fileBytes(path), QByteArray("old content"));
    QCOMPARE(f.tests.cell(1, TestTable::Comment), QString("typed"));
}

void TestTestFilesController::saveTestWarnsAboutRowsAfterTheEnd_data() {
    // endRow 0 fills all kMaxSteps rows with commands, so no step is END.
    QTest::addColumn<int>("endRow"); // rows before it get a command; 0: no END at all
    QTest::addColumn<QList<int>>("changedRows"); // rows after it that get a comment
    QTest::addColumn<QString>("warning");         // empty: none
    QTest::newRow("fresh table") << 1 << QList<int>{} << QString();
    QTest::newRow("nothing after the END") << 4 << QList<int>{} << QString();
    QTest::newRow("no END: all steps saved") << 0 << QList<int>{} << QString();
    QTest::newRow("a jump target after the END")
        << 3 << QList<int>{7} << "rows after the END in row 3 are not saved in the file.\n"
                                 "Rows not saved: 7.";
    // Rows 4, 5, 6, 9 and 200 are listed as "4 to 6, 9, 200": consecutive rows become one range.
    QTest::newRow("runs of rows") << 2 << QList<int>{4, 5, 6, 9, 200}
                                  << "rows after the END in row 2 are not saved in the file.\n"
                                     "Rows not saved: 4 to 6, 9, 200.";
}

void TestTestFilesController::saveTestWarnsAboutRowsAfterTheEnd() {
    QFETCH(int, endRow);
    QFETCH(QList<int>, changedRows);
    QFETCH(QString, warning);
    Fixture f;
    // For endRow 3, rows 1 and 2 get commands and row 3 keeps the fresh table's END, which ends
    // the saved file.
    const int commands = endRow == 0 ? TestFile::kMaxSteps : endRow - 1;
    for (int r = 1; r <= commands; ++r)
        f.tests.setCell(r, TestTable::Command, QStringLiteral("C%1").arg(r));
    for (int r : changedRows)
        f.tests.setCell(r, TestTable::Comment, QStringLiteral("kept"));
    // Row numbers that moved with block editing are not contents.
    f.tests.setCell(150, TestTable::Nr, QStringLiteral("12"));
    f.dialogs.answer = f.home.file("t.tst");
    QVERIFY(f.files.saveTest());
    if (warning.isEmpty()) {
        QCOMPARE(f.dialogs.warnings, QStringList());
    } else {
        QCOMPARE(f.dialogs.warnings.size(), 1);
        // The warning begins with the quoted path and ": ".
        QCOMPARE(f.dialogs.warnings[0], "'" + f.dialogs.answer + "': " + warning);
    }
    // The file itself still ends with the first END row.
    QCOMPARE(fileBytes(f.dialogs.answer), TestFile::format(f.tests, f.header));
}

void TestTestFilesController::saveReportProposesTheUnitName() {
    Fixture f;
    // With no answer set, the dialog cancels, and saveReport returns false after making one
    // request.
    QVERIFY(!f.files.saveReport()); // cancel
    QCOMPARE(f.dialogs.requests.size(), 1);
    QCOMPARE(f.dialogs.requests[0].proposedName, QString("KTR Power Source-0505000120"));
    QCOMPARE(f.dialogs.requests[0].filter, QString("Report Files (*.rpt);;All Files (*)"));
    QCOMPARE(f.dialogs.requests[0].defaultSuffix, QString("rpt"));
    // "../x" is proposed as "___x": each of the two dots and the slash becomes "_", so the
    // proposed name cannot leave the folder.
    f.header.unit = "../x";
    f.files.saveReport();
    QCOMPARE(f.dialogs.requests[1].proposedName, QString("___x-0505000120"));
    // Saving a report leaves the caption, which only test files set.
    QCOMPARE(f.window.caption, QString("Test"));
}

void TestTestFilesController::reportRoundTrip() {
    Fixture f;
    f.report.setRow(1, {" 1", "a", "1.000", "2.000", "3.000", ""});
    f.report.setRow(2, {" 2", "b", "1.000", "5.000", "3.000", "Error!"});
    f.report.setRow(3, {" 3", "c", "", "", "", ""});
    // The ";" inside the reporter is written as it is, so on reading the value stops at it.
    f.header.reporter = "X;Y";
    f.dialogs.answer = f.home.file("r.rpt");
    f.files.saveReport();

    // A second controller with ten old rows, to show that opening the file replaces them all.
    Fixture g;
    for (int r = 1; r <= 10; ++r)
        g.report.setRow(r, {QString::number(r), "old", "", "", "", ""});
    g.dialogs.answer = f.dialogs.answer;
    g.files.openReport();
    QCOMPARE(g.report.rowCount(), f.report.rowCount());
    for (int r = 1; r < f.report.rowCount(); ++r)
        QCOMPARE(g.report.row(r), f.report.row(r));
    // The selection is the last row read: row 3 here, row 2 for two rows, and 0 when the file has
    // no rows.
    QCOMPARE(g.window.reportSelections, QList<int>{3});
    QCOMPARE(g.header.reporter, QString("X")); // a second ";" ends the value
    QCOMPARE(g.window.fields.unit, f.header.unit);
    QCOMPARE(g.header.serialNumber, f.header.serialNumber);
    // The window shows the date from the file; here it is the date the first controller saved.
    QCOMPARE(g.window.date, f.startDate);
    QCOMPARE(g.window.textReport.size(), 10);
    QCOMPARE(g.window.textReport[0], QString("Test-Report:"));
    QVERIFY(g.window.bold);
    QCOMPARE(g.window.caption, QString("Test"));
}

// The date of the opened report is shown, but startDate stays, and a later save writes startDate
// and not 01.01.20.
void TestTestFilesController::openReportFromAnotherDay() {
    Fixture f;
    f.dialogs.answer = f.home.file("old.rpt");
    QVERIFY(writeBytes(f.dialogs.answer, "Test-Report:\r\nReporter:;R\r\nUnit:;U\r\nSerial #:;S\r\n"
                                         "Date:;01.01.20\r\n\r\nStep;Comment\r\n1;a;;;;\r\n"));
    f.files.openReport();
    QCOMPARE(f.window.date, QString("01.01.20"));
    QCOMPARE(f.startDate, QString("14.12.26"));
    f.dialogs.answer = f.home.file("again.rpt");
    f.files.saveReport();
    QVERIFY(fileBytes(f.dialogs.answer).contains("\r\nDate:;14.12.26\r\n"));
}

void TestTestFilesController::openReportReplacesTheRows_data() {
    QTest::addColumn<QByteArray>("rowLines");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QList<int>>("selections");
    const QStringList empty(6, QString());
    // Without row lines the report still keeps one empty row, and the selection is 0.
    QTest::newRow("no row lines: one empty row") << QByteArray() << QList<QStringList>{empty}
                                                 << QList<int>{0};
    QTest::newRow("two rows") << QByteArray("1;a;;;;\r\n2;b;;;;x\r\n")
                              << QList<QStringList>{{"1", "a", "", "", "", ""},
                                                    {"2", "b", "", "", "", "x"}}
                              << QList<int>{2};
}

// The report in memory (four rows of another unit) gives way to the file's rows.
void TestTestFilesController::openReportReplacesTheRows() {
    QFETCH(QByteArray, rowLines);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QList<int>, selections);
    Fixture f;
    for (int r = 1; r <= 4; ++r)
        f.report.setRow(r, {QString::number(r), "old", "", "", "", ""});
    f.dialogs.answer = f.home.file("in.rpt");
    QVERIFY(writeBytes(f.dialogs.answer, "Test-Report:\r\nReporter:;R\r\nUnit:;U\r\n"
                                         "Serial #:;S\r\nDate:;01.01.20\r\n\r\n"
                                         "Step;Comment;Lower Limit;Test Result;Upper Limit;Mark\r\n" +
                                             rowLines));
    QVERIFY(f.files.openReport());
    // rowCount is the rows read plus one.
    QCOMPARE(f.report.rowCount(), int(rows.size()) + 1);
    for (int r = 1; r <= rows.size(); ++r)
        QCOMPARE(f.report.row(r), rows[r - 1]);
    QCOMPARE(f.window.reportSelections, selections);
    QCOMPARE(f.header.reporter, QString("R"));
    QCOMPARE(f.header.unit, QString("U"));
}

void TestTestFilesController::exportText() {
    Fixture f;
    f.dialogs.answer = f.home.file("r.txt");
    f.files.exportText();
    QCOMPARE(f.dialogs.requests[0].filter, QString("Text Files (*.txt);;All Files (*)"));
    QCOMPARE(f.dialogs.requests[0].defaultSuffix, QString("txt"));
    // Every field is quoted, with ";" between fields and CRLF ending lines; the header begins with
    // the fixture's reporter.
    QVERIFY(fileBytes(f.dialogs.answer).startsWith("\"Test-Report:\"\r\n\"Reporter:\";\"Zelbor"));
    QVERIFY(fileBytes(f.dialogs.answer).contains("\"Date:\";\"14.12.26\"\r\n"));
}

void TestTestFilesController::autoSave() {
    Fixture f;
    f.report.setRow(1, {" 1", "a", "1.000", "2.000", "3.000", ""});
    QVERIFY(!QFileInfo::exists(f.programFolder));
    const QString path = f.files.autoSaveReport(f.header); // the folder is made when needed
    // The name is "<unit>-<serial number>.rpt" in the program folder, and no dialog is asked.
    QCOMPARE(path, f.programFolder + "KTR Power Source-0505000120.rpt");
    QCOMPARE(fileBytes(path), ReportFile::format(f.report, f.header, f.startDate));
    QVERIFY(f.dialogs.requests.isEmpty());

    // A unit and serial number that try to climb out stay in the folder.
    f.header.unit = "../../evil";
    f.header.serialNumber = "/tmp/x";
    // Whatever name the controller makes of these values, the file has to land directly inside
    // programFolder, next to the first one.
    const QString unsafe = f.files.autoSaveReport(f.header);
    QCOMPARE(QFileInfo(unsafe).absolutePath() + '/', f.programFolder);
    QVERIFY(QFileInfo::exists(unsafe));
    QCOMPARE(QDir(f.programFolder).entryList(QDir::Files).size(), 2);
}

void TestTestFilesController::autoSaveFailure() {
    Fixture f;
    // A plain file named "program" sits where the folder "program/" must be made, so the auto save
    // throws.
    QVERIFY(writeBytes(f.home.file("program"), "a file where the folder should be"));
    QVERIFY_THROWS_EXCEPTION(KtrError, f.files.autoSaveReport(f.header));
}

// Each writer of the test window against what may lie in the folder it writes to. "Save Test",
// "Save Report" and "Export Text" write the file the operator chose (a link there is the
// operator's); the report saved at the end of a run is named by the program and never written
// through a link.
void TestTestFilesController::writersInTheirFolder_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("nameBytes");
    // Every writer is paired with every case writercases::forEachCase gives, and each pairing
    // becomes one data row.
    for (const QString writer : {"Save Test", "Save Report", "Export Text", "Auto Save"}) {
        const auto row = [&](const char* what, writercases::Kind kind, int bytes) {
            // The row tag joins the writer and the case name; kind goes in as an int because the
            // column is an int column.
            QTest::newRow(qPrintable(writer + ": " + what)) << writer << int(kind) << bytes;
        };
        writercases::forEachCase(row);
    }
}

void TestTestFilesController::writersInTheirFolder() {
    QFETCH(QString, writer);
    QFETCH(int, kind);
    QFETCH(int, nameBytes);
    Fixture f;
    f.report.setRow(1, {" 1", "a", "1.000", "2.000", "3.000", ""});
    const bool autoSave = writer == "Auto Save";
    const QString suffix = writer == "Save Test" ? ".tst" : writer == "Export Text" ? ".txt" : ".rpt";
    // The report saved at the end of a run is named "<unit>-<serial number>.rpt".
    ReportHeader header = f.header;
    if (autoSave && nameBytes > 0) {
        // The unit is nameBytes − 6 letters and the serial is "1", so "-1.rpt" makes up the other
        // six bytes: for 255 that gives 249 "u"s, a dash and "1.rpt", exactly 255 bytes.
        header.unit = QString(nameBytes - 6, QLatin1Char('u'));
        header.serialNumber = "1";
    }
    const QString name = autoSave ? ReportFileName::baseName(header) + suffix
                         : nameBytes > 0 ? writercases::nameOfBytes(nameBytes, suffix)
                                         : "file" + suffix;
    // The situation is built in the private folder around that name; it is given
    // replaceFileTempPath so it can also prepare the place where the temporary file goes.
    const writercases::Situation s(f.home.path(), name, kind, ktr::replaceFileTempPath);
    f.dialogs.answer = s.target();
    QString error;
    // A KtrError is kept as text instead of failing the test; s.verify then judges whether an
    // error was due in this case.
    try {
        if (writer == "Save Test")
            f.files.saveTest();
        else if (writer == "Save Report")
            f.files.saveReport();
        else if (writer == "Export Text")
            f.files.exportText();
        else // the writer the end of a run calls, into the program folder
            ReportFile::write(ReportFileName::autoSavePath(s.folder(), header), f.report, header,
                              f.startDate);
    } catch (const KtrError& e) {
        error = e.message();
    }
    // The written bytes are recognised by each writer's first line: the test header, the quoted
    // report header, or the plain report header.
    const QByteArray start = writer == "Save Test" ? "Test-File:\r\n"
                             : writer == "Export Text" ? "\"Test-Report:\"\r\n"
                                                       : "Test-Report:\r\n";
    s.verify(error, autoSave ? writercases::LinkRule::Refuse : writercases::LinkRule::Follow,
             [&](const QByteArray& bytes) { return bytes.startsWith(start); });
}

void TestTestFilesController::autoSaveNeverReplacesAReport() {
    Fixture f;
    // Names are expected to be numbered "-2", "-3" and on after the plain name, which is the first
    // one used.
    const QString base = f.programFolder + "KTR Power Source-0505000120";
    QStringList paths;
    QList<QByteArray> contents;
    for (const char* comment : {"first run", "second run", "third run"}) {
        f.report.setRow(1, {" 1", comment, "1.000", "2.000", "3.000", ""});
        paths.append(f.files.autoSaveReport(f.header));
        contents.append(ReportFile::format(f.report, f.header, f.startDate));
    }
    QCOMPARE(paths, (QStringList{base + ".rpt", base + "-2.rpt", base + "-3.rpt"}));
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(fileBytes(paths[i]), contents[i]);

    // A name taken by anything, a folder included, is passed over; a free number below the
    // last one is taken again.
    QVERIFY(QFile::remove(base + "-2.rpt"));
    QVERIFY(QDir().mkpath(base + "-4.rpt"));
    // "-2" is free again and is taken; then "-3" still exists and "-4" is a folder, so the next
    // save goes to "-5".
    QCOMPARE(f.files.autoSaveReport(f.header), base + "-2.rpt");
    QCOMPARE(f.files.autoSaveReport(f.header), base + "-5.rpt");
    QCOMPARE(fileBytes(base + ".rpt"), contents[0]);
    // No temporary file stays behind.
    QCOMPARE(QDir(f.programFolder).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

void TestTestFilesController::autoSaveOfTwoRunsAtOnce() {
    // Two programs (here two threads with a controller each) ending runs of the same unit at
    // the same moment: each report gets a name of its own and stays whole.
    TestHome home;
    const QString folder = home.file("program/");
    constexpr int kSaves = 40;
    // Each thread writes only its own element, and they are read only after the joins.
    QStringList paths[2];
    QByteArray contents[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value, so each thread keeps its own index while the loop goes on.
        threads.emplace_back([&, t] {
            TestTable tests;
            ReportTable report;
            report.setRow(1, {" 1", QStringLiteral("run of thread %1").arg(t), "", "", "", ""});
            ReportHeader header{"R", "Board", "100"};
            const QString date = QStringLiteral("14.12.26");
            FakeTestWindow window;
            FakeDialogs dialogs;
            // Each thread has its own controller, window and dialogs; only the folder and the
            // unit's name are shared.
            TestFilesController files{tests, report, header, date, folder, window, dialogs};
            contents[t] = ReportFile::format(report, header, date);
            for (int i = 0; i < kSaves; ++i)
                paths[t].append(files.autoSaveReport(header));
        });
    }
    for (std::thread& t : threads)
        t.join();
    QSet<QString> all;
    for (int t = 0; t < 2; ++t) {
        for (const QString& p : paths[t]) {
            all.insert(p);
            QCOMPARE(fileBytes(p), contents[t]);
        }
    }
    // 2 × 40 saves give 80 paths that are all different, each holding the contents of its own
    // thread.
    QCOMPARE(all.size(), 2 * kSaves);
    QCOMPARE(QDir(folder).entryList({"*.rpt"}, QDir::Files).size(), 2 * kSaves);
}

// QTEST_MAIN makes the application object, runs every test slot, and sets the exit code from the
// results.
QTEST_MAIN(TestTestFilesController)
#include "tst_testfilescontroller.moc"
