// The test window as the operator sees it: its controls, the operator question, the result field,
// the question before closing, and how the main window opens it and routes the lines of the
// ports to it.

#include "WindowBench.h"

#include "tables/grid/StepGrid.h"

#include "testrun/ScriptLanguage.h"
#include "testrun/window/SetVarDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableView>
#include <QThread>

using namespace ktr;
using Choice = TestWindow::CloseChoice;

namespace {

// Answers the "SetVar" dialog once it shows: `how` is "ok", "enter" or "close". The question it
// showed goes into `question`.
void answerSetVar(const QString& text, const QString& how, QString* question) {
    // The dialog is found by polling for it as the active modal widget every 10 ms, so the answer
    // comes from within whatever event loop shows it, not from the code that triggers it. The
    // timer has no parent; it deletes itself once it has answered a dialog.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, text, how, question] {
        auto* dialog = qobject_cast<SetVarDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopping comes first, so that a later timeout cannot answer the same dialog twice while
        // the clicks below run. deleteLater is used because the timer is still inside its own
        // timeout handler here.
        poll->stop();
        poll->deleteLater();
        *question = dialog->findChild<QLabel*>(QStringLiteral("Label1"))->text();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        edit->setText(text);
        // Any `how` other than "ok" or "enter" presses Button2. The data row "close keeps the
        // default" relies on this: the typed 99 is dropped and the step's value 7 stands.
        if (how == QLatin1String("ok"))
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button1")),
                              Qt::LeftButton);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button2")),
                              Qt::LeftButton);
    });
    poll->start();
}

// Answers the test window's file dialogs and message boxes as the operator would, for as long as
// it lives: a file dialog gets `path`, a message box is noted as "title: text" and closed.
class FileModalAnswers {
public:
    // The polling timer is a member, so answering stops when the object goes out of scope. Its
    // lambda captures `this`, so the object must stay where it was built.
    explicit FileModalAnswers(QString path) : path_(std::move(path)) {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                dialog->selectFile(path_);
                static_cast<QDialog*>(dialog)->accept(); // as its "Save" button does
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Each box is recorded before done() closes it. saveTestTellsWhichRowsItLeftOut
                // counts these entries to check that exactly one box was shown.
                boxes.append(box->windowTitle() + QStringLiteral(": ") + box->text());
                box->done(QMessageBox::Ok);
            }
        });
        poll_.start();
    }
    QStringList boxes;

private:
    QString path_;
    QTimer poll_;
};

} // namespace

// Every slot builds its own WindowBench. Each test row therefore gets fresh simulated servers, a
// fresh settings file and a GPIB simulation reset by the bench's constructor.
class TestTestWindow : public QObject {
    Q_OBJECT
private slots:
    void controlsCarryTheirNamesAndCaptions_data();
    void controlsCarryTheirNamesAndCaptions();
    void tableAndReportStartFresh();
    void blockEditingOfTheTestTable();
    void textsFitTheirControls();
    void setVarAsksTheOperator_data();
    void setVarAsksTheOperator();
    void setVarRefusesWhatIsNoNumber_data();
    void setVarRefusesWhatIsNoNumber();
    void failedLimitShowsTheResultInRed();
    void serialNumberAndDateFields();
    void headerFieldEditsChangeTheTest_data();
    void headerFieldEditsChangeTheTest();
    void longVariablesDoNotWidenTheWindow();
    void saveTestTellsWhichRowsItLeftOut();
    void closingAsksAboutUnsavedChanges_data();
    void closingAsksAboutUnsavedChanges();
    void portLinesReachTheRunnerOnlyWhileTheWindowExists();
    void gpibLinkOpensTheDeviceAndOnlyThePortsUsed();
    void stepTickerDropsTicksAfterAStall_data();
    void stepTickerDropsTicksAfterAStall();
    void stalledEventLoopDoesNotCrushTheSteps();
};

// Each row pairs a control's object name with the caption it must show. The row is named after the
// control, so a failure names it.
void TestTestWindow::controlsCarryTheirNamesAndCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    const char* rows[][2] = {
        {"Button1", "Open Test"},     {"Button2", "Save Test"},       {"Button3", "Start"},
        {"Button4", "Close"},         {"Button5", "Pause"},           {"Button6", "Continue"},
        {"Button7", "Open Report"},   {"Button8", "Save Report"},     {"Button9", "Print Report"},
        {"Button10", "Export Text"},  {"Button12", "Excel Options"},  {"Button13", "Send to Excel"},
        {"Button15", "Single Step"},  {"CheckBox1", "Stop at Error"}, {"CheckBox2", "Serial # +1"},
        {"CheckBox3", "Start at Step 1"}, {"CheckBox4", "Auto Save"}, {"Label5", "Test Step:"},
        {"Label6", "Upper Limit"},    {"Label7", "Result:"},          {"Label8", "Lower Limit"},
        {"Label9", "Comment:"},       {"Label1", "Test-Table"},       {"Label2", "Test-Report"},
        {"Label10", "Reporter:"},     {"Label11", "Unit:"},           {"Label12", "Serial #:"},
        {"Label13", "Date:"},
    };
    for (const auto& r : rows)
        QTest::newRow(r[0]) << QString::fromLatin1(r[0]) << QString::fromLatin1(r[1]);
}

