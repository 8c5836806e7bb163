/*
 * Drives a TestRunner through a RunnerFixture and checks how replies are judged against a row's
 * limits, which failure jump is kept, and what reaches the report rows and the text report. Each
 * test fills rows with setRow or setCommand, calls start, then tick to send a step, then
 * evaluateReply to judge the reply the fixture's link would hand over. The stub link records its
 * calls and dequeues queued replies for GPIB reads. Results are read back through evaluation(),
 * state(), resultText/resultRed, reportTable and textReport.
 */
#include "RunnerFixture.h"

#include "testrun/ScriptLanguage.h"

#include <QSignalSpy>
#include <QTest>

using namespace ktr;
using C = TestTable::Column;

// Judging readings against the limits, the report rows and the text report.
class TestEvaluation : public QObject {
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void replyWithoutNumber_data();
    void replyWithoutNumber();
    void jumpAfterTheStepsTime();
    void stopAtErrorDuringTheStepsTime();
    void lateReplyWithStopAtError();
    void replyAfterEnd();
    void gpibQueryJudgedWithinItsTick();
    void gpibStepWhileLinkBusy();
    void redMarkLastsUntilTheTickEnds();
    void textReportLines();
    void megabyteReply();
    void reportTableKeepsEveryCell();
};

// Each row sets one step and its reply. The report row reads "
// step;comment;lower;result;upper;mark", and jump is the pendingJump left after judging.
void TestEvaluation::judge_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("v1");
    QTest::addColumn<QString>("v3");
    QTest::addColumn<QString>("show");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("row");   // the report row, "" for none
    QTest::addColumn<QString>("field"); // the result field afterwards
    QTest::addColumn<int>("jump");

    const QString src = QStringLiteral("meas:volt?");
    const QString com = QStringLiteral("@COM05 READ?");
    // 230.1 lies inside 220 ... 240, so no mark and no jump, even though Value 1 is 3.
    QTest::newRow("volts pass") << src << QByteArray("230.1V\r\n") << "220"
                                << "240"
                                << "3"
                                << "4"
                                << "1" << 230.1 << " 1;c;220.000;230.100;240.000;"
                                << "230.100" << 0;
    // The "m" suffix scales the reading: 123.4 becomes 0.1234, shown with three decimals as 0.123.
    QTest::newRow("milliamps") << src << QByteArray("123.4mA\r\n") << "0"
                               << "1"
                               << "0"
                               << "0"
                               << "1" << 0.1234 << " 1;c;0.000;0.123;1.000;"
                               << "0.123" << 0;
    // Show 2 puts the reply text itself in the result cell, for a meter step the same as for a
    // source step.
    QTest::newRow("meter reply") << com << QByteArray("+1.234500E+00\r\n") << "1"
                                 << "2"
                                 << "0"
                                 << "0"
                                 << "2" << 1.2345 << " 1;c;1.000;+1.234500E+00;2.000;"
                                 << "+1.234500E+00" << 0;
    QTest::newRow("meter reply, LF only") << com << QByteArray("-2.5\n") << "-3"
                                          << "0"
                                          << "0"
                                          << "0"
                                          << "1" << -2.5 << " 1;c;-3.000;-2.500;0.000;"
                                          << "-2.500" << 0;
    // A value of 1.2345 shows the whole exponent form was read; show 0 writes no report row, but
    // the result field is still set.
    QTest::newRow("long source reply read whole") << src << QByteArray("+1.234500E+00\r\n") << "1"
                                                  << "2"
                                                  << "0"
                                                  << "0"
                                                  << "0" << 1.2345 << ""
                                                  << "1.234" << 0;
    // 4 is below the lower limit 5, so Value 1 (12) becomes the pending jump.
    QTest::newRow("low, jump") << src << QByteArray("4\r\n") << "5"
                               << "10"
                               << "12"
                               << "0"
                               << "1" << 4.0 << " 1;c;5.000;4.000;10.000;Error!"
                               << "4.000" << 12;
    // With "NEXT" in Value 1 a low reading is still marked Error!, but no jump is set.
    QTest::newRow("low, NEXT") << src << QByteArray("4\r\n") << "5"
                               << "10"
                               << "NEXT"
                               << "0"
                               << "1" << 4.0 << " 1;c;5.000;4.000;10.000;Error!"
                               << "4.000" << 0;
    // 7 is above the upper limit 6, so Value 3 (20) is the jump.
    QTest::newRow("high, jump") << src << QByteArray("7\r\n") << "5"
                                << "6"
                                << "12"
                                << "20"
                                << "1" << 7.0 << " 1;c;5.000;7.000;6.000;Error!"
                                << "7.000" << 20;
    // With lower 10 above upper 5, a reading of 7 fails both limits and Value 3's jump 20 is kept.
    QTest::newRow("both fail, upper wins") << src << QByteArray("7\r\n") << "10"
                                           << "5"
                                           << "12"
                                           << "20"
                                           << "1" << 7.0 << " 1;c;10.000;7.000;5.000;Error!"
                                           << "7.000" << 20;
    // Empty limits act as 0.000 ... 0.000, so only an exact 0 passes.
    QTest::newRow("empty limits accept 0") << src << QByteArray("0.000\r\n") << ""
                                           << ""
                                           << "9"
                                           << "9"
                                           << "1" << 0.0 << " 1;c;0.000;0.000;0.000;"
                                           << "0.000" << 0;
    QTest::newRow("empty limits refuse more") << src << QByteArray("0.001\r\n") << ""
                                              << ""
                                              << "9"
                                              << "9"
                                              << "1" << 0.001 << " 1;c;0.000;0.001;0.000;Error!"
                                              << "0.001" << 9;
    QTest::newRow("show 0: no row") << src << QByteArray("230.1V\r\n") << "220"
                                    << "240"
                                    << "0"
                                    << "0"
                                    << "0" << 230.1 << ""
                                    << "230.100" << 0;
    QTest::newRow("show 2: reply as text") << src << QByteArray("230.1V\r\n") << "220"
                                           << "240"
                                           << "0"
                                           << "0"
                                           << "2" << 230.1 << " 1;c;220.000;230.1V;240.000;"
                                           << "230.1V" << 0;
    // The control byte shows as '?' and 0xff as U+00FF; the field quotes the reply, and Value 1 of
    // 0 leaves no jump.
    QTest::newRow("garbage") << src << QByteArray("\x01\xff junk\r\n") << "-1"
                             << "1"
                             << "0"
                             << "0"
                             << "1" << 0.0
                             << " 1;c;-1.000;no number in the reply: ?\u00ff junk;1.000;Error!"
                             << "no number in the reply: ?\u00ff junk" << 0;
}

