#include "RunnerFixture.h"

#include "link/KtrError.h"

#include <QSignalSpy>
#include <QTest>

using namespace ktr;

// The auxiliary meter ports: which found port each slot takes, the log lines, and where "@COM",
// "@GPIB" and the external-meter words go.
class TestAuxPorts : public QObject {
    Q_OBJECT
private slots:
    void slotsFromFoundPorts_data();
    void slotsFromFoundPorts();
    void closingLogsTheSlotsOpened();
    void portThatCannotOpen();
    void comStepsGoToTheirPort();
    void comStepInGpibMode();
    void gpibStepInSerialMode();
    void externalMeterWords_data();
    void externalMeterWords();
    void externalMeterWordsOnGpibGoToTheSource();
    void externalMeterThatCannotOpen();
};

void TestAuxPorts::slotsFromFoundPorts_data() {
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("commands"); // rows 1, 2, ... of the test table
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("opened"); // per slot: "COMn", or "" when closed

    const QStringList none{"", "", "", "", "", "", "", "", "", ""};
    QTest::newRow("serial, source on COM2")
        << true << QStringList{"1", "2", "5"} << QStringList{"@COM01 READ?", "@COM02 READ?",
                                                             "@COM05 READ?", "END"}
        << QStringList{"> CIACOM2 1 open1", "> CIACOM4 5 open5"}
        << QStringList{"COM1", "", "COM5", "", "", "", "", "", "", ""};
    QTest::newRow("GPIB: all three")
        << false << QStringList{"1", "2", "5"}
        << QStringList{"@COM05 READ?", "@COM02 READ?", "@COM01 READ?", "END"}
        << QStringList{"> CIACOM2 1 open1", "> CIACOM3 2 open2", "> CIACOM4 5 open5"}
        << QStringList{"COM1", "COM2", "COM5", "", "", "", "", "", "", ""};
    // Opening raises DTR and RTS: a port the table does not use is left alone.
    QTest::newRow("only the port the table uses")
        << true << QStringList{"1", "2", "5"} << QStringList{"SOUR:VOLTAC,230", "@COM05 READ?"}
        << QStringList{"> CIACOM4 5 open5"}
        << QStringList{"", "", "COM5", "", "", "", "", "", "", ""};
    QTest::newRow("a step after END counts (a jump may reach it)")
        << true << QStringList{"1", "3"} << QStringList{"END", "@COM03 READ?"}
        << QStringList{"> CIACOM3 3 open3"}
        << QStringList{"", "COM3", "", "", "", "", "", "", "", ""};
    QTest::newRow("no meter step: nothing opened")
        << true << QStringList{"1", "2", "5"} << QStringList{"SOUR:VOLTAC,230", "MEAS:VOLT?"}
        << QStringList{} << none;
    QTest::newRow("external-meter words: the first slot")
        << true << QStringList{"4", "6"} << QStringList{"EXTVDC", "EXTMEAS?"}
        << QStringList{"> CIACOM2 4 open4"}
        << QStringList{"COM4", "", "", "", "", "", "", "", "", ""};
    QTest::newRow("external-meter words on GPIB go to the source")
        << false << QStringList{"4", "6"} << QStringList{"EXTVDC", "EXTMEAS?"} << QStringList{}
        << none;
    QStringList twelve, twelveSteps, twelveLog, twelveOpen;
    for (int i = 1; i <= 12; ++i) {
        twelve.append(QString::number(i + 10));
        twelveSteps.append(QStringLiteral("@COM%1 READ?").arg(i + 10));
    }
    for (int i = 0; i < 10; ++i) {
        twelveLog.append(QStringLiteral("> CIACOM%1 %2 open%2").arg(i + 2).arg(i + 11));
        twelveOpen.append(QStringLiteral("COM%1").arg(i + 11));
    }
    QTest::newRow("twelve: the last two unused")
        << true << twelve << twelveSteps << twelveLog << twelveOpen;
    QTest::newRow("none found") << true << QStringList{} << QStringList{"@COM03 READ?", "EXTVDC"}
                                << QStringList{} << none;
}