// Besides the caption, the test checks the window title "Test", that CheckBox3 starts checked, and
// that Start (Button3) and Single Step (Button15) carry a green style sheet.
void TestTestWindow::controlsCarryTheirNamesAndCaptions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    WindowBench bench;
    bench.inTestWindow([&](TestWindow& w) {
        QCOMPARE(w.windowTitle(), QStringLiteral("Test"));
        QObject* control = w.findChild<QObject*>(name);
        QVERIFY2(control, qPrintable(name));
        QString text;
        // QAbstractButton covers both the push buttons and the check boxes. A control that is
        // neither a button nor a label leaves `text` empty, so the compare fails and names it.
        if (auto* b = qobject_cast<QAbstractButton*>(control))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(control))
            text = l->text();
        QCOMPARE(text, caption);
        if (name == QLatin1String("CheckBox3"))
            QVERIFY(static_cast<QCheckBox*>(control)->isChecked());
        if (name == QLatin1String("Button3") || name == QLatin1String("Button15"))
            QVERIFY(static_cast<QWidget*>(control)->styleSheet().contains(QStringLiteral("green")));
    });
}

void TestTestWindow::tableAndReportStartFresh() {
    WindowBench bench;
    // The date is set before the window opens, because Edit1 is checked below for this date.
    bench.state.startDate = QStringLiteral("14.12.26");
    bench.inTestWindow([&](TestWindow& w) {
        auto* grid1 = w.findChild<QTableView*>(QStringLiteral("StringGrid1"));
        auto* grid2 = w.findChild<QTableView*>(QStringLiteral("StringGrid2"));
        QVERIFY(grid1 && grid2);
        // Model row 0 is table row 1; its Nr. cell reads " 1". The other tests rely on this
        // offset: table row n is model row n-1.
        QCOMPARE(grid1->model()->rowCount(), 200); // the spare row 201 is never shown
        QCOMPARE(grid1->model()->columnCount(), 10);
        // A fresh step has a zero time, the END command, zeros in the three numeric columns, empty
        // limits and comment, and Show set to "1".
        const QStringList firstRow{" 1", "00.00.00.000", "END", "0", "0", "0", "", "", "", "1"};
        for (int c = 0; c < 10; ++c)
            QCOMPARE(grid1->model()->index(0, c).data().toString(), firstRow[c]);
        QCOMPARE(grid1->model()->headerData(2, Qt::Horizontal).toString(),
                 QStringLiteral("Command"));
        // "Nr." is shown, not edited; the other cells are.
        QVERIFY(!(grid1->model()->flags(grid1->model()->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(grid1->model()->flags(grid1->model()->index(0, 2)) & Qt::ItemIsEditable);
        // Widths are checked as lower bounds in pixels, so a larger font still passes.
        const int minimum[] = {75, 65, 133, 64, 62, 63, 65, 61, 143, 63};
        for (int c = 0; c < 10; ++c)
            QVERIFY(grid1->columnWidth(c) >= minimum[c]);
        QCOMPARE(grid2->model()->rowCount(), 1); // one empty report row
        QCOMPARE(grid2->model()->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("Test Result"));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(),
                 QStringLiteral("14.12.26"));
        QVERIFY(!w.findChild<QWidget*>(QStringLiteral("Memo2"))->isVisible());
        // The step timer is idle until a run starts, and it ticks every 100 ms, the same interval
        // the StepTicker tests use.
        QVERIFY(!w.stepTimer().isActive());
        QCOMPARE(w.stepTimer().interval(), std::chrono::milliseconds(100));
    });
}

void TestTestWindow::blockEditingOfTheTestTable() {
    WindowBench bench;
    bench.inTestWindow([&](TestWindow& w) {
        auto* grid = w.findChild<StepGrid*>(QStringLiteral("StringGrid1"));
        QVERIFY(grid);
        TestTable& table = w.session().table();
        // Comments c1 to c10 mark rows 1 to 10, so the rows can be traced after the delete and the
        // copy below.
        for (int row = 1; row <= 10; ++row)
            table.setCell(row, TestTable::Comment, QStringLiteral("c%1").arg(row));
        // The table was written directly rather than through the model, so the grid must be
        // refreshed before it shows the comments.
        grid->refresh();
        const auto mouse = [&](QEvent::Type type, int row, Qt::MouseButton button,
                               Qt::MouseButtons held) {
            // `row` is a table row, so the model index is row-1. scrollTo makes sure the cell is
            // visible, since row 20 may lie below the viewport.
            const QModelIndex i = grid->model()->index(row - 1, 3);
            grid->scrollTo(i);
            const QPoint p = grid->visualRect(i).center();
            // The event goes to the viewport, where the view handles mouse input. sendEvent
            // delivers it at once, so the checks right after it see its effect.
            QMouseEvent e(type, p, grid->viewport()->mapToGlobal(p), button, held, Qt::NoModifier);
            QApplication::sendEvent(grid->viewport(), &e);
        };
        // Press on 8, release on 3: the press also picks the first step; Delete takes 3 to 8.
        mouse(QEvent::MouseButtonPress, 8, Qt::LeftButton, Qt::LeftButton);
        // Pressing on row 8 leaves lastStep at 7, one less than the table row.
        QCOMPARE(w.runner().state().lastStep, 7);
        mouse(QEvent::MouseButtonRelease, 3, Qt::LeftButton, Qt::NoButton);
        QVERIFY(grid->deleteAction()->isEnabled());
        // Rows 3 to 8 (six rows) are deleted. Row 9 moves up to row 3 (c9) and row 10 to row 4,
        // which is model row 3 and so shows c10. A fresh row with Show "1" fills row 200 at the
        // end.
        grid->deleteAction()->trigger();
        QCOMPARE(table.cell(3, TestTable::Comment), QStringLiteral("c9"));
        QCOMPARE(table.cell(200, TestTable::Show), QStringLiteral("1"));
        QCOMPARE(grid->model()->index(3, TestTable::Comment).data().toString(),
                 QStringLiteral("c10"));
        QVERIFY(w.session().tableChanged());
        // The right button picks the target without moving the first step.
        mouse(QEvent::MouseButtonPress, 20, Qt::RightButton, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, 20, Qt::RightButton, Qt::NoButton);
        QCOMPARE(w.runner().state().lastStep, 7);
        grid->copyAction()->trigger();
        QCOMPARE(table.cell(20, TestTable::Comment), QStringLiteral("c9"));
    });
}

void TestTestWindow::textsFitTheirControls() {
    WindowBench bench;
    bench.inTestWindow([&](TestWindow& w) {
        // Only visible buttons with text are checked. The width must be strictly greater than the
        // text's advance, so a caption that exactly fills its button fails.
        for (QAbstractButton* b : w.findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || b->text().isEmpty())
                continue;
            const int needed = b->fontMetrics().horizontalAdvance(b->text());
            QVERIFY2(b->width() > needed, qPrintable(b->objectName()));
        }
        auto* grid1 = w.findChild<QTableView*>(QStringLiteral("StringGrid1"));
        const int time = grid1->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00.000"));
        QVERIFY(grid1->columnWidth(1) > time);
        // Edits without an object name are skipped, as are hidden edits.
        for (QLineEdit* e : w.findChildren<QLineEdit*>()) {
            if (!e->isVisible() || e->objectName().isEmpty())
                continue;
            QVERIFY2(e->width() > e->fontMetrics().horizontalAdvance(e->text()),
                     qPrintable(e->objectName()));
        }
    });
}

void TestTestWindow::setVarAsksTheOperator_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("expected");
    QTest::newRow("ok") << "ok" << "12.5" << 12.5;
    QTest::newRow("enter") << "enter" << "-3" << -3.0;
    // The dialog is closed here, so the typed 99 is dropped and the step's value 1 (7) is
    // expected.
    QTest::newRow("close keeps the default") << "close" << "99" << 7.0;
}

