#include "RunnerFixture.h"

#include "testrun/RunStatus.h"

#include "link/KtrError.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace ktr;
using C = TestTable::Column;

// The interpreter's tick and run controls, against a recording link.
class TestTestRunner : public QObject {
    Q_OBJECT
private slots:
    void freshTableEndsAtFirstStep();
    void stepTimeHoldsTheNextStep();
    void nestedLoopsReloadTheirCounts();
    void gotoWithoutCountGoesOn_data();
    void gotoWithoutCountGoesOn();
    void gotoSendsTheRowReachedInItsTick();
    void gotoOntoGotoIsFollowed();
    void pauseAndContinue();
    void pauseButtonDuringDwell();
    void startDuringRunStartsOver();
    void startAfterClickedRow();
    void singleStep();
    void singleStepReloadsLoopCounts();
    void serialPlusOneOnStart();
    void endWithAutoSave();
    void failedAutoSaveKeepsLastStep();
    void portNotOpenStopsTheRun();
    void portNotOpenDuringSingleStep();
    void startOpensTheSourcePortAgain_data();
    void startOpensTheSourcePortAgain();
    void variableKeywords();
    void operatorQuestion();
    void stopwatchAndTimeTexts();
    void runLeavingTheTable_data();
    void runLeavingTheTable();
    void garbageTable();
    void singleStepStopsAtEnd();
    void newTestStartsOver();
    void runStatus_data();
    void runStatus();
};

void TestTestRunner::freshTableEndsAtFirstStep() {
    RunnerFixture f;
    QSignalSpy timer(&f.runner, &TestRunner::timerChanged);
    f.runner.start();
    QVERIFY(f.runner.timerOn());
    QCOMPARE(f.runToStop(), 1);
    QCOMPARE(f.runner.state().currentStep, 1);
    QCOMPARE(f.runner.state().lastStep, 1);
    QVERIFY(!f.runner.state().running);
    QVERIFY(f.link.calls.isEmpty());
    QCOMPARE(timer.size(), 2);
}

void TestTestRunner::stepTimeHoldsTheNextStep() {
    RunnerFixture f;
    f.setRow(1, "00.00.00.300", "SOUR:VOLTAC,230");
    f.setRow(2, "00.00.00.000", "OUTP ON");
    f.setRow(3, "00.00.00.050", "OUTP OFF");
    f.runner.start();
    // 300 ms: three ticks; 0 ms and 50 ms: one tick each.
    QCOMPARE(f.sentPerTick(10),
             QStringList({"SOUR:VOLTAC,230", "", "", "OUTP ON", "OUTP OFF", ""}));
    QVERIFY(!f.runner.timerOn());
    // A command without "?" is reported with empty numbers.
    QCOMPARE(f.reportRows(), QStringList({" 1;;;;;", " 2;;;;;", " 3;;;;;"}));
}

void TestTestRunner::nestedLoopsReloadTheirCounts() {
    RunnerFixture f;
    f.setCommand(1, "A");
    f.setCommand(2, "B");
    f.setCommand(3, "GOTO", "2", "2"); // B three times
    f.setCommand(4, "C");
    f.setCommand(5, "GOTO", "1", "1"); // everything twice
    f.runner.start();
    QStringList sent = f.sentPerTick(100);
    sent.removeAll(QString());
    QCOMPARE(sent.join(QLatin1Char(' ')), QStringLiteral("A B B B C A B B B C"));
}

void TestTestRunner::gotoWithoutCountGoesOn_data() {
    QTest::addColumn<QString>("count");
    QTest::newRow("0") << "0";
    QTest::newRow("empty") << "";
    QTest::newRow("NEXT") << "NEXT";
    QTest::newRow("negative") << "-2";
}

void TestTestRunner::gotoWithoutCountGoesOn() {
    QFETCH(QString, count);
    RunnerFixture f;
    f.setCommand(1, "A");
    f.setCommand(2, "GOTO", "1", count);
    f.setCommand(3, "B");
    f.runner.start();
    // The row after the GOTO goes out in the GOTO's own tick.
    QCOMPARE(f.sentPerTick(10), QStringList({"A", "B", ""}));
}