// The window's opening gives the slots their ports; Start opens those the table uses.
void TestAuxPorts::slotsFromFoundPorts() {
    QFETCH(bool, serial);
    QFETCH(QStringList, found);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, log);
    QFETCH(QStringList, opened);
    RunnerFixture f;
    f.link.serial = serial;
    f.link.found = found;
    f.runner.auxPorts().assign();
    QVERIFY(f.link.log.isEmpty());
    QCOMPARE(f.link.calls, QStringList());
    for (int r = 0; r < commands.size(); ++r)
        f.setCommand(r + 1, commands[r]);
    QSignalSpy failed(&f.runner, &TestRunner::portOpenFailed);
    f.runner.start();
    QCOMPARE(failed.count(), 0);
    QCOMPARE(f.link.log, log);
    QStringList state;
    for (int slot = 0; slot < RunnerLink::kAuxSlots; ++slot)
        state.append(f.link.auxOpen[std::size_t(slot)]
                         ? QStringLiteral("COM%1").arg(f.link.auxNumber[std::size_t(slot)])
                         : QString());
    QCOMPARE(state, opened);
    // A skipped slot keeps its former number.
    if (serial && found.size() > 1 && found[1] == QLatin1String("2"))
        QCOMPARE(f.link.auxNumber[1], 3);
    // A second start opens nothing twice.
    f.link.log.clear();
    f.runner.start();
    QCOMPARE(f.link.log, QStringList());
}

void TestAuxPorts::closingLogsTheSlotsOpened() {
    RunnerFixture f;
    f.link.found = {"1", "2", "5", "7"};
    f.link.unopenable = {5};
    f.runner.auxPorts().assign();
    f.setCommand(1, "@COM05 READ?");
    f.setCommand(2, "@COM07 READ?");
    f.setCommand(3, "END");
    f.runner.start();
    f.link.log.clear();
    f.link.calls.clear();
    f.runner.auxPorts().closeAll();
    // COM1 was never opened: no line and no close for it; the one that failed to open counts.
    QCOMPARE(f.link.log, QStringList({"> CIACOM4 5 close", "> CIACOM5 7 close"}));
    QCOMPARE(f.link.calls, QStringList({"close CIACOM4", "close CIACOM5"}));
}

void TestAuxPorts::portThatCannotOpen() {
    RunnerFixture f;
    f.link.found = {"4", "6", "8"};
    f.link.unopenable = {4, 8};
    f.runner.auxPorts().assign();
    f.setCommand(1, "@COM04 READ?");
    f.setCommand(2, "@COM06 READ?");
    f.setCommand(3, "@COM08 READ?");
    QSignalSpy failed(&f.runner, &TestRunner::portOpenFailed);
    f.runner.start();
    // Every failure is told; the other ports open all the same and the run goes on.
    QCOMPARE(failed.count(), 2);
    QCOMPARE(failed[0][0].toString(), QStringLiteral("Cannot open port '/dev/com4'"));
    QCOMPARE(failed[1][0].toString(), QStringLiteral("Cannot open port '/dev/com8'"));
    QVERIFY(f.runner.timerOn());
    QVERIFY(!f.link.auxOpen[0]);
    QVERIFY(f.link.auxOpen[1]);
    QVERIFY(!f.link.auxOpen[2]);
    // The next Start tries the failed ones again (the meter may be there now), and does not
    // open an open port a second time.
    f.link.unopenable = {8};
    f.link.calls.clear();
    f.runner.singleStep();
    QCOMPARE(f.link.calls.filter(QStringLiteral("open ")), QStringList({"open CIACOM2 COM4"}));
    QCOMPARE(failed.count(), 3);
}

void TestAuxPorts::comStepsGoToTheirPort() {
    RunnerFixture f;
    f.link.found = {"1", "2", "5"};
    f.runner.auxPorts().assign();
    f.setCommand(1, "@COM05 READ?");
    f.setCommand(2, "@COM02 READ?"); // the source's port: no slot, nothing sent
    f.setCommand(3, "@COM01 CONF:VOLT");
    f.runner.start();
    QCOMPARE(f.link.take(), QStringList({"open CIACOM2 COM1", "open CIACOM4 COM5"}));
    f.runToStop();
    QCOMPARE(f.link.take(), QStringList({"CIACOM4 COM5 READ?\n", "CIACOM2 COM1 CONF:VOLT\n"}));
    // Only the step without "?" is reported at once.
    QCOMPARE(f.reportRows(), QStringList({" 3;;;;;"}));

    // Two slots on the same number both get the text.
    RunnerFixture g;
    g.link.auxNumber = {7, 3, 7, 3, 3, 3, 3, 3, 3, 3};
    g.link.auxOpen[0] = g.link.auxOpen[2] = true;
    g.setCommand(1, "@COM07 READ?");
    g.runner.start();
    g.runner.tick();
    QCOMPARE(g.link.take(), QStringList({"CIACOM2 COM7 READ?\n", "CIACOM4 COM7 READ?\n"}));
    QVERIFY(g.runner.evaluation().meterStep);
}