void TestTestWindow::setVarAsksTheOperator() {
    QFETCH(QString, how);
    QFETCH(QString, typed);
    QFETCH(double, expected);
    WindowBench bench;
    bench.inTestWindow([&](TestWindow& w) {
        // @MSGVAR04 asks the question in the comment cell, with value 1 (7) as its default. The
        // END row stops the run after it.
        fillTable(w, {{"00.00.00.000", "@MSGVAR04", "7", "0", "", "", "Voltage?"},
                      {"00.00.00.000", "END"}});
        QString question;
        // The answer is armed before the click, because the click is what shows the dialog.
        answerSetVar(typed, how, &question);
        QTest::mouseClick(windowButton(w, "Button15"), Qt::LeftButton); // Single Step
        QTRY_VERIFY(!w.runner().timerOn());
        QCOMPARE(question, QStringLiteral("Voltage?"));
        // Variable 04 is stored at index 3 of the zero-based array.
        QCOMPARE(bench.state.testVariables.values[3], expected);
        // The field shows the value with one decimal. For example, 12.5 gives "04: 12.5" and -3
        // gives "04: -3.0".
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("VariablesField"))
                    ->text()
                    .contains(QStringLiteral("04: %1").arg(expected, 0, 'f', 1)));
    });
}

void TestTestWindow::setVarRefusesWhatIsNoNumber_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    // Only forms with "." as the decimal point, an optional exponent and surrounding blanks are
    // accepted. A comma, letters, a unit, two points or nothing are refused.
    QTest::newRow("decimal comma") << "1,5" << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("digits and letters") << "2a3b0" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("two points") << "1.5.2" << false;
    QTest::newRow("unit after it") << "12V" << false;
    QTest::newRow("point") << "1.5" << true;
    QTest::newRow("negative, blanks around") << " -0.5 " << true;
    QTest::newRow("exponent") << "1e3" << true;
}

