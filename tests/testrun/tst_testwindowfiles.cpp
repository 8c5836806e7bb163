// The test window's file and report buttons and its Auto Save, wired to the real window and the
// real runner, with dialogs that answer by themselves.

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/PortMap.h"
#include "link/PtyEnd.h"
#include "support/TestHome.h"
#include "tables/grid/StepGrid.h"
#include "testrun/ReportFile.h"
#include "testrun/TestFile.h"
#include "testrun/window/TestWindow.h"
#include "testrun/window/TestWindowFiles.h"
#include "FakeTestWindow.h"
#include "TestFiles.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace ktr;

namespace {

// Builds one real TestWindow on its own TestHome, with the link, header and variables it needs.
// Each member is built from members declared above it: map uses home, link uses io, log, gpib and
// map, and window uses link, header, variables and programFolder. Because of this the declaration
// order must stay as it is.
struct WindowFixture {
    TestHome home;
    IoSettings io;
    CommLog log;
    GpibLibrary gpib;
    PortMap map{home.portMapDir(), home.devDir()};
    InstrumentLink link{io, log, gpib, map};
    ReportHeader header;
    TestVariables variables;
    QStringList errors;
    QString programFolder = home.file("program/");
    // The lambda appends each error text to errors, so tests check f.errors instead of a message
    // box. errors is declared above window, so it already exists when the window reports anything.
    TestWindow window{{link, header, variables, QStringLiteral("14.12.26"), programFolder,
                       [this](const QString& m) { errors.append(m); }}};
    // This pointer does not own the dialogs; the constructor hands ownership to the window, so it
    // is only usable while window lives.
    FakeDialogs* dialogs = nullptr;

    WindowFixture() {
        // The raw pointer is taken before the std::move, because after the move owned is empty.
        // Tests then set answers and read recorded errors and requests through dialogs.
        auto owned = std::make_unique<FakeDialogs>();
        dialogs = owned.get();
        TestWindowFiles::attach(window, std::move(owned));
    }
    // findChild returns null when no child has that name and type, so a renamed button shows up as
    // a null pointer here.
    QPushButton* button(const char* name) { return window.findChild<QPushButton*>(name); }
    QTableView* grid(const char* name) { return window.findChild<QTableView*>(name); }
    // Runs the table from step 1 with "Auto Save" on until the run stops.
    void runWithAutoSave() {
        // CheckBox4 is ticked before start, so Auto Save is on by the time the run reaches its
        // END.
        window.findChild<QCheckBox*>("CheckBox4")->setChecked(true);
        window.runner().start();
        // Ten ticks at most keep a run that never stops from hanging the test. A table needing
        // more ticks would leave the timer on, and the checks after this call would then see an
        // unfinished run.
        for (int i = 0; i < 10 && window.runner().timerOn(); ++i)
            window.runner().tick();
    }
};

} // namespace

// Each private slot is one Qt Test case. A slot ending in _data supplies the rows that run through
// the slot of the same name.
class TestTestWindowFiles : public QObject {
    Q_OBJECT
private slots:
    void buttonsAreEnabled();
    void saveAndOpenTest();
    void rowsAfterTheEndStayUnsaved_data();
    void rowsAfterTheEndStayUnsaved();
    void tableIsDisabledWhileItFills();
    void saveAndOpenReport();
    void openReportAsksAboutAnUnsavedReport_data();
    void openReportAsksAboutAnUnsavedReport();
    void autoSaveAtTheEnd_data();
    void autoSaveAtTheEnd();
    void autoSaveSaysWhereAndKeepsTheEarlierReport();
    void openTestGivesTheFileAndAnEmptyReport_data();
    void openTestGivesTheFileAndAnEmptyReport();
    void notATestFileIsOneMessage();
    void runStateAndVerdictAreShown();
    void longTextsShowTheirStart();
};

void TestTestWindowFiles::buttonsAreEnabled() {
    WindowFixture f;
    // QVERIFY2 prints the button name, so a failure shows which one is missing or disabled.
    for (const char* name : {"Button1", "Button2", "Button7", "Button8", "Button9", "Button10"}) {
        QVERIFY2(f.button(name), name);
        QVERIFY2(f.button(name)->isEnabled(), name);
    }
}