void TestTestRunner::gotoSendsTheRowReachedInItsTick() {
    RunnerFixture f;
    f.setCommand(1, "A");
    f.setRow(2, "00.00.00.300", "GOTO", "1", "1");
    f.setCommand(3, "B");
    f.runner.start();
    // The GOTO's tick sends row 1 again, and the step lasts the GOTO row's 300 ms; so does the
    // step after the GOTO once its count is used up.
    QCOMPARE(f.sentPerTick(10), QStringList({"A", "A", "", "", "B", "", "", ""}));
}

void TestTestRunner::gotoOntoGotoIsFollowed() {
    RunnerFixture f;
    f.setCommand(1, "A");
    f.setCommand(2, "GOTO", "4", "1");
    f.setCommand(3, "B");
    f.setCommand(4, "GOTO", "3", "1");
    f.setCommand(5, "C");
    f.runner.start();
    // A keyword is never sent: a GOTO that lands on a GOTO follows that one in the same tick.
    QStringList sent = f.sentPerTick(20);
    sent.removeAll(QString());
    QCOMPARE(sent.join(QLatin1Char(' ')), QStringLiteral("A B C"));
    QVERIFY(!f.link.calls.join(QString()).contains(QStringLiteral("GOTO")));

    // GOTO rows that only lead to one another end the run instead of hanging.
    RunnerFixture g;
    g.setCommand(1, "GOTO", "1", "2000000000");
    g.runner.start();
    QCOMPARE(g.runToStop(), 1);
    QVERIFY(g.runner.resultText().startsWith(QStringLiteral("Test ended")));
}

void TestTestRunner::pauseAndContinue() {
    RunnerFixture f;
    f.setCommand(1, "A");
    f.setCommand(2, "PAUSE");
    f.setCommand(3, "B");

    // Continue without an earlier stop does nothing.
    f.runner.continueRun();
    QVERIFY(!f.runner.timerOn());
    // Pause while the timer is off does nothing and does not allow Continue.
    f.runner.pause();
    QVERIFY(!f.runner.state().resumeAllowed);
    f.runner.continueRun();
    QVERIFY(!f.runner.timerOn());

    f.runner.start();
    QCOMPARE(f.sentPerTick(10), QStringList({"A", ""}));
    QVERIFY(!f.runner.timerOn());
    QVERIFY(f.runner.state().resumeAllowed);
    QCOMPARE(f.runner.resultText(), QStringLiteral("PAUSE"));

    f.runner.continueRun();
    QVERIFY(f.runner.timerOn());
    QVERIFY(!f.runner.state().resumeAllowed);
    QCOMPARE(f.sentPerTick(10), QStringList({"B", ""}));
}

void TestTestRunner::pauseButtonDuringDwell() {
    RunnerFixture f;
    f.setRow(1, "00.00.00.400", "A");
    f.setCommand(2, "B");
    f.runner.start();
    QCOMPARE(f.sentPerTick(2), QStringList({"A", ""}));
    f.runner.pause();
    QVERIFY(!f.runner.timerOn());
    f.runner.continueRun();
    // The rest of the step's time, then the next row.
    QCOMPARE(f.sentPerTick(10), QStringList({"", "", "B", ""}));
}

void TestTestRunner::startDuringRunStartsOver() {
    RunnerFixture f;
    f.setCommand(1, "@ADDVAR01", "1");
    f.setCommand(2, "A");
    f.setCommand(3, "GOTO", "2", "5");
    f.runner.start();
    QCOMPARE(f.sentPerTick(4), QStringList({"", "A", "A", "A"})); // 3 jumps left
    QCOMPARE(f.runner.reportTable().rowCount(), 4);

    f.runner.start();
    QCOMPARE(f.runner.state().currentStep, 0);
    QCOMPARE(f.runner.state().reportRow, 1);
    QCOMPARE(f.runner.textReport().lineCount(), 6); // only the header lines
    // The old rows stay in view until the new run writes its first row.
    QCOMPARE(f.runner.reportTable().rowCount(), 4);
    QStringList sent = f.sentPerTick(100);
    sent.removeAll(QString());
    QCOMPARE(sent.size(), 6); // the loop's count was reloaded: A and five jumps
    QCOMPARE(f.runner.reportTable().rowCount(), 7);
    QCOMPARE(f.variables.values[0], 2.0); // variables keep their values
}