// A typo must not become another value of the test: the dialog stays open and says what it
// wants, until a number comes or the operator closes it (the default then stands).
void TestTestWindow::setVarRefusesWhatIsNoNumber() {
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    // The dialog is built directly with the question and a default of "230", without any window or
    // run.
    SetVarDialog dialog(QStringLiteral("Voltage?"), QStringLiteral("230"));
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* why = dialog.findChild<QLabel*>(QStringLiteral("Label2"));
    // The same open dialog is answered first by Return and then by OK. An accepted entry closes it
    // at the first try and ends the loop, so OK is only tried with refused text.
    for (const QString& how : {QStringLiteral("enter"), QStringLiteral("ok")}) {
        edit->setText(typed);
        if (how == QLatin1String("enter"))
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button1")),
                              Qt::LeftButton);
        // A refused entry keeps the dialog open and shows Label2 with the reason. An accepted one
        // hides both.
        QCOMPARE(dialog.isVisible(), !taken);
        QCOMPARE(why->isVisible(), !taken);
        if (taken) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // The answer is the typed text unchanged, blanks included (" -0.5 ").
            QCOMPARE(dialog.answer(), typed);
            break;
        }
        QVERIFY2(why->text().contains(QStringLiteral("\".\" as the decimal point")),
                 qPrintable(why->text()));
        // The reason quotes the typed text. For the empty row this check passes trivially.
        QVERIFY(why->text().contains(typed));
    }
}

void TestTestWindow::failedLimitShowsTheResultInRed() {
    WindowBench bench;
    bench.inTestWindow([&](TestWindow& w) {
        // Row 1 measures with limits 220 to 240. The reply below arrives before any step has run.
        fillTable(w, {{"00.00.00.000", "meas:volt?", "0", "0", "220", "240", "U"}});
        auto* result = w.findChild<QLineEdit*>(QStringLiteral("Edit3"));
        // A late reply with the timer off: judged against step 0's row, the result stays red.
        w.evaluateReply("230.1V\r\n");
        // The reply's unit and line end are dropped, and the value is shown with three decimals.
        QCOMPARE(result->text(), QStringLiteral("230.100"));
        QVERIFY(result->styleSheet().contains(QStringLiteral("red")));
        // The report's row 1, column 5 holds the verdict. The grid shows that report row at model
        // row 0.
        QCOMPARE(w.runner().reportTable().row(1).value(5), QStringLiteral("Error!"));
        // The grid shows the row and selects it.
        auto* grid2 = w.findChild<QTableView*>(QStringLiteral("StringGrid2"));
        QTRY_COMPARE(grid2->currentIndex().row(), 0);
        QCOMPARE(grid2->model()->index(0, 5).data().toString(), QStringLiteral("Error!"));
        // A passing reading of step 1 (clicked) clears the red.
        QTest::mouseClick(windowButton(w, "Button15"), Qt::LeftButton);
        QTRY_VERIFY(!w.runner().timerOn());
        // The same reading is now judged against row 1's limits. 230.1 lies between 220 and 240,
        // so it passes.
        w.evaluateReply("230.1V\r\n");
        QVERIFY(!result->styleSheet().contains(QStringLiteral("red")));
    });
}