void TestEvaluation::judge() {
    QFETCH(QString, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QString, v1);
    QFETCH(QString, v3);
    QFETCH(QString, show);
    QFETCH(double, value);
    QFETCH(QString, row);
    QFETCH(QString, field);
    QFETCH(int, jump);

    // Slot 0 is given number 5 and marked open by hand, so "@COM05" rows reach a port without
    // assign().
    RunnerFixture f;
    f.link.auxNumber[0] = 5;
    f.link.auxOpen[0] = true;
    f.setRow(1, "00.00.01.000", command, v1, v3, lower, upper, "c", show);
    f.runner.start();
    f.runner.tick();
    // The step lasts one second, so after its first tick the runner is still dwelling when the
    // reply comes.
    QVERIFY(f.runner.state().dwelling);

    f.runner.evaluateReply(reply);
    QCOMPARE(f.runner.evaluation().lastReply, reply);
    QCOMPARE(f.runner.evaluation().measuredValue, value);
    // reportRows gives ";;;;;" when row 1 of the table was never written.
    QCOMPARE(f.reportRows(), row.isEmpty() ? QStringList({";;;;;"}) : QStringList({row}));
    QCOMPARE(f.runner.resultText(), field);
    QCOMPARE(f.runner.resultRed(), row.endsWith(QStringLiteral("Error!")));
    QCOMPARE(f.runner.state().pendingJump, jump);
    QVERIFY(!f.runner.evaluation().meterStep);
    // "Stop at Error" is off, so even a failing reading leaves the timer running.
    QVERIFY(f.runner.timerOn()); // "Stop at Error" is off
}