void TestTestRunner::startAfterClickedRow() {
    RunnerFixture f;
    f.setCommand(1, "A");
    f.setCommand(2, "B");
    f.setCommand(3, "C");
    f.runner.startAtStep1 = false;
    f.runner.cellClicked(2);
    f.runner.start();
    QCOMPARE(f.sentPerTick(10), QStringList({"B", "C", ""}));
    // After the run, Start without "Start at Step 1" goes on after the last step.
    f.setCommand(5, "E");
    f.setCommand(6, "D");
    f.runner.start();
    QCOMPARE(f.sentPerTick(10), QStringList({"E", "D", ""}));
    // Clicks beyond the steps are held within them.
    f.runner.cellClicked(500);
    QCOMPARE(f.runner.state().lastStep, 199);
    f.runner.cellClicked(0);
    QCOMPARE(f.runner.state().lastStep, 0);
}

void TestTestRunner::singleStep() {
    RunnerFixture f;
    QSignalSpy serial(&f.runner, &TestRunner::serialNumberFieldChanged);
    f.setRow(1, "00.00.01.000", "A");
    f.setCommand(2, "B?");
    f.runner.serialPlusOne = false;

    f.runner.singleStep();
    // The field counts on, the report header keeps the number from before.
    QCOMPARE(f.runner.headerFields.serialNumber, QStringLiteral("0505000121"));
    QCOMPARE(serial.size(), 1);
    QCOMPARE(f.header.serialNumber, QStringLiteral("0505000120"));
    QCOMPARE(f.runner.textReport().line(3).trimmed(),
             QStringLiteral("Zelbor-ElectronicKTR Power Source    0505000120"));
    QCOMPARE(f.sentPerTick(5), QStringList({"A"})); // exactly one tick
    QVERIFY(!f.runner.timerOn());

    // The next one does not wait for the step's time and starts no new report.
    f.runner.singleStep();
    QCOMPARE(f.sentPerTick(5), QStringList({"B?"}));
    QCOMPARE(f.runner.headerFields.serialNumber, QStringLiteral("0505000121"));
    QCOMPARE(f.runner.reportTable().rowCount(), 2);
    // "Continue" does nothing after a single step.
    f.runner.continueRun();
    QVERIFY(!f.runner.timerOn());
}

void TestTestRunner::singleStepReloadsLoopCounts() {
    RunnerFixture f;
    f.setCommand(1, "A");
    f.setCommand(2, "GOTO", "1", "1");
    for (int i = 0; i < 6; ++i)
        f.runner.singleStep(), f.runner.tick();
    // Every single step onto the GOTO jumps, because every single step reloads the counts.
    QCOMPARE(f.link.take(), QStringList({"source A\n", "source A\n", "source A\n", "source A\n",
                                         "source A\n", "source A\n"}));
}

void TestTestRunner::serialPlusOneOnStart() {
    RunnerFixture f;
    f.runner.serialPlusOne = true;
    f.runner.start();
    QCOMPARE(f.runner.headerFields.serialNumber, QStringLiteral("0505000121"));
    QCOMPARE(f.header.serialNumber, QStringLiteral("0505000121"));
    f.runner.serialPlusOne = false;
    f.runner.headerFields.serialNumber = QStringLiteral("0999");
    f.runner.start();
    QCOMPARE(f.header.serialNumber, QStringLiteral("0999"));
}

void TestTestRunner::endWithAutoSave() {
    RunnerFixture f;
    QList<ReportHeader> saved;
    f.runner.setAutoSave([&](const ReportHeader& h) { saved.append(h); });
    f.runner.autoSaveOn = true;
    f.runner.start();
    f.runToStop(); // END at row 1: nothing written
    QVERIFY(saved.isEmpty());

    f.setCommand(1, "A");
    f.setCommand(2, "SEND");
    f.runner.headerFields.unit = QStringLiteral("PSU");
    f.runner.start();
    f.runToStop();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved[0].unit, QStringLiteral("PSU"));
    QCOMPARE(saved[0].serialNumber, QStringLiteral("0505000120"));
    QVERIFY(!f.runner.state().running);

    f.runner.autoSaveOn = false;
    f.runner.start();
    f.runToStop();
    QCOMPARE(saved.size(), 1);
}

void TestTestRunner::failedAutoSaveKeepsLastStep() {
    RunnerFixture f;
    f.runner.setAutoSave([](const ReportHeader&) { throw KtrError(QStringLiteral("disk full")); });
    f.runner.autoSaveOn = true;
    f.setCommand(1, "A");
    f.runner.start();
    f.runner.tick();
    QVERIFY_THROWS_EXCEPTION(KtrError, f.runner.tick());
    QVERIFY(!f.runner.timerOn()); // the run had ended before the writer failed
    QCOMPARE(f.runner.state().lastStep, 1);
}