void TestTestWindow::serialNumberAndDateFields() {
    WindowBench bench;
    bench.state.startDate = QStringLiteral("01.02.26");
    bench.inTestWindow([&](TestWindow& w) {
        auto* serial = w.findChild<QLineEdit*>(QStringLiteral("Edit14"));
        auto* date = w.findChild<QLineEdit*>(QStringLiteral("Edit1"));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("Edit12"))->text(),
                 QStringLiteral("Zelbor-Electronic"));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("Edit13"))->text(),
                 QStringLiteral("KTR Power Source"));
        // The serial number field starts at 0505000120.
        QCOMPARE(serial->text(), QStringLiteral("0505000120"));
        date->setText(QStringLiteral("other day"));
        // The first Single Step counts the serial number on; the report keeps the old one.
        QTest::mouseClick(windowButton(w, "Button15"), Qt::LeftButton);
        // The date field's typed text has been put back to the start date by the step.
        QCOMPARE(serial->text(), QStringLiteral("0505000121"));
        QCOMPARE(bench.state.reportHeader.serialNumber, QStringLiteral("0505000120"));
        QCOMPARE(date->text(), QStringLiteral("01.02.26"));
        // An operator's typing reaches the next start.
        serial->clear();
        QTest::keyClicks(serial, QStringLiteral("A12"));
        w.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->setChecked(true);
        QTest::mouseClick(windowButton(w, "Button3"), Qt::LeftButton);
        // After Start, with CheckBox2 checked, the field and the report header both hold "001".
        QCOMPARE(serial->text(), QStringLiteral("001"));
        QCOMPARE(bench.state.reportHeader.serialNumber, QStringLiteral("001"));
    });
}

void TestTestWindow::headerFieldEditsChangeTheTest_data() {
    QTest::addColumn<QString>("field"); // typed into; empty: none
    // `run` clicks Single Step, which changes the serial field by program.
    QTest::addColumn<bool>("run");      // a Single Step counts the serial number on
    QTest::addColumn<bool>("changed");
    QTest::newRow("typing in Reporter:") << "Edit12" << false << true;
    QTest::newRow("typing in Unit:") << "Edit13" << false << true;
    QTest::newRow("typing in Serial #:") << "Edit14" << false << true;
    // Only the program writes the serial field here, so the table must not count as changed.
    QTest::newRow("serial number counted on by a run") << QString() << true << false;
}

// The three fields are saved in the test file: typing in them changes the test, the program's
// own writes do not.
void TestTestWindow::headerFieldEditsChangeTheTest() {
    QFETCH(QString, field);
    QFETCH(bool, run);
    QFETCH(bool, changed);
    WindowBench bench;
    bench.inTestWindow([&](TestWindow& w) {
        QVERIFY(!w.session().tableChanged());
        auto* serial = w.findChild<QLineEdit*>(QStringLiteral("Edit14"));
        if (!field.isEmpty())
            QTest::keyClicks(w.findChild<QLineEdit*>(field), QStringLiteral("9"));
        if (run) {
            QTest::mouseClick(windowButton(w, "Button15"), Qt::LeftButton);
            QTRY_VERIFY(!w.runner().timerOn());
            QCOMPARE(serial->text(), QStringLiteral("0505000121"));
        }
        QCOMPARE(w.session().tableChanged(), changed);
    });
}

void TestTestWindow::longVariablesDoNotWidenTheWindow() {
    WindowBench bench;
    int plainMinimum = 0;
    int plainWidth = 0;
    bench.inTestWindow([&](TestWindow& w) {
        // The plain widths are measured first, with all variables at their defaults.
        plainMinimum = w.minimumSizeHint().width();
        plainWidth = w.width();
    });
    for (std::size_t i = 0; i < bench.state.testVariables.values.size(); ++i)
        bench.state.testVariables.values[i] = i % 2 ? 1e300 : -123456.7;
    bench.inTestWindow([&](TestWindow& w) {
        QCOMPARE(w.minimumSizeHint().width(), plainMinimum);
        QCOMPARE(w.width(), plainWidth);
        auto* field = w.findChild<QLabel*>(QStringLiteral("VariablesField"));
        // The field must end inside the window: the long value is cut, not laid out at full width.
        QVERIFY(field->geometry().right() < w.width());
        // Cut short where it is shown, whole in the tool tip.
        const QString huge = Script::variableText(1e300);
        QVERIFY(field->toolTip().contains(QStringLiteral("02: ") + huge));
        QVERIFY(!field->text().contains(huge));
        QVERIFY(field->text().startsWith(QStringLiteral("01: -123456.7")));
    });
    // Readings as a run sets them show whole, not cut short.
    for (double& v : bench.state.testVariables.values)
        v = 230.5;
    bench.inTestWindow([&](TestWindow& w) {
        auto* field = w.findChild<QLabel*>(QStringLiteral("VariablesField"));
        // Shown text equal to the tool tip means nothing was cut. "10: 230.5" proves the tenth
        // variable is shown too.
        QCOMPARE(field->text(), field->toolTip());
        QVERIFY(field->text().contains(QStringLiteral("10: 230.5")));
    });
}