// This is a round trip through two separate fixtures. f saves the table and a fresh window g opens
// the same file, so the checks cover what is in the file rather than state left in memory.
void TestTestWindowFiles::saveAndOpenTest() {
    WindowFixture f;
    f.window.session().table().setCell(1, TestTable::Command, "meas:volt?");
    // The session table was edited directly, so tableReplaced lets the window take up the new
    // contents.
    f.window.tableReplaced();
    // FakeDialogs hands back answer as the chosen file, so clicking Button2 saves there without
    // showing a dialog.
    f.dialogs->answer = f.home.file("a.tst");
    f.button("Button2")->click();
    QCOMPARE(f.window.windowTitle(), "Test " + f.dialogs->answer);
    // Saving fills the header's unit, here with the default unit name because none was given.
    QCOMPARE(f.header.unit, QString("KTR Power Source"));
    // Step lines are separated by CRLF and start with the step number and a time field. Step 1,
    // with time zero and its command, appears as the quoted text.
    QVERIFY(fileBytes(f.dialogs->answer).contains("\r\n 1;00.00.00.000;meas:volt?;"));

    WindowFixture g;
    g.dialogs->answer = f.dialogs->answer;
    g.button("Button1")->click();
    QCOMPARE(g.window.windowTitle(), "Test " + f.dialogs->answer);
    // Test table row 1 is grid row 0; grid rows are one below the step numbers.
    QCOMPARE(g.grid("StringGrid1")->model()->index(0, TestTable::Command).data().toString(),
             QString("meas:volt?"));
    QVERIFY(g.grid("StringGrid1")->isEnabled());
    QVERIFY(g.errors.isEmpty());
}

void TestTestWindowFiles::rowsAfterTheEndStayUnsaved_data() {
    QTest::addColumn<bool>("rowAfterEnd");
    QTest::addColumn<bool>("closes"); // on "Save" in the question before closing
    // Row 1 alone holds a command, so the END follows it. In the second case grid row 4 (step 5)
    // gets a comment after that END.
    QTest::newRow("all rows in the file") << false << true;
    QTest::newRow("a row after the END") << true << false;
}

// A save that leaves rows out keeps the table marked changed, so closing still asks and a
// "Save" there does not close the window over them.
void TestTestWindowFiles::rowsAfterTheEndStayUnsaved() {
    QFETCH(bool, rowAfterEnd);
    QFETCH(bool, closes);
    WindowFixture f;
    auto* grid = f.grid("StringGrid1");
    // Editing through the grid model marks the table changed, which the next check confirms before
    // saving.
    grid->model()->setData(grid->model()->index(0, TestTable::Command), "OUTP,1", Qt::EditRole);
    if (rowAfterEnd)
        grid->model()->setData(grid->model()->index(4, TestTable::Comment), "jump target",
                               Qt::EditRole);
    QVERIFY(f.window.session().tableChanged());
    f.dialogs->answer = f.home.file("a.tst");
    f.button("Button2")->click();
    QVERIFY(QFileInfo::exists(f.dialogs->answer));
    // One warning appears only when a row lies after the END; the file is written in both cases.
    QCOMPARE(f.dialogs->warnings.size(), rowAfterEnd ? 1 : 0);
    // tableChanged stays true exactly when rows were left out of the file, which is what makes the
    // later close ask.
    QCOMPARE(f.window.session().tableChanged(), rowAfterEnd);

    // The window is shown so that close can hide it and isVisible can report whether it closed.
    f.window.show();
    QStringList asked;
    // The question is answered with Save. When a row lies after the END, that save again leaves it
    // out, so the window stays open.
    f.window.setCloseQuestion([&](const QString& text) {
        asked.append(text);
        return TestWindow::CloseChoice::Save;
    });
    f.window.close();
    QCOMPARE(asked.size(), rowAfterEnd ? 1 : 0);
    QCOMPARE(f.window.isVisible(), !closes);
    // asked is declared after f and destroyed first, so any later question must go to a lambda
    // that does not refer to it.
    f.window.setCloseQuestion([](const QString&) { return TestWindow::CloseChoice::Discard; });
}