void TestTestRunner::portNotOpenStopsTheRun() {
    RunnerFixture f;
    f.setRow(1, "00.00.00.500", "A");
    f.setCommand(2, "B");
    f.runner.start();
    f.link.sourceOpen = false; // lost during the run
    try {
        f.runner.tick();
        QFAIL("no error");
    } catch (const KtrError& e) {
        QCOMPARE(e.message(), QStringLiteral("Port not open"));
    }
    // No report row, no dwell, LastStep as before; the run stops there, as every later step
    // would fail the same way, and the result line names the port.
    QCOMPARE(f.runner.reportTable().rowCount(), 2);
    QCOMPARE(f.runner.reportTable().row(1).join(QString()), QString());
    QVERIFY(!f.runner.state().dwelling);
    QCOMPARE(f.runner.state().lastStep, 0);
    QVERIFY(!f.runner.timerOn());
    QVERIFY(!f.runner.state().running);
    QCOMPARE(f.runner.resultText(),
             QStringLiteral("Test stopped: COM2 is not open (Start opens it again)"));
    QVERIFY(f.runner.state().tableFault.isEmpty()); // the table itself is sound
    // Start opens the port again and runs from step 1.
    f.runner.start();
    f.runner.tick();
    QCOMPARE(f.link.take(), QStringList({"open source COM2", "source A\n"}));
}

void TestTestRunner::portNotOpenDuringSingleStep() {
    RunnerFixture f;
    f.setCommand(1, "A");
    f.runner.singleStep();
    f.link.sourceOpen = false;
    QVERIFY_THROWS_EXCEPTION(KtrError, f.runner.tick());
    // A single step stays one tick, even when the tick failed.
    QVERIFY(!f.runner.timerOn());
}

void TestTestRunner::startOpensTheSourcePortAgain_data() {
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("portBack"); // the device is there again
    QTest::addColumn<bool>("singleStep");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("Start, port back") << true << true << false
                                      << QStringList{"open source COM2", "source A\n"};
    QTest::newRow("Single Step, port back") << true << true << true
                                            << QStringList{"open source COM2", "source A\n"};
    QTest::newRow("Start, still gone") << true << false << false << QStringList{};
    QTest::newRow("Single Step, still gone") << true << false << true << QStringList{};
    QTest::newRow("GPIB: no serial port to open") << false << false << false
                                                 << QStringList{"gpib write A\n"};
    // A table of keywords and meter steps needs no source: a missing one does not stop it.
    QTest::newRow("no step for the source") << true << false << false
                                            << QStringList{"CIACOM2 COM3 A\n"};
}

// After the source's port was lost and came back, Start and Single Step open it as Connect
// does; when it is still gone the run does not start and the message says what to do.
void TestTestRunner::startOpensTheSourcePortAgain() {
    QFETCH(bool, serial);
    QFETCH(bool, portBack);
    QFETCH(bool, singleStep);
    QFETCH(QStringList, calls);
    RunnerFixture f;
    f.link.serial = serial;
    f.link.sourceOpen = false;
    if (!portBack)
        f.link.unopenable = {2};
    const bool meterOnly = QByteArray(QTest::currentDataTag()) == "no step for the source";
    if (meterOnly) {
        f.link.auxOpen[0] = true;
        f.setCommand(1, "@COM03 A");
        f.setCommand(2, "END");
    } else {
        f.setCommand(1, "A");
    }
    try {
        singleStep ? f.runner.singleStep() : f.runner.start();
        QVERIFY(portBack || !serial || meterOnly);
        f.runner.tick();
    } catch (const KtrError& e) {
        QVERIFY(!portBack && serial && !meterOnly);
        QVERIFY2(e.message().startsWith(QStringLiteral("Cannot open port '/dev/com2'")),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("COM2 is not open: check that the source is "
                                                     "plugged in")),
                 qPrintable(e.message()));
        QVERIFY(!f.runner.timerOn());
        QVERIFY(!f.runner.state().running);
    }
    QCOMPARE(f.link.take(), calls);
}