// A reply in which the reading rule finds no digit fails the step whatever its limits, with
// the failure jump of Value 1; a reply that starts with a number is judged as always.
void TestEvaluation::replyWithoutNumber_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("result"); // the report's result cell and the result field
    QTest::addColumn<QString>("mark");
    QTest::addColumn<int>("jump"); // Value 1 is 7, Value 3 is 9

    const QString src = QStringLiteral("meas:volt?");
    // Noise without a line end, as the link hands over its first 8192 bytes.
    QByteArray noise;
    // 8192 / 9 is not whole, so 911 copies (8199 bytes) are built and cut back to 8192.
    while (noise.size() < 8192)
        noise += QByteArray("\x00\x11\x13 #\xb0\xff~?", 9);
    noise.truncate(8192);
    const QString quoted = QStringLiteral("no number in the reply: ");
    // The quote shows four whole patterns plus the first four characters of a fifth, 40
    // characters, with each control byte as '?'.
    const QString noiseStart =
        QString(4, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("??? #\u00b0\u00ff~?")) +
        QStringLiteral("??? ");
    // noNumber is tested with isNull, so "empty line" (an empty but non-null string) still counts
    // as a reply without a number and quotes nothing after the prefix.
    struct Reply {
        const char* name;
        QByteArray bytes;
        QString noNumber; // the quoted start, or empty for a reply that holds a number
        QString inZeroRange, inMainsRange; // results against -1 ... 1 and 220 ... 240
        // For the number cases: 230.1 is above 1 (jump 9) but inside 220 ... 240; -0.0 passes -1
        // ... 1 but is below 220 (jump 7); 1.2345 is above 1 (9) and below 220 (7).
        int zeroJump, mainsJump;           // -1: passes
    };
    const Reply replies[] = {
        {"noise", noise, noiseStart, {}, {}, 7, 7},
        {"ERR -113", "ERR -113\r\n", QStringLiteral("ERR -113"), {}, {}, 7, 7},
        {"empty line", "\r\n", QStringLiteral(""), {}, {}, 7, 7},
        {"abc", "abc\r\n", QStringLiteral("abc"), {}, {}, 7, 7},
        {"V230", "V230\r\n", QStringLiteral("V230"), {}, {}, 7, 7},
        {"230.1V", "230.1V\r\n", {}, "230.100", "230.100", 9, -1},
        {"-0.0", "-0.0\r\n", {}, "0.000", "0.000", -1, 7},
        {"+1.234500E+00", "+1.234500E+00\r\n", {}, "1.234", "1.234", 9, 7},
    };
    // Every reply is judged twice, once against each range; a jump of -1 becomes no mark and jump
    // 0 through std::max.
    for (const Reply& r : replies) {
        for (const bool zero : {true, false}) {
            const int jump = zero ? r.zeroJump : r.mainsJump;
            const QString result = r.noNumber.isNull() ? (zero ? r.inZeroRange : r.inMainsRange)
                                                       : quoted + r.noNumber;
            QTest::addRow("%s, limits %s", r.name, zero ? "-1 ... 1" : "220 ... 240")
                << src << r.bytes << (zero ? "-1" : "220") << (zero ? "1" : "240") << result
                << (jump < 0 ? "" : "Error!") << std::max(jump, 0);
        }
    }
    // A meter step follows the same rule: a reply without a digit takes Value 1's jump.
    QTest::newRow("meter: ERR -113") << QStringLiteral("@COM05 READ?")
                                     << QByteArray("ERR -113\r\n") << "-1"
                                     << "1" << quoted + QStringLiteral("ERR -113") << "Error!" << 7;
    // Empty limits do not save a reply without a number: it still fails with jump 7.
    QTest::newRow("empty limits: no number") << src << QByteArray("abc\r\n") << ""
                                             << "" << quoted + QStringLiteral("abc") << "Error!"
                                             << 7;
    QTest::newRow("empty limits: 0") << src << QByteArray("0\r\n") << ""
                                     << ""
                                     << "0.000"
                                     << "" << 0;
}