void TestTestWindowFiles::tableIsDisabledWhileItFills() {
    WindowFixture f;
    f.dialogs->answer = f.home.file("bad.tst");
    QVERIFY(writeBytes(f.dialogs->answer, "Test-File:\r\n\r\n\r\n\r\n\r\n 1;0.00.00.000;X;;;;;;;1\r\n"));
    bool enabledDuringBox = true;
    // onError runs while the error box would be up and records whether the grid was enabled at
    // that moment.
    f.dialogs->onError = [&] { enabledDuringBox = f.grid("StringGrid1")->isEnabled(); };
    f.button("Button1")->click();
    QCOMPARE(f.dialogs->errors, QStringList{"Read Error Time !"});
    QVERIFY(!enabledDuringBox);
    // Once the box is answered the grid is enabled again, so a failed read does not leave the
    // table locked.
    QVERIFY(f.grid("StringGrid1")->isEnabled());
}

void TestTestWindowFiles::saveAndOpenReport() {
    WindowFixture f;
    // Report rows 1 to 3 each get six fields; row 0 is left as it is.
    for (int r = 1; r <= 3; ++r)
        f.window.runner().reportTable().setRow(r, {QString::number(r), "c", "", "", "", ""});
    f.dialogs->answer = f.home.file("r.rpt");
    f.button("Button8")->click();
    // proposedName is taken from the last recorded dialog request, the one for this save.
    QCOMPARE(f.dialogs->requests.last().proposedName, QString("-")); // empty header: "-"
    QVERIFY(QFileInfo::exists(f.dialogs->answer));

    WindowFixture g;
    g.dialogs->answer = f.dialogs->answer;
    g.button("Button7")->click();
    // The three report rows become three grid rows, so report row 0 is not shown as a grid row.
    QCOMPARE(g.grid("StringGrid2")->model()->rowCount(), 3);
    QCOMPARE(g.grid("StringGrid2")->currentIndex().row(), 2); // report row 3 selected
    // Opening also fills the text form of the report, bold, with "Test-Report:" as its first line.
    QVERIFY(g.window.runner().textReport().bold());
    QCOMPARE(g.window.runner().textReport().line(0), QString("Test-Report:"));
    // The title stays plain "Test" because opening a report does not change it.
    QCOMPARE(g.window.windowTitle(), QString("Test"));

    // pdfPath answers the PDF dialog, and a file size above zero shows Button9 wrote something
    // there.
    g.dialogs->pdfPath = g.home.file("r.pdf");
    g.button("Button9")->click();
    QVERIFY(QFileInfo(g.dialogs->pdfPath).size() > 0);
    QVERIFY(g.errors.isEmpty());
}

void TestTestWindowFiles::openReportAsksAboutAnUnsavedReport_data() {
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("opened");
    using C = TestWindow::CloseChoice;
    // In the first row unsaved is false, so no question is asked and the Cancel choice is never
    // used.
    QTest::newRow("saved report: no question") << false << int(C::Cancel) << true;
    QTest::newRow("cancel keeps the report") << true << int(C::Cancel) << false;
    QTest::newRow("discard") << true << int(C::Discard) << true;
    QTest::newRow("save, then open") << true << int(C::Save) << true;
}

