#include "RunnerFixture.h"

#include "link/KtrError.h"

#include <QTest>

using namespace ktr;

// The auxiliary meter ports: which found port each slot takes, the log lines, and where "@COM",
// "@GPIB" and the external-meter words go.
class TestAuxPorts : public QObject {
    Q_OBJECT
private slots:
    void slotsFromFoundPorts_data();
    void slotsFromFoundPorts();
    void closingLogsEverySlotGiven();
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
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("opened"); // per slot: "COMn", or "" when closed

    QTest::newRow("serial, source on COM2")
        << true << QStringList{"1", "2", "5"}
        << QStringList{"> CIACOM2 1 open1", "> CIACOM4 5 open5"}
        << QStringList{"COM1", "", "COM5", "", "", "", "", "", "", ""};
    QTest::newRow("GPIB: all three")
        << false << QStringList{"1", "2", "5"}
        << QStringList{"> CIACOM2 1 open1", "> CIACOM3 2 open2", "> CIACOM4 5 open5"}
        << QStringList{"COM1", "COM2", "COM5", "", "", "", "", "", "", ""};
    QStringList twelve, twelveLog, twelveOpen;
    for (int i = 1; i <= 12; ++i)
        twelve.append(QString::number(i + 10));
    for (int i = 0; i < 10; ++i) {
        twelveLog.append(QStringLiteral("> CIACOM%1 %2 open%2").arg(i + 2).arg(i + 11));
        twelveOpen.append(QStringLiteral("COM%1").arg(i + 11));
    }
    QTest::newRow("twelve: the last two unused") << true << twelve << twelveLog << twelveOpen;
    QTest::newRow("none") << true << QStringList{} << QStringList{}
                          << QStringList{"", "", "", "", "", "", "", "", "", ""};
}

void TestAuxPorts::slotsFromFoundPorts() {
    QFETCH(bool, serial);
    QFETCH(QStringList, found);
    QFETCH(QStringList, log);
    QFETCH(QStringList, opened);
    FakeRunnerLink link;
    link.serial = serial;
    link.found = found;
    AuxMeterPorts ports(link);
    QCOMPARE(ports.openAll(), QStringList());
    QCOMPARE(link.log, log);
    QStringList state;
    for (int slot = 0; slot < RunnerLink::kAuxSlots; ++slot)
        state.append(link.auxOpen[std::size_t(slot)]
                         ? QStringLiteral("COM%1").arg(link.auxNumber[std::size_t(slot)])
                         : QString());
    QCOMPARE(state, opened);
    // A skipped slot keeps its former number.
    if (serial && found.size() > 1 && found[1] == QLatin1String("2"))
        QCOMPARE(link.auxNumber[1], 3);
}

void TestAuxPorts::closingLogsEverySlotGiven() {
    FakeRunnerLink link;
    link.found = {"1", "2", "5", "7"};
    link.unopenable = {5};
    AuxMeterPorts ports(link);
    ports.openAll();
    link.log.clear();
    link.calls.clear();
    ports.closeAll();
    QCOMPARE(link.log,
             QStringList({"> CIACOM2 1 close", "> CIACOM4 5 close", "> CIACOM5 7 close"}));
    QCOMPARE(link.calls, QStringList({"close CIACOM2", "close CIACOM4", "close CIACOM5"}));
}

void TestAuxPorts::portThatCannotOpen() {
    FakeRunnerLink link;
    link.found = {"4", "6", "8"};
    link.unopenable = {4, 8};
    AuxMeterPorts ports(link);
    // Every failure is told; the other ports open all the same.
    QCOMPARE(ports.openAll(),
             QStringList({"Cannot open port '/dev/com4'", "Cannot open port '/dev/com8'"}));
    QVERIFY(!link.auxOpen[0]);
    QVERIFY(link.auxOpen[1]);
    QVERIFY(!link.auxOpen[2]);
    // An open port is not opened a second time.
    link.calls.clear();
    ports.openAll();
    QVERIFY(!link.calls.contains(QStringLiteral("open CIACOM3 COM6")));
}

void TestAuxPorts::comStepsGoToTheirPort() {
    RunnerFixture f;
    f.link.found = {"1", "2", "5"};
    f.runner.auxPorts().openAll();
    f.link.take();
    f.setCommand(1, "@COM05 READ?");
    f.setCommand(2, "@COM02 READ?"); // the source's port: no slot, nothing sent
    f.setCommand(3, "@COM01 CONF:VOLT");
    f.runner.start();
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
    f.runner.auxPorts().openAll();
    f.link.take();
    f.setRow(1, "00.00.00.500", "@COM05 READ?", "0", "0", "1", "2");
    f.runner.start();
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
    f.runner.auxPorts().openAll();
    f.link.take();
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