void TestTestRunner::variableKeywords() {
    RunnerFixture f;
    f.variables.values[1] = 1;
    f.variables.values[4] = 99; // untouched by the table, kept
    f.setCommand(1, "@SETVAR01", "115");
    f.setCommand(2, "@ADDVAR01", "0.5");
    f.setCommand(3, "@SUBVAR02", "3"); // 1 - 3 gives 0, not -2
    f.setCommand(4, "SOUR:VOLTAC,@VAR01");
    f.setCommand(5, "SOUR:VOLTDC,@VAR02,9");
    f.setCommand(6, "@SETVAR03", "garbage");
    f.runner.start();
    QCOMPARE(f.sentPerTick(10),
             QStringList({"", "", "", "SOUR:VOLTAC,115.5", "SOUR:VOLTDC,0.0", "", ""}));
    QCOMPARE(f.variables.values[0], 115.5);
    QCOMPARE(f.variables.values[1], 0.0);
    QCOMPARE(f.variables.values[2], 0.0);
    QCOMPARE(f.variables.values[4], 99.0);
    // Keyword steps write no report row.
    QCOMPARE(f.reportRows(), QStringList({" 4;;;;;", " 5;;;;;"}));
}

namespace {
class ScriptedQuestion : public OperatorQuestion {
public:
    std::optional<QString> answer;
    QString asked, offered;
    bool timerOnWhileAsked = true;
    TestRunner* runner = nullptr;
    std::optional<QString> ask(const QString& question, const QString& def) override {
        asked = question;
        offered = def;
        timerOnWhileAsked = runner->timerOn();
        return answer;
    }
};
} // namespace

void TestTestRunner::operatorQuestion() {
    RunnerFixture f;
    ScriptedQuestion q;
    q.runner = &f.runner;
    f.runner.setOperatorQuestion(&q);
    f.setRow(1, "00.00.00.000", "@MSGVAR04", "7.5", "0", "", "", "Voltage?");
    f.setCommand(2, "V@VAR04");

    q.answer = QStringLiteral("230");
    f.runner.start();
    QCOMPARE(f.sentPerTick(10), QStringList({"", "V230.0", ""}));
    QCOMPARE(q.asked, QStringLiteral("Voltage?"));
    QCOMPARE(q.offered, QStringLiteral("7.5"));
    QVERIFY(!q.timerOnWhileAsked); // the timer is off while the dialog is open

    q.answer.reset(); // closed: the default stands
    f.runner.start();
    QCOMPARE(f.sentPerTick(10), QStringList({"", "V7.5", ""}));
}

void TestTestRunner::stopwatchAndTimeTexts() {
    RunnerFixture f;
    f.setCommand(1, "@STARTTIME");
    f.setCommand(2, "@READTIME");
    f.setCommand(3, "@SYSTIME");
    f.clock.frequency = 1000;
    f.runner.start();
    f.clock.count = 500;
    f.runner.tick();
    f.clock.count = 2750;
    f.runner.tick();
    QCOMPARE(f.runner.stopwatch().startCount, 500);
    QCOMPARE(f.runner.stopwatch().readCount, 2750);
    QCOMPARE(f.runner.stopwatch().elapsedCount, 2250);
    QCOMPARE(double(f.runner.stopwatch().elapsedSeconds), 2.25);
    QCOMPARE(f.runner.resultText(), QStringLiteral("2.250"));
    f.runner.tick();
    QCOMPARE(f.runner.resultText(),
             QLocale::system().toString(QTime(13, 45, 30), QLocale::LongFormat));
    QVERIFY(f.link.calls.isEmpty());
}

void TestTestRunner::runLeavingTheTable_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("v1");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("reply");

    QTest::newRow("GOTO 0") << "GOTO"
                            << "0"
                            << ""
                            << "";
    QTest::newRow("GOTO 201") << "GOTO"
                              << "201"
                              << ""
                              << "";
    QTest::newRow("GOTO -1") << "GOTO"
                             << "-1"
                             << ""
                             << "";
    QTest::newRow("jump after a low reading to 300") << "meas:volt?"
                                                     << "300"
                                                     << "5"
                                                     << "1.0\r\n";
}