// Rows after the first END are not saved: the operator is told which, and the table stays
// marked changed.
void TestTestWindow::saveTestTellsWhichRowsItLeftOut() {
    WindowBench bench;
    const QString path = bench.home.file(QStringLiteral("left-out.tst"));
    bench.inTestWindow([&](TestWindow& w) {
        auto* grid = w.findChild<QTableView*>(QStringLiteral("StringGrid1"));
        // The command goes into table row 1 and a comment into table row 4 (model rows 0 and 3).
        // Row 2 still holds the default END, so row 4 lies beyond the first END.
        grid->model()->setData(grid->model()->index(0, TestTable::Command),
                               QStringLiteral("OUTP,1"), Qt::EditRole);
        grid->model()->setData(grid->model()->index(3, TestTable::Comment),
                               QStringLiteral("jump target"), Qt::EditRole);
        // The answers are set up before the click, because Save Test shows its file dialog and
        // message box while the click runs.
        const FileModalAnswers answers(path);
        QTest::mouseClick(windowButton(w, "Button2"), Qt::LeftButton);
        QVERIFY(QFile::exists(path));
        QCOMPARE(answers.boxes.size(), 1);
        // Titled as the program's other message boxes.
        QVERIFY2(answers.boxes[0].startsWith(QStringLiteral("KTR Control: ")),
                 qPrintable(answers.boxes[0]));
        QVERIFY2(answers.boxes[0].contains(
                     QStringLiteral("rows after the END in row 2 are not saved in the file.\n"
                                    "Rows not saved: 4.")),
                 qPrintable(answers.boxes[0]));
        QVERIFY(w.session().tableChanged());
    });
}

void TestTestWindow::closingAsksAboutUnsavedChanges_data() {
    QTest::addColumn<bool>("editTable");
    QTest::addColumn<bool>("runReport");
    // The choice is stored as an int of CloseChoice and cast back in the question handler.
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("haveWriters");
    QTest::addColumn<bool>("closes");
    // `saved` lists the writers called, in order: "test" before "report".
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QString>("question");
    const QString table = "The test table has changed since it was last saved.\n"
                          "Save before closing?";
    QTest::newRow("nothing changed: no question") << false << false << int(Choice::Cancel) << false
                                                  << true << QStringList() << QString();
    QTest::newRow("table changed, cancel") << true << false << int(Choice::Cancel) << true << false
                                           << QStringList() << table;
    QTest::newRow("report changed, discard")
        << false << true << int(Choice::Discard) << true << true << QStringList()
        << "The report has changed since it was last saved.\nSave before closing?";
    QTest::newRow("both changed, save both")
        << true << true << int(Choice::Save) << true << true << QStringList{"test", "report"}
        << "The test table and the report have changed since they were last saved.\n"
           "Save before closing?";
    // Choosing Save with no writer leaves the window open and reports an error that it cannot be
    // saved.
    QTest::newRow("save without a writer stays open") << true << false << int(Choice::Save)
                                                      << false << false << QStringList() << table;
}

void TestTestWindow::closingAsksAboutUnsavedChanges() {
    QFETCH(bool, editTable);
    QFETCH(bool, runReport);
    QFETCH(int, choice);
    QFETCH(bool, haveWriters);
    QFETCH(bool, closes);
    QFETCH(QStringList, saved);
    QFETCH(QString, question);
    WindowBench bench;
    bench.inTestWindow([&](TestWindow& w) {
        QStringList asked;
        QStringList written;
        // This replaces the Discard answer that inTestWindow installs, so the question can be
        // recorded and given the row's choice.
        w.setCloseQuestion([&](const QString& text) {
            asked.append(text);
            return Choice(choice);
        });
        // However the checks end, the window can close afterwards.
        const auto canClose = qScopeGuard(
            [&] { w.setCloseQuestion([](const QString&) { return Choice::Discard; }); });
        if (haveWriters) {
            w.setAction(TestWindow::FileAction::SaveTest, [&](TestWindow& win) {
                written.append(QStringLiteral("test"));
                // Each writer clears its changed flag as a real save would. Without that, the
                // close would find changes left.
                win.session().setTableChanged(false);
                return true;
            });
            w.setAction(TestWindow::FileAction::SaveReport, [&](TestWindow& win) {
                written.append(QStringLiteral("report"));
                win.session().setReportChanged(false);
                return true;
            });
            // With a writer set, Save Test is enabled.
            QVERIFY(windowButton(w, "Button2")->isEnabled());
        } else {
            // The window from the menu comes with the file buttons; this case is about a
            // window without writers, so they are taken away (else a real file dialog opens).
            w.setAction(TestWindow::FileAction::SaveTest, {});
            w.setAction(TestWindow::FileAction::SaveReport, {});
        }
        if (editTable) {
            auto* grid = w.findChild<QTableView*>(QStringLiteral("StringGrid1"));
            grid->model()->setData(grid->model()->index(0, 2), QStringLiteral("OUTP,1"),
                                   Qt::EditRole);
        }
        if (runReport)
            w.evaluateReply("1.0\r\n");
        QTest::mouseClick(windowButton(w, "Button4"), Qt::LeftButton);
        // The question is asked at most once, and only when something changed.
        QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList{question});
        QCOMPARE(w.isVisible(), !closes);
        // The writers run only for Save, and only for what changed.
        QCOMPARE(written, saved);
        if (!haveWriters && choice == int(Choice::Save)) {
            QCOMPARE(bench.errors.messages.size(), 1);
            QVERIFY(bench.errors.messages[0].contains(QStringLiteral("cannot be saved")));
        }
    });
}