void TestAuxPorts::comStepInGpibMode() {
    RunnerFixture f;
    f.link.serial = false;
    f.link.found = {"5"};
    f.runner.auxPorts().assign();
    f.setRow(1, "00.00.00.500", "@COM05 READ?", "0", "0", "1", "2");
    f.runner.start();
    QCOMPARE(f.link.take(), QStringList({"open CIACOM2 COM5"}));
    f.runner.tick();
    // Sent on the serial port; the reply comes later, as on a serial link.
    QCOMPARE(f.link.take(), QStringList({"CIACOM2 COM5 READ?\n"}));
    f.runner.evaluateReply("+1.500000E+00\r\n");
    QCOMPARE(f.runner.evaluation().measuredValue, 1.5);
    QCOMPARE(f.reportRows(), QStringList({" 1;;1.000;1.500;2.000;"}));
}

void TestAuxPorts::gpibStepInSerialMode() {
    RunnerFixture f;
    f.link.serial = true;
    f.link.type = 0;
    f.link.address = 0;
    f.setRow(1, "00.00.00.000", "@GPIB07 MEAS?", "0", "0", "0", "300");
    f.link.replies.enqueue("230.5\n");
    f.runner.start();
    f.runner.tick();
    // Written and read on the bus within the tick; then the configured (serial) device again.
    QCOMPARE(f.link.take(), QStringList({"gpib drop", "gpib open 7 2", "gpib write MEAS?\n",
                                         "gpib read", "gpib drop", "gpib open 0 0"}));
    QCOMPARE(f.reportRows(), QStringList({" 1;;0.000;230.500;300.000;"}));
    QCOMPARE(f.link.address, 0);
}

void TestAuxPorts::externalMeterWords_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("meterText");
    QTest::newRow("EXTMEAS?") << "EXTMEAS?"
                              << "READ?\n";
    QTest::newRow("EXTVDC") << "EXTVDC"
                            << ":SENS:FUNC 'VOLT:DC'\n";
    QTest::newRow("EXTVAC") << "EXTVAC"
                            << ":SENS:FUNC 'VOLT:AC'\n";
    QTest::newRow("EXTMVDC?") << "EXTMVDC?"
                              << "MEAS:VOLT:DC?\n";
    QTest::newRow("EXTMVAC?") << "EXTMVAC?"
                              << "MEAS:VOLT:AC?\n";
}

void TestAuxPorts::externalMeterWords() {
    QFETCH(QString, word);
    QFETCH(QString, meterText);
    RunnerFixture f;
    f.link.found = {"2", "6"}; // slot 0 skipped: CIACOM2 keeps number 3
    f.runner.auxPorts().assign();
    f.setCommand(1, word);
    f.runner.start();
    f.runner.tick();
    // The first auxiliary port is opened, gets the meter's text, then the word goes to the source.
    QCOMPARE(f.link.take(), QStringList({"open CIACOM2 COM3", "CIACOM2 COM3 " + meterText,
                                         "source " + word + "\n"}));
    // A query word's reply is read by the source's rule, so a long reply is read whole.
    if (word.endsWith(QLatin1Char('?'))) {
        f.runner.evaluateReply("+1.234500E+00\r\n");
        QCOMPARE(f.runner.evaluation().measuredValue, 1.2345);
    }
}

void TestAuxPorts::externalMeterWordsOnGpibGoToTheSource() {
    RunnerFixture f;
    f.link.serial = false;
    f.link.auxOpen[0] = true;
    f.setCommand(1, "EXTMEAS?");
    f.link.replies.enqueue("1.0\n");
    f.runner.start();
    f.runner.tick();
    QCOMPARE(f.link.take(), QStringList({"gpib write EXTMEAS?\n", "gpib read"}));
}

void TestAuxPorts::externalMeterThatCannotOpen() {
    RunnerFixture f;
    f.link.unopenable = {3};
    f.setRow(1, "00.00.00.500", "EXTVDC");
    f.setCommand(2, "B");
    f.runner.start();
    try {
        f.runner.tick();
        QFAIL("no error");
    } catch (const KtrError& e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot open port '/dev/com3'"));
    }
    // Nothing sent, no report row, no dwell; the next tick takes the next step.
    QVERIFY(f.link.calls.isEmpty());
    QCOMPARE(f.reportRows(), QStringList({";;;;;"}));
    f.runner.tick();
    QCOMPARE(f.link.take(), QStringList({"source B\n"}));
}

QTEST_GUILESS_MAIN(TestAuxPorts)
#include "tst_auxports.moc"