// Row 1 of the report table is read directly, since row 0 holds the titles; cell 3 is the result
// and cell 5 the mark.
void TestEvaluation::replyWithoutNumber() {
    QFETCH(QString, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QString, result);
    QFETCH(QString, mark);
    QFETCH(int, jump);

    RunnerFixture f;
    f.link.auxNumber[0] = 5;
    f.link.auxOpen[0] = true;
    f.setRow(1, "00.00.01.000", command, "7", "9", lower, upper, "c");
    f.runner.start();
    f.runner.tick();
    f.runner.evaluateReply(reply);
    const QStringList row = f.runner.reportTable().row(1);
    QCOMPARE(row.value(3), result);
    QCOMPARE(row.value(5), mark);
    QCOMPARE(f.runner.resultText(), result);
    QCOMPARE(f.runner.resultRed(), !mark.isEmpty());
    QCOMPARE(f.runner.state().pendingJump, jump);
}

// Step 1 runs 300 ms; reading 4 is below 5, so Value 1 (3) sends the run to row 3.
void TestEvaluation::jumpAfterTheStepsTime() {
    RunnerFixture f;
    f.setRow(1, "00.00.00.300", "meas:volt?", "3", "0", "5", "10");
    f.setCommand(2, "B");
    f.setCommand(3, "C");
    f.runner.start();
    QCOMPARE(f.sentPerTick(1), QStringList({"meas:volt?"}));
    f.runner.evaluateReply("4\r\n");
    QSignalSpy step(&f.runner, &TestRunner::stepShown);
    // The jump waits for the step's time to end: two ticks send nothing, then row 3 is sent and
    // row 2 is skipped.
    QCOMPARE(f.sentPerTick(3), QStringList({"", "", "C"}));
    QCOMPARE(step.first().first().toString(), QStringLiteral(" 3"));
}

// With "Stop at Error" on, a failing reading stops the timer and drops the jump instead of keeping
// it.
void TestEvaluation::stopAtErrorDuringTheStepsTime() {
    RunnerFixture f;
    f.runner.stopAtError = true;
    f.setRow(1, "00.00.00.300", "meas:volt?", "3", "3", "5", "10");
    f.setCommand(2, "B");
    f.setCommand(3, "C");
    f.runner.start();
    f.sentPerTick(1);
    f.runner.evaluateReply("4\r\n");
    QVERIFY(!f.runner.timerOn());
    QVERIFY(f.runner.state().resumeAllowed);
    // Value 1 is 3, yet no jump is pending after the stop.
    QCOMPARE(f.runner.state().pendingJump, 0);
    f.runner.continueRun();
    // The rest of the step's time, then the next row: no jump.
    QCOMPARE(f.sentPerTick(10), QStringList({"", "", "B", "C", ""}));
}

// All rows take no time, so the run reaches END before the reply arrives.
void TestEvaluation::lateReplyWithStopAtError() {
    RunnerFixture f;
    f.runner.stopAtError = true;
    f.setRow(1, "00.00.00.000", "meas:volt?", "0", "0", "5", "10");
    f.runner.start();
    f.runToStop(); // the query, then END at row 2
    QVERIFY(!f.runner.timerOn());
    // A late reply is judged against the current row, not the query's row.
    f.runner.evaluateReply("99\r\n"); // judged against the END row: empty limits
    QCOMPARE(f.runner.evaluation().resultMark, QStringLiteral("Error!"));
    QVERIFY(f.runner.resultRed()); // red as long as the timer stays off
    QCOMPARE(f.reportRows().last(), QStringLiteral(" 2;;0.000;99.000;0.000;Error!"));
    QVERIFY(f.runner.state().resumeAllowed);
    f.runner.continueRun();
    // continueRun restarts the timer whenever resumeAllowed is set, even after END.
    QVERIFY(f.runner.timerOn()); // the stop allows Continue, also without a run
}

// Without "Stop at Error" a late reply is still judged against row 2 and written, and the stopped
// run stays stopped.
void TestEvaluation::replyAfterEnd() {
    RunnerFixture f;
    f.setRow(1, "00.00.00.000", "meas:volt?", "0", "0", "220", "240");
    f.runner.start();
    f.runToStop();
    f.runner.evaluateReply("230.1V\r\n");
    QCOMPARE(f.reportRows(), QStringList({" 2;;0.000;230.100;0.000;Error!"}));
    QVERIFY(!f.runner.timerOn()); // "Stop at Error" off: only a jump is noted
}