void TestTestWindow::portLinesReachTheRunnerOnlyWhileTheWindowExists() {
    WindowBench bench;
    // The Start1 menu action, which opens the test window, is enabled before anything is
    // connected.
    auto* start = bench.window->menuBar()->findChild<QAction*>(QStringLiteral("Start1"));
    QVERIFY(start && start->isEnabled());
    // Connecting starts the panel's poll, which opening the window must stop.
    bench.panel.connectLink();
    QVERIFY(bench.panel.pollRunning());
    bench.inTestWindow([&](TestWindow& w) {
        QVERIFY(!bench.panel.pollRunning()); // Disconnect came first
        QVERIFY(w.isModal());
        // The meter's port opens with the run that uses it, not with the window.
        QVERIFY(!bench.link.port(3).isOpen());
        fillTable(w, {{"00.00.00.000", "PAUSE"}, {"00.00.00.000", "@COM05 READ?"}});
        QTest::mouseClick(windowButton(w, "Button3"), Qt::LeftButton);
        QVERIFY(bench.link.port(3).isOpen());
        QTRY_VERIFY(!w.runner().timerOn()); // held by the PAUSE
        // A line the meter sends unasked is a reading of the current step.
        bench.meterServer.writeRaw("+2.000000E+00\r\n");
        QTRY_COMPARE(w.runner().evaluation().lastReply, QByteArray("+2.000000E+00\r\n"));
        // The reading appears in report row 1 with three decimals.
        QCOMPARE(w.runner().reportTable().row(1).value(3), QStringLiteral("2.000"));
    });
    // Once inTestWindow returns, the main window no longer holds a test window, and the meter port
    // opened by the run is closed again.
    QVERIFY(!bench.window->testWindow());
    QVERIFY(!bench.link.port(3).isOpen());
    // After closing, lines are only logged.
    bench.sourceServer.writeRaw("after\r\n");
    // Log lines from a port carry a "> " prefix. The wait proves the line was read and logged,
    // with no test window to receive it.
    QTRY_VERIFY(std::find(bench.log.lines().begin(), bench.log.lines().end(),
                          QStringLiteral("> after")) != bench.log.lines().end());
    QVERIFY(!bench.panel.pollRunning()); // the poll waits for Connect
}

void TestTestWindow::gpibLinkOpensTheDeviceAndOnlyThePortsUsed() {
    // The bench's settings select the GPIB link with the source at address 1. logStart lets the
    // check after the window keep to lines from this test.
    WindowBench bench(IoSettings::GpibAddress);
    const qsizetype logStart = qsizetype(bench.log.lines().size());
    bench.inTestWindow([&](TestWindow& w) {
        // A positive handle shows the GPIB device was opened together with the window.
        QVERIFY(bench.link.gpibHandle() > 0);
        // COM2 and COM5 are both found ports (slots 0 and 1 on a GPIB link); the table uses
        // only COM5, so COM2 (another machine's port, perhaps) is never opened.
        QVERIFY(!bench.link.port(2).isOpen());
        QVERIFY(!bench.link.port(3).isOpen());
        // Row 1 asks the source's frequency with limits 49 to 51. Row 2 reads the COM5 meter half
        // a second later, with limits -100 to 100.
        fillTable(w, {{"00.00.00.000", "sour:freq?", "0", "0", "49", "51", "F"},
                      {"00.00.00.500", "@COM05 READ?", "0", "0", "-100", "100", "DMM"},
                      {"00.00.00.000", "END"}});
        QTest::mouseClick(windowButton(w, "Button3"), Qt::LeftButton);
        QVERIFY(!bench.link.port(2).isOpen());
        QVERIFY(bench.link.port(3).isOpen());
        QTRY_VERIFY(!w.runner().timerOn());
        // The frequency reading lands in report row 1 as 50.000, inside its limits.
        QCOMPARE(w.runner().reportTable().row(1).value(3), QStringLiteral("50.000"));
    });
    // Only port 5 appears in the CIACOM lines, opened once and closed once, so COM2 was never
    // touched.
    QCOMPARE(WindowBench::logTail(bench.log, logStart).filter(QStringLiteral("CIACOM")),
             (QStringList{"> CIACOM3 5 open5", "> CIACOM3 5 close"}));
    QVERIFY(!bench.link.port(2).isOpen() && !bench.link.port(3).isOpen());
}