// The file holds a header of another unit and no row lines.
void TestTestWindowFiles::openReportAsksAboutAnUnsavedReport() {
    QFETCH(bool, unsaved);
    QFETCH(int, choice);
    QFETCH(bool, opened);
    WindowFixture f;
    const QString other = f.home.file("other.rpt");
    QVERIFY(writeBytes(other, "Test-Report:\r\nReporter:;R\r\nUnit:;Other Unit\r\n"
                              "Serial #:;7\r\nDate:;01.01.20\r\n\r\nStep;Comment\r\n"));
    // Two readings without a run still add report rows; runRows above 2 means at least two rows
    // after row 0.
    f.window.evaluateReply("1.0\r\n"); // a reading makes a report row
    f.window.evaluateReply("2.0\r\n");
    const int runRows = f.window.runner().reportTable().rowCount();
    QVERIFY(runRows > 2);
    if (!unsaved)
        f.window.session().setReportChanged(false);
    QStringList asked;
    f.window.setCloseQuestion([&](const QString& text) {
        asked.append(text);
        return TestWindow::CloseChoice(choice);
    });
    const QString saved = f.home.file("saved.rpt");
    // With Save, the first answer names the file for the current report and the second names the
    // report to open, in that order. Other choices only need the report to open.
    f.dialogs->answers = {saved, other};
    if (choice != int(TestWindow::CloseChoice::Save))
        f.dialogs->answers = {other};
    f.button("Button7")->click();

    // Only an unsaved report triggers the question, and its text must end with the quoted
    // sentence.
    QCOMPARE(asked.size(), unsaved ? 1 : 0);
    if (unsaved)
        QVERIFY2(asked[0].endsWith("\nSave before opening another report?"), qPrintable(asked[0]));
    // saved.rpt exists only when the answer was Save.
    QCOMPARE(QFileInfo::exists(saved), choice == int(TestWindow::CloseChoice::Save));
    ReportTable& report = f.window.runner().reportTable();
    if (opened) {
        // The header comes from the file. With no row lines, the report holds row 0 plus one empty
        // row of six fields, which shows as a single grid row, and the report counts as unchanged.
        QCOMPARE(f.window.headerFields().unit, QString("Other Unit"));
        QCOMPARE(report.rowCount(), 2); // one empty row
        QCOMPARE(report.row(1), QStringList(6, QString()));
        QCOMPARE(f.grid("StringGrid2")->model()->rowCount(), 1);
        QVERIFY(!f.window.session().reportChanged());
    } else {
        // Cancel returns before any file dialog, so no request is recorded and the run's rows, the
        // default unit and the changed mark all stay.
        QCOMPARE(f.dialogs->requests.size(), 0);
        QCOMPARE(report.rowCount(), runRows);
        QCOMPARE(f.window.headerFields().unit, QString("KTR Power Source"));
        QVERIFY(f.window.session().reportChanged());
    }
    // Same reset as in rowsAfterTheEndStayUnsaved: asked is destroyed before f.
    f.window.setCloseQuestion([](const QString&) { return TestWindow::CloseChoice::Discard; });
}

void TestTestWindowFiles::autoSaveAtTheEnd_data() {
    QTest::addColumn<int>("endRow");
    // Each row before endRow holds a command, so the END falls at endRow. With END at row 1
    // nothing runs and no file is written.
    QTest::newRow("END at row 1: nothing saved") << 1;
    QTest::newRow("END at row 2") << 2;
    QTest::newRow("END at row 5") << 5;
}

void TestTestWindowFiles::autoSaveAtTheEnd() {
    QFETCH(int, endRow);
    WindowFixture f;
    TestTable& table = f.window.session().table();
    for (int r = 1; r < endRow; ++r)
        table.setCell(r, TestTable::Command, "@SYSTIME"); // a keyword: nothing is sent
    f.window.tableReplaced();
    // The run goes to its END, where Auto Save writes the report into the program folder.
    f.runWithAutoSave();
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
    // The expected path is the program folder, the default unit name, a dash and a fixed string,
    // with .rpt at the end.
    const QString file = f.programFolder + "KTR Power Source-0505000120.rpt";
    if (endRow == 1) {
        QVERIFY(!QFileInfo::exists(file));
        return;
    }
    QVERIFY(QFileInfo::exists(file));
    // The saved bytes must equal ReportFile::format of the same table and header, with the string
    // given to the window at construction.
    QCOMPARE(fileBytes(file),
             ReportFile::format(f.window.runner().reportTable(), f.header, "14.12.26"));
    // After Auto Save the report no longer counts as changed.
    QVERIFY(!f.window.session().reportChanged());
}