// On GPIB a query is written and read back within its own tick; a step without "?" is only
// written.
void TestEvaluation::gpibQueryJudgedWithinItsTick() {
    RunnerFixture f;
    f.link.serial = false;
    f.link.type = 2;
    f.setRow(1, "00.00.00.000", "meas:volt?", "0", "0", "220", "240", "V");
    f.setCommand(2, "OUTP ON");
    // An "@GPIB12" step drops the configured device, opens address 12, writes and reads, then
    // drops it and reopens the configured device (address 5 here).
    f.setRow(3, "00.00.00.000", "@GPIB12 MEAS:VOLT:DC?", "0", "0", "1", "2", "DMM");
    f.link.replies.enqueue("230.1V\n");
    f.link.replies.enqueue("+1.500000E+00\n");
    f.runner.start();
    f.runToStop();
    // The two queued replies are read in order, one for each query.
    QCOMPARE(f.link.take(), QStringList({
                                "gpib write meas:volt?\n",
                                "gpib read",
                                "gpib write OUTP ON\n",
                                "gpib drop",
                                "gpib open 12 2",
                                "gpib write MEAS:VOLT:DC?\n",
                                "gpib read",
                                "gpib drop",
                                "gpib open 5 2",
                            }));
    QCOMPARE(f.link.address, 5);
    QVERIFY(!f.link.busy);
    // Row 2 has no query, so its row is written at once with empty limit and result cells.
    QCOMPARE(f.reportRows(), QStringList({" 1;V;220.000;230.100;240.000;", " 2;;;;;",
                                          " 3;DMM;1.000;1.500;2.000;"}));
}

// While the link is busy a GPIB step sends nothing and writes no row, but its 200 ms still pass
// before row 2.
void TestEvaluation::gpibStepWhileLinkBusy() {
    RunnerFixture f;
    f.link.serial = false;
    f.link.busy = true;
    f.setRow(1, "00.00.00.200", "meas:volt?");
    f.setCommand(2, "B");
    f.runner.start();
    QCOMPARE(f.runToStop(), 4); // the step's time still runs
    QVERIFY(f.link.calls.isEmpty());
    QCOMPARE(f.reportRows(), QStringList({";;;;;"}));
}

// The red mark, the Error! text and the measured value all last only until the next tick clears
// them.
void TestEvaluation::redMarkLastsUntilTheTickEnds() {
    RunnerFixture f;
    QSignalSpy red(&f.runner, &TestRunner::resultRedChanged);
    f.setRow(1, "00.00.00.500", "meas:volt?", "0", "0", "5", "10");
    f.runner.start();
    f.runner.tick();
    f.runner.evaluateReply("4\r\n");
    QVERIFY(f.runner.resultRed());
    QCOMPARE(f.runner.evaluation().resultMark, QStringLiteral("Error!"));
    f.runner.tick();
    QVERIFY(!f.runner.resultRed());
    QCOMPARE(f.runner.evaluation().resultMark, QString());
    QCOMPARE(f.runner.evaluation().measuredValue, 0.0);
    // Two signals: one when the failure turns red on, one when the next tick turns it off.
    QCOMPARE(red.size(), 2);
}