// Each row gives the clock at takeDue, the number of ticks it reports due, and the time the next
// tick is then due.
void TestTestWindow::stepTickerDropsTicksAfterAStall_data() {
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<int>("due");
    QTest::addColumn<qint64>("nextMs");
    // Started at 900 ms with 100 ms ticks: the first tick is due at 1000 ms.
    QTest::newRow("early") << 999LL << 0 << 1000LL;
    QTest::newRow("on time") << 1000LL << 1 << 1100LL;
    // 10 ms late keeps the 100 ms grid. The next tick at 1100 is then 90 ms away.
    QTest::newRow("the timer's own lateness: grid kept") << 1010LL << 1 << 1100LL;
    // Later than that, keeping the grid would shorten the next step: the grid moves so that
    // the next tick comes no closer than the interval less the slack.
    QTest::newRow("half an interval late") << 1050LL << 1 << 1140LL;
    // Missed ticks are dropped, never fired together.
    QTest::newRow("two missed") << 1250LL << 1 << 1350LL;
    // Five ticks were missed (1100 to 1500), yet only one is reported due, and the next follows a
    // full interval later.
    QTest::newRow("600 ms stall") << 1600LL << 1 << 1700LL;
    QTest::newRow("long stall") << 2100LL << 1 << 2200LL;
}

void TestTestWindow::stepTickerDropsTicksAfterAStall() {
    QFETCH(qint64, nowMs);
    QFETCH(int, due);
    QFETCH(qint64, nextMs);
    // `ms` is the number of nanoseconds in a millisecond. The ticker's times are in nanoseconds,
    // so 900 ms becomes 900 * 1000000.
    constexpr qint64 ms = 1000000;
    StepTicker ticker(std::chrono::milliseconds(100), [] {});
    ticker.startAt(900 * ms);
    // stop() halts the real timer, so no tick fires during the test. The schedule set by startAt
    // stays, and takeDue computes from the given clock alone.
    ticker.stop();
    QCOMPARE(ticker.takeDue(nowMs * ms), due);
    QCOMPARE(ticker.nextDueNs(), nextMs * ms);
}

// The event loop held up for 600 ms inside a tick: the ticks after it keep at least the
// interval apart (the timer's own lateness aside) instead of firing the missed ones at once.
void TestTestWindow::stalledEventLoopDoesNotCrushTheSteps() {
    std::vector<qint64> at;
    // The callback must stop the ticker it belongs to, which does not exist yet when the lambda is
    // made, so the pointer is filled in afterwards.
    StepTicker* self = nullptr;
    StepTicker ticker(std::chrono::milliseconds(100), [&] {
        at.push_back(StepTicker::nowNs());
        // The second tick blocks the event loop for 600 ms, which is six intervals.
        if (at.size() == 2)
            QThread::msleep(600);
        // Stopping after eight ticks ends the wait below.
        if (at.size() == 8)
            self->stop();
    });
    self = &ticker;
    ticker.start();
    // Eight ticks plus the stall take well under a second. The 20 s bound only ends a hung run.
    QTRY_VERIFY_WITH_TIMEOUT(!ticker.isActive(), 20000);
    // `least` is the interval less the slack allowed for the timer's own lateness. Every gap
    // between recorded ticks must reach it, including the ones after the stall.
    const qint64 least = std::chrono::nanoseconds(ticker.interval() - StepTicker::kLateSlack).count();
    for (std::size_t i = 1; i < at.size(); ++i)
        QVERIFY2(at[i] - at[i - 1] >= least,
                 qPrintable(QStringLiteral("ticks %1 and %2 only %3 ms apart")
                                .arg(i)
                                .arg(i + 1)
                                .arg(double(at[i] - at[i - 1]) / 1e6)));
}

// QTEST_MAIN creates the QApplication that the widgets and the modal dialogs need.
QTEST_MAIN(TestTestWindow)
#include "tst_testwindow.moc"