void TestTestWindowFiles::autoSaveSaysWhereAndKeepsTheEarlierReport() {
    WindowFixture f;
    TestTable& table = f.window.session().table();
    table.setCell(1, TestTable::Command, "@SYSTIME");
    f.window.tableReplaced();
    // The tooltip of ReportSavedLabel holds the path of the last auto-saved report.
    auto* saved = f.window.findChild<QLabel*>("ReportSavedLabel");
    QVERIFY(saved);
    const QString base = f.programFolder + "KTR Power Source-0505000120";
    // The same unit and serial number twice (as with "Serial # +1" off): two files.
    f.runWithAutoSave();
    QCOMPARE(saved->toolTip(), "Report saved to " + base + ".rpt");
    // Marked, to see that the second run leaves it alone.
    QVERIFY(writeBytes(base + ".rpt", "the first unit's report"));
    // base.rpt is already taken, so the second run saves to base-2.rpt. The marker bytes show the
    // first file was not overwritten.
    f.runWithAutoSave();
    QCOMPARE(saved->toolTip(), "Report saved to " + base + "-2.rpt");
    QCOMPARE(fileBytes(base + ".rpt"), QByteArray("the first unit's report"));
    QCOMPARE(fileBytes(base + "-2.rpt"),
             ReportFile::format(f.window.runner().reportTable(), f.header, "14.12.26"));
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
    // A new run clears the line until its own report is saved.
    f.window.Button3Click();
    QCOMPARE(saved->toolTip(), QString());
    f.window.Button5Click();
}

void TestTestWindowFiles::openTestGivesTheFileAndAnEmptyReport_data() {
    QTest::addColumn<int>("choice"); // the answer to the question about the unsaved report
    QTest::addColumn<bool>("opened");
    QTest::newRow("discard the report") << int(TestWindow::CloseChoice::Discard) << true;
    QTest::newRow("save it first") << int(TestWindow::CloseChoice::Save) << true;
    QTest::newRow("cancel") << int(TestWindow::CloseChoice::Cancel) << false;
}

void TestTestWindowFiles::openTestGivesTheFileAndAnEmptyReport() {
    QFETCH(int, choice);
    QFETCH(bool, opened);
    WindowFixture f;
    // A test of five rows has run for one unit.
    TestTable& table = f.window.session().table();
    for (int r = 1; r <= 5; ++r) {
        table.setCell(r, TestTable::Command, "@SYSTIME");
        table.setCell(r, TestTable::Comment, QStringLiteral("old %1").arg(r));
    }
    f.window.tableReplaced();
    // The run starts and one report row is added with "1.500" in field 3, which marks the report
    // changed.
    f.window.runner().start();
    f.window.runner().addReportRow("1.000", "2.000", "1.500", QString());
    QVERIFY(f.window.session().reportChanged());
    // Another test of two rows (its second the END).
    TestTable other;
    other.setCell(1, TestTable::Command, "@SYSTIME");
    other.setCell(1, TestTable::Comment, "new");
    const QString otherFile = f.home.file("other.tst");
    // The file is written with a three-field header; the second field, "Board", becomes the unit,
    // as the check at the end shows.
    TestFile::write(otherFile, other, {"R", "Board", "100"});
    QStringList asked;
    f.window.setCloseQuestion([&](const QString& text) {
        asked.append(text);
        return TestWindow::CloseChoice(choice);
    });
    // With Save, the report's save dialog comes before the test's open dialog, so answers supplies
    // its path while answer holds the test file.
    if (TestWindow::CloseChoice(choice) == TestWindow::CloseChoice::Save)
        f.dialogs->answers = {f.home.file("old.rpt")}; // the report's save comes first
    f.dialogs->answer = otherFile;
    f.button("Button1")->click();
    // The unsaved report leads to exactly one question in every case.
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains("report"), qPrintable(asked[0]));
    if (!opened) {
        // Cancel leaves the old table, the run's report row and the changed mark as they were.
        QCOMPARE(table.cell(2, TestTable::Comment), QString("old 2"));
        QCOMPARE(f.window.runner().reportTable().rowCount(), 2);
        QCOMPARE(f.window.runner().reportTable().row(1)[3], QString("1.500"));
        QVERIFY(f.window.session().reportChanged());
        return;
    }
    if (TestWindow::CloseChoice(choice) == TestWindow::CloseChoice::Save)
        QVERIFY(fileBytes(f.home.file("old.rpt")).contains("1.500"));
    // Exactly the file's rows, then fresh rows; an empty report; the run starts over.
    QCOMPARE(table.cell(1, TestTable::Comment), QString("new"));
    // The file's single step is followed by END in row 2, and rows 2 to 5 lose their old comments.
    QCOMPARE(table.cell(2, TestTable::Command), QString("END"));
    for (int r = 2; r <= 5; ++r)
        QCOMPARE(table.cell(r, TestTable::Comment), QString());
    QCOMPARE(f.window.runner().reportTable().rowCount(), 2);
    QCOMPARE(f.window.runner().reportTable().row(1), QStringList(6, QString()));
    QCOMPARE(f.grid("StringGrid2")->model()->rowCount(), 1);
    QVERIFY(!f.window.session().reportChanged());
    // lastStep 0 and "Ready" show that the run was reset along with the report.
    QCOMPARE(f.window.runner().state().lastStep, 0);
    QCOMPARE(f.window.findChild<QLabel*>("RunStateLabel")->text(), QString("Ready"));
    // "Save Report" now files an empty report under the new unit.
    f.dialogs->answer = f.home.file("new.rpt");
    f.button("Button8")->click();
    // The unit now comes from the opened file's header, and the old run's reading is gone.
    QVERIFY(fileBytes(f.dialogs->answer).contains("Unit:;Board\r\n"));
    QVERIFY(!fileBytes(f.dialogs->answer).contains("1.500"));
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
}