void TestTestRunner::runLeavingTheTable() {
    QFETCH(QString, command);
    QFETCH(QString, v1);
    QFETCH(QString, lower);
    QFETCH(QString, reply);
    RunnerFixture f;
    f.setRow(1, "00.00.00.000", command, v1, "1", lower, "10");
    f.setCommand(2, "B");
    f.runner.start();
    f.runner.tick();
    if (!reply.isEmpty())
        f.runner.evaluateReply(reply.toLatin1());
    f.runToStop();
    QVERIFY(!f.runner.timerOn());
    QVERIFY(!f.runner.state().running);
    QVERIFY2(f.runner.resultText().startsWith(QStringLiteral("Test ended: there is no step")),
             qPrintable(f.runner.resultText()));
    QVERIFY(!f.link.calls.contains(QStringLiteral("source B\n")));
    QVERIFY(!f.link.calls.contains(QStringLiteral("source Command\n")));
    // The state tells such an end from one at END, for callers that must not take it as passed.
    QCOMPARE(f.runner.state().tableFault, f.runner.resultText());
    f.setCommand(1, "END");
    f.runner.start();
    f.runToStop();
    QVERIFY(!f.runner.timerOn());
    QVERIFY2(f.runner.state().tableFault.isEmpty(), qPrintable(f.runner.state().tableFault));
}

void TestTestRunner::garbageTable() {
    // Every cell of every step a random text, keywords and addresses among them: the run goes
    // on or ends, never hangs, and a failed send ends only its tick.
    const QStringList pieces = {"GOTO",        "END",      "PAUSE",     "@COM", "@GPIB",  "@VAR",
                                "@SETVAR0",    "NEXT",     "?",         "-",    ".",      "9",
                                "99999999999", "e",        " ",         "\t",   "00.00.", "\xe4",
                                "@",           "EXTMEAS?", "@MSGVAR01", "0"};
    QRandomGenerator random(7);
    RunnerFixture f;
    for (int r = 1; r <= 201; ++r)
        for (int c = 1; c < 10; ++c) {
            QString text;
            for (int n = int(random.bounded(4)); n > 0; --n)
                text += pieces[int(random.bounded(int(pieces.size())))];
            f.table.setCell(r, c, text);
        }
    f.link.found = {"1", "3", "4"};
    f.runner.auxPorts().assign();
    for (int round = 0; round < 20; ++round) {
        f.runner.startAtStep1 = round % 2 == 0;
        f.runner.start();
        for (int i = 0; i < 2000 && f.runner.timerOn(); ++i) {
            try {
                f.runner.tick();
            } catch (const KtrError&) {
            }
            if (i % 7 == 0)
                f.runner.evaluateReply(QByteArray::number(i) + "\r\n");
        }
        if (!f.runner.timerOn())
            f.runner.continueRun();
        QVERIFY(f.runner.state().currentStep >= 0 && f.runner.state().currentStep <= 200);
        QVERIFY(!f.link.busy);
    }
}

void TestTestRunner::singleStepStopsAtEnd() {
    RunnerFixture f;
    f.setCommand(1, "OUTP,1");
    f.setCommand(2, "END");
    f.setCommand(3, "OUTP,0"); // a row of another test, below this one's END
    QSignalSpy stayed(&f.runner, &TestRunner::stayedAtEnd);
    for (int i = 0; i < 2; ++i) {
        f.runner.singleStep();
        f.runToStop();
    }
    QCOMPARE(f.link.take(), QStringList{"source OUTP,1\n"});
    QCOMPARE(f.runner.state().lastStep, 2);
    const QStringList report = f.reportRows();
    const QString serial = f.runner.headerFields.serialNumber;
    // Single Step after the END: nothing is sent, the report and the serial number stay.
    for (int i = 0; i < 2; ++i) {
        f.runner.singleStep();
        QVERIFY(!f.runner.timerOn());
        f.runToStop();
    }
    QVERIFY(f.link.take().isEmpty());
    QCOMPARE(f.reportRows(), report);
    QCOMPARE(f.runner.headerFields.serialNumber, serial);
    QCOMPARE(f.runner.state().lastStep, 2);
    QCOMPARE(stayed.size(), 2);
    QCOMPARE(stayed[0][0].toInt(), 2);
    // A click on a row says where to go on, also below the END.
    f.runner.cellClicked(3);
    f.runner.singleStep();
    f.runToStop();
    QCOMPARE(f.link.take(), QStringList{"source OUTP,0\n"});
}