// Row 4 has show "0": it is sent and judged but appears in neither the text report nor the report
// rows.
void TestEvaluation::textReportLines() {
    RunnerFixture f;
    f.runner.headerFields = {QStringLiteral("Tester"), QStringLiteral("PSU-3"),
                             QStringLiteral("42")};
    f.setRow(1, "00.00.00.000", "SOUR:VOLTAC,230", "0", "0", "", "", "Set voltage");
    f.setRow(2, "00.00.00.000", "meas:volt?", "0", "0", "220", "240", "A comment longer than 15");
    f.setRow(3, "00.00.00.000", "meas:curr?", "0", "0", "0", "0.1", "Current");
    f.setRow(4, "00.00.00.000", "meas:curr?", "0", "0", "0", "0.1", "Hidden", "0");
    f.runner.start();
    f.runner.tick();
    f.runner.tick();
    // Each reply follows the tick that sent its query, so it is judged against that row: 230.1 for
    // row 2, 0.123 above 0.1 for row 3.
    f.runner.evaluateReply("230.1V\r\n");
    f.runner.tick();
    f.runner.evaluateReply("123.4mA\r\n");
    f.runner.tick();
    f.runner.evaluateReply("0.05\r\n");

    // The comment is padded to 15 characters and each number is right-aligned in an 11-wide column
    // after one space; a longer comment is kept whole and pushes the later columns right.
    const QStringList expected = {
        "Test-Report",
        "",
        "Reporter:      Unit:               Serial #:           ",
        "Tester         PSU-3               42                  ",
        "",
        "Step Comment         Lower Limit Test Result Upper Limit",
        "   1 Set voltage                                         ",
        "   2 A comment longer than 15     220.000     230.100     240.000 ",
        "   3 Current               0.000       0.123       0.100 Error!",
    };
    QCOMPARE(f.runner.textReport().lines(), expected);
    QVERIFY(f.runner.textReport().bold());
    QCOMPARE(f.reportRows(), QStringList({" 1;Set voltage;;;;",
                                          " 2;A comment longer than 15;220.000;230.100;240.000;",
                                          " 3;Current;0.000;0.123;0.100;Error!"}));
    QCOMPARE(f.runner.reportTable().row(0), ReportTable::titles());

    // An opened report file replaces the lines; rows written after it follow them.
    f.runner.replaceTextReport({QStringLiteral("Test-Report:"), QStringLiteral("x")});
    // Row 5 is a step without "?", so its line is written on its own tick and added after the
    // replaced lines.
    f.setRow(5, "00.00.00.000", "B", "0", "0", "", "", "After");
    f.runner.tick();
    QCOMPARE(f.runner.textReport().lines(),
             QStringList({"Test-Report:", "x",
                          "   5 After                                               "}));
}

// Show 2 puts the reply text in the result cell; the reading from a million '7' digits is far
// above 10, so it fails.
void TestEvaluation::megabyteReply() {
    RunnerFixture f;
    f.setRow(1, "00.00.00.200", "meas:volt?", "0", "0", "0", "10", "", "2");
    f.setCommand(2, "B");
    f.runner.start();
    f.runner.tick();
    f.link.take();
    const QByteArray big(1 << 20, '7');
    f.runner.evaluateReply(big);
    // The result field shows only the first five characters, while the report cell at 715 keeps
    // all 1 MiB.
    QCOMPARE(f.runner.evaluation().resultText, QStringLiteral("77777"));
    QCOMPARE(f.runner.reportTable().row(1)[3].size(), big.size());
    QCOMPARE(f.runner.reportTable().row(1)[5], QStringLiteral("Error!"));
    // A second reply with no digit leaves measuredValue at 0.
    f.runner.evaluateReply(QByteArray(1 << 20, 'x'));
    QCOMPARE(f.runner.evaluation().measuredValue, 0.0);
    // The run goes on.
    QCOMPARE(f.sentPerTick(5), QStringList({"", "B", ""}));
}

// A new table holds the title row plus one empty row 1; rows grow on demand and every row has six
// cells.
void TestEvaluation::reportTableKeepsEveryCell() {
    ReportTable t;
    QCOMPARE(t.rowCount(), 2);
    QCOMPARE(t.row(1), QStringList(6, QString()));
    const QString longCell(70000, QLatin1Char('x'));
    // A ';', non-ASCII characters and a 70000-character cell are all stored unchanged.
    const QStringList cells = {"", "\u00e4\u20ac;", longCell, "", "b", "Error!"};
    t.setRow(3, cells);
    QCOMPARE(t.rowCount(), 4);
    QCOMPARE(t.row(3), cells);
    for (int c = 0; c < ReportTable::kColumns; ++c)
        QCOMPARE(t.cell(3, c), cells[c]);
    QCOMPARE(t.row(2), QStringList(6, QString()));
    // A short row is padded with empty cells up to the six columns.
    t.setRow(2, {"only", "two"});
    QCOMPARE(t.row(2), QStringList({"only", "two", "", "", "", ""}));
    QCOMPARE(t.cell(0, 3), QStringLiteral("Test Result"));
    // A cell outside the table reads as a null QString instead of failing.
    QCOMPARE(t.cell(9, 0), QString());
    t.setRowCount(3);
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.row(3), QStringList(6, QString()));
    // setRowCount cannot shrink below two rows: the titles and row 1 stay.
    t.setRowCount(0);
    QCOMPARE(t.rowCount(), 2);
}

QTEST_GUILESS_MAIN(TestEvaluation)
#include "tst_evaluation.moc"