void TestTestWindowFiles::notATestFileIsOneMessage() {
    WindowFixture f;
    f.window.session().table().setCell(1, TestTable::Command, "OUTP,1");
    f.window.tableReplaced();
    const QString text = f.home.file("notes.tst");
    QByteArray bytes;
    // Sixty identical lines, none of them a header or a step line.
    for (int i = 0; i < 60; ++i)
        bytes += "Notes of the morning shift\r\n";
    QVERIFY(writeBytes(text, bytes));
    f.dialogs->answer = text;
    f.button("Button1")->click();
    QCOMPARE(f.errors, QStringList{text + " is not a test file (line 6: \"Notes of the morning shift\")"});
    // Refusing the file raises none of the "Read Error Time !" boxes.
    QVERIFY(f.dialogs->errors.isEmpty()); // no "Read Error Time !" boxes
    // The table, the title and the grid's enabled state are all unchanged.
    QCOMPARE(f.window.session().table().cell(1, TestTable::Command), QString("OUTP,1"));
    QCOMPARE(f.window.windowTitle(), QString("Test"));
    QVERIFY(f.grid("StringGrid1")->isEnabled());
}

void TestTestWindowFiles::runStateAndVerdictAreShown() {
    WindowFixture f;
    auto* state = f.window.findChild<QLabel*>("RunStateLabel");
    auto* verdict = f.window.findChild<QLabel*>("VerdictLabel");
    QVERIFY(state && verdict);
    QCOMPARE(state->text(), QString("Ready"));
    // Both labels use a font more than 1.4 times the window's own size.
    QVERIFY(state->font().pointSizeF() > f.window.font().pointSizeF() * 1.4);
    QVERIFY(verdict->font().pointSizeF() > f.window.font().pointSizeF() * 1.4);
    TestTable& table = f.window.session().table();
    for (int r = 1; r <= 3; ++r) {
        table.setCell(r, TestTable::Command, "@SYSTIME");
        table.setCell(r, TestTable::LowerLimit, "1");
        table.setCell(r, TestTable::UpperLimit, "2");
    }
    f.window.tableReplaced();
    auto* grid = f.window.findChild<StepGrid*>("StringGrid1");
    // marked reads the background of column 2 in grid row row - 1; a valid value means that step
    // is highlighted.
    const auto marked = [&](int row) {
        return grid->model()->index(row - 1, 2).data(Qt::BackgroundRole).isValid();
    };
    // Button3Click starts the run and each Timer1Timer call advances one step.
    f.window.Button3Click();
    f.window.Timer1Timer();
    QCOMPARE(state->text(), QString("Running: step 1"));
    QVERIFY(marked(1));
    // Two readings against row 2: one passes, one fails.
    f.window.Timer1Timer();
    QVERIFY(marked(2) && !marked(1));
    // With limits 1 and 2, the reading 1.500 passes and 7.000 fails, so the verdict counts one
    // failed row.
    f.window.evaluateReply("1.500\r\n");
    f.window.evaluateReply("7.000\r\n");
    QCOMPARE(verdict->text(), QString("FAIL: 1 row failed"));
    // Button5Click pauses at step 2 and Button6Click resumes. Three command rows put the END at
    // step 4.
    f.window.Button5Click();
    QCOMPARE(state->text(), QString("Paused at step 2"));
    f.window.Button6Click();
    for (int i = 0; i < 5 && f.window.runner().timerOn(); ++i)
        f.window.Timer1Timer();
    QCOMPARE(state->text(), QString("Ended at step 4"));
    QCOMPARE(verdict->text(), QString("FAIL: 1 row failed"));
    // The fail verdict is shown in red through its style sheet.
    QVERIFY(verdict->styleSheet().contains("#c00000"));
    QVERIFY(marked(4));
    // The failed report row stands out in red, the passed one not.
    f.window.reportReplaced();
    QAbstractItemModel* report = f.grid("StringGrid2")->model();
    QCOMPARE(report->rowCount(), 2);
    QVERIFY(!report->index(0, 3).data(Qt::ForegroundRole).isValid());
    QCOMPARE(report->index(1, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(0xb00000));
    // A run in which every row passes.
    f.window.Button3Click();
    for (int i = 0; i < 2; ++i)
        f.window.Timer1Timer();
    f.window.evaluateReply("1.500\r\n");
    for (int i = 0; i < 5 && f.window.runner().timerOn(); ++i)
        f.window.Timer1Timer();
    QCOMPARE(state->text(), QString("Ended at step 4"));
    QCOMPARE(verdict->text(), QString("PASS"));
    // Single Step after the END stays there.
    f.window.Button15Click();
    QCOMPARE(state->text(), QString("Ended at step 4"));
    QVERIFY(!f.window.runner().timerOn());
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
}

void TestTestWindowFiles::longTextsShowTheirStart() {
    WindowFixture f;
    const QString comment = "Output voltage at full load, phase 1 of 3, after ten minutes warm-up";
    TestTable& table = f.window.session().table();
    table.setCell(1, TestTable::Command, "OUTP,1");
    table.setCell(1, TestTable::Comment, comment);
    table.setCell(1, TestTable::Show, "2"); // the report and the result field take the reply whole
    f.window.tableReplaced();
    // The source's port: Single Step opens it, and the step's command goes out on it.
    PtyEnd source(f.home.portMapDir(), f.io.serialPort.toInt());
    f.window.Button15Click();
    f.window.Timer1Timer();
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
    auto* edit11 = f.window.findChild<QLineEdit*>("Edit11");
    // Edit11 keeps its cursor at 0 so the start of a long text is visible, and the full text is in
    // the tooltip.
    QCOMPARE(edit11->text(), comment);
    QCOMPARE(edit11->cursorPosition(), 0);
    QCOMPARE(edit11->toolTip(), comment);
    const QString reply = "+1.234500E+00 VDC, range 10 V, filter on, trigger internal";
    // Because Show is 2, Edit3 takes the whole reply line without the CRLF.
    f.window.evaluateReply(reply.toLatin1() + "\r\n");
    auto* edit3 = f.window.findChild<QLineEdit*>("Edit3");
    QCOMPARE(edit3->text(), reply);
    QCOMPARE(edit3->cursorPosition(), 0);
    QCOMPARE(edit3->toolTip(), reply);
    // The Command column takes a command with a variable whole.
    auto* grid = f.grid("StringGrid1");
    // The column must be at least as wide as the sample command's text plus 8 pixels.
    QVERIFY(grid->columnWidth(TestTable::Command) >=
            grid->fontMetrics().horizontalAdvance("SOUR:VOLTAC,@VAR10") + 8);
    f.errors.clear();
}

// QTEST_MAIN supplies main and runs every slot. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(TestTestWindowFiles)
#include "tst_testwindowfiles.moc"