void TestTestRunner::newTestStartsOver() {
    RunnerFixture f;
    f.setRow(1, "00.00.00.000", "meas:volt?", "0", "0", "1", "2", "volts");
    f.setCommand(2, "PAUSE");
    f.runner.start();
    f.runner.tick();
    f.runner.evaluateReply("5.000\r\n");
    f.runToStop();
    f.link.take();
    QCOMPARE(f.reportRows().size(), 1);
    QCOMPARE(f.runner.state().failedRows, 1);
    // The report is emptied, and no run begins (a results recording would count one).
    QSignalSpy started(&f.runner, &TestRunner::reportStarted);
    QSignalSpy cleared(&f.runner, &TestRunner::reportCleared);
    f.runner.newTest();
    QCOMPARE(started.size(), 0);
    QCOMPARE(cleared.size(), 1);
    QVERIFY(!f.runner.timerOn());
    QCOMPARE(f.runner.reportTable().rowCount(), 2);
    QCOMPARE(f.reportRows(), QStringList{";;;;;"});
    QCOMPARE(f.runner.textReport().lineCount(), 0);
    QCOMPARE(f.runner.state().lastStep, 0);
    QCOMPARE(f.runner.state().failedRows, 0);
    QCOMPARE(RunStatus::of(f.runner.state(), false).stateText, QStringLiteral("Ready"));
    // "Continue" has nothing to resume; Single Step begins at step 1 with a new report.
    f.runner.continueRun();
    QVERIFY(!f.runner.timerOn());
    f.runner.singleStep();
    f.runner.tick();
    QCOMPARE(f.link.take(), QStringList{"source meas:volt?\n"});
}

void TestTestRunner::runStatus_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("fresh window") << "fresh" << "Ready" << "";
    QTest::newRow("running") << "running" << "Running: step 1" << "";
    QTest::newRow("running with a failed row") << "running failed" << "Running: step 2" << "FAIL: 1 row failed";
    QTest::newRow("paused by the button") << "paused" << "Paused at step 1" << "";
    QTest::newRow("paused by PAUSE") << "PAUSE" << "Paused at step 3" << "";
    QTest::newRow("single step") << "single" << "Single step: at step 1" << "";
    QTest::newRow("ended, all passed") << "pass" << "Ended at step 4" << "PASS";
    QTest::newRow("ended, two failed") << "fail" << "Ended at step 4" << "FAIL: 2 rows failed";
    QTest::newRow("stopped: port") << "port" << "Stopped: COM2 is not open (Start opens it again)" << "INCOMPLETE";
    QTest::newRow("stopped: table fault") << "fault" << "Stopped: there is no step 300 (steps are 1 to 200)" << "INCOMPLETE";
}

void TestTestRunner::runStatus() {
    QFETCH(QString, scenario);
    QFETCH(QString, state);
    QFETCH(QString, verdict);
    RunnerFixture f;
    // Two readings (limits 1 ... 2), a pause, the end.
    f.setRow(1, "00.00.00.000", "meas:volt?", "0", "0", "1", "2");
    f.setRow(2, "00.00.00.000", "meas:curr?", "0", "0", "1", "2");
    f.setCommand(3, scenario == "PAUSE" ? "PAUSE" : "@SYSTIME");
    f.setCommand(4, "END");
    const auto step = [&](const QByteArray& reply) {
        f.runner.tick();
        f.runner.evaluateReply(reply);
    };
    if (scenario == "running") {
        f.runner.start();
        f.runner.tick();
    } else if (scenario == "running failed") {
        f.runner.start();
        step("1.5\r\n");
        step("7.0\r\n");
    } else if (scenario == "paused") {
        f.runner.start();
        f.runner.tick();
        f.runner.pause();
    } else if (scenario == "PAUSE" || scenario == "pass" || scenario == "fail") {
        const bool fail = scenario == "fail";
        f.runner.start();
        step(fail ? "0.5\r\n" : "1.5\r\n");
        step(fail ? "9.0\r\n" : "1.0\r\n");
        f.runToStop();
    } else if (scenario == "single") {
        f.runner.singleStep();
        f.runToStop();
    } else if (scenario == "port") {
        // The port is lost after Start (which opens a closed one again).
        f.runner.start();
        f.link.sourceOpen = false;
        QVERIFY_THROWS_EXCEPTION(KtrError, f.runner.tick());
    } else if (scenario == "fault") {
        f.setCommand(1, "GOTO", "300", "1");
        f.runner.start();
        f.runner.tick();
    }
    const RunStatus status = RunStatus::of(f.runner.state(), f.runner.timerOn());
    QCOMPARE(status.stateText, state);
    QCOMPARE(status.verdictText, verdict);
}

QTEST_GUILESS_MAIN(TestTestRunner)
#include "tst_testrunner.moc"

