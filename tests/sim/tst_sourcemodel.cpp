/*
 * Drives SourceModel directly, with no port, by feeding it command lines and comparing the reply
 * text. Each command goes through handle together with a time in milliseconds, and the sequence
 * tests move the clock by passing later times. Replies come back as a list of lines. Table-driven
 * tests cover setpoints, the 50-ohm load model and the status word; the other tests cover error
 * counting, peak hold, saved states, factory setup, sequences, the command log and the silent and
 * noise modes. Every test builds its own source.
 */
#include "sim/SimText.h"
#include "sim/SourceModel.h"

#include <QTest>

using ktr::sim::SourceConfig;
using ktr::sim::SourceModel;

namespace {

// The replies rows show the options a new unit starts with: none for one phase, 3P for three.
SourceConfig configWith(int phases) {
    SourceConfig c;
    c.phases = phases;
    c.options = SourceConfig::defaultOptions(phases);
    return c;
}

// Sends each command and returns the replies of the last one, joined.
QByteArray run(SourceModel& source, const QByteArrayList& commands, qint64 nowMs = 0) {
    QByteArray last;
    for (const QByteArray& c : commands)
        last = source.handle(c, nowMs).join();
    return last;
}

} // namespace

class TestSourceModel : public QObject {
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void rejectedCommands_data();
    void rejectedCommands();
    void peakCurrentHeldUntilCleared();
    void savedStatesRecall();
    void factoryConfiguration();
    void sequenceRunsAndRamps();
    void sequenceStoreAndLoad();
    void loadChangesReadings();
    void recordsEveryCommand();
    void silentAndNoise();
};

void TestSourceModel::replies_data() {
    QTest::addColumn<int>("phases");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");

    // none runs no setup; on only switches the output on, leaving the power-on settings.
    const QByteArrayList none;
    const QByteArrayList on{"OUTP,1"};
    // identity, options, switches
    QTest::newRow("idn") << 1 << none << QByteArray("*idn?")
                         << QByteArray("Zelbor Electronic GmbH,KTR-1600-PS,100234,V2.00\r\n");
    // Even with no options, *opt? answers with an empty line.
    QTest::newRow("no options: empty line")
        << 1 << none << QByteArray("*opt?") << QByteArray("\r\n");
    QTest::newRow("three-phase options")
        << 3 << none << QByteArray("*opt?") << QByteArray("3P\r\n");
    QTest::newRow("output off at start")
        << 1 << none << QByteArray("outp:stat?") << QByteArray("0\r\n");
    QTest::newRow("output on") << 1 << on << QByteArray("outp:stat?") << QByteArray("1\r\n");
    QTest::newRow("output on and off") << 1 << QByteArrayList{"OUTP,1", "outp,0"}
                                       << QByteArray("outp:stat?") << QByteArray("0\r\n");
    QTest::newRow("aux") << 1 << QByteArrayList{"OUTP:AUX,1"} << QByteArray("outp:aux?")
                         << QByteArray("1\r\n");
    QTest::newRow("phase switch") << 1 << QByteArrayList{"OUTP:PHASON,1"}
                                  << QByteArray("outp:phason?") << QByteArray("1\r\n");
    QTest::newRow("OT1") << 1 << QByteArrayList{"OUTP:OT1,1"} << QByteArray("outp:ot1?")
                         << QByteArray("1\r\n");
    QTest::newRow("current range") << 1 << QByteArrayList{"SOUR:CURRRNG,1"}
                                   << QByteArray("sour:currrng?") << QByteArray("1\r\n");

    // setpoints read back in the source's number format
    QTest::newRow("voltac") << 1 << QByteArrayList{"SOUR:VOLTAC,230.5"}
                            << QByteArray("Sour:voltac?") << QByteArray("230.5000\r\n");
    QTest::newRow("voltdc negative") << 1 << QByteArrayList{"SOUR1:VOLTDC,-5"}
                                     << QByteArray("Sour1:voltdc?") << QByteArray("-5.0000\r\n");
    QTest::newRow("curr") << 1 << QByteArrayList{"SOUR:CURR,3.5"} << QByteArray("Sour:curr?")
                          << QByteArray("3.5000\r\n");
    QTest::newRow("freq") << 1 << QByteArrayList{"SOUR:FREQ,60"} << QByteArray("Sour:freq?")
                          << QByteArray("60.0000\r\n");
    // Phase angles read back with five decimals, other setpoints with four.
    QTest::newRow("phase angle, five decimals")
        << 1 << QByteArrayList{"SOUR:PHAS,90"} << QByteArray("Sour:phas?")
        << QByteArray("90.00000\r\n");
    QTest::newRow("powmax") << 1 << QByteArrayList{"SOUR:POWMAX,800"} << QByteArray("Sour:powmax?")
                            << QByteArray("800.0000\r\n");
    QTest::newRow("currmax") << 1 << QByteArrayList{"SOUR:CURRMAX,5"} << QByteArray("sour:currmax?")
                             << QByteArray("5.0000\r\n");
    QTest::newRow("currtime") << 1 << QByteArrayList{"SOUR:CURRTIME,2.5"}
                              << QByteArray("sour:currtime?") << QByteArray("2.5000\r\n");
    // A setpoint above the rating is limited, not rejected: 999 V reads back as 300 V.
    QTest::newRow("above rating: limited")
        << 1 << QByteArrayList{"SOUR:VOLTAC,999"} << QByteArray("Sour:voltac?")
        << QByteArray("300.0000\r\n");
    // An empty value leaves the setpoint as it was, 230 V at power-on.
    QTest::newRow("empty value: unchanged")
        << 1 << QByteArrayList{"SOUR:VOLTAC,"} << QByteArray("Sour:voltac?")
        << QByteArray("230.0000\r\n");
    QTest::newRow("lower case command") << 1 << QByteArrayList{"sour:voltac,100"}
                                        << QByteArray("SOUR:VOLTAC?") << QByteArray("100.0000\r\n");
    // A setpoint without a phase digit reaches phase 3 as well; with a digit, only that phase
    // changes.
    QTest::newRow("common command sets phase 3")
        << 3 << QByteArrayList{"SOUR:VOLTAC,100"} << QByteArray("Sour3:voltac?")
        << QByteArray("100.0000\r\n");
    QTest::newRow("phase command leaves phase 1")
        << 3 << QByteArrayList{"SOUR2:VOLTAC,100"} << QByteArray("Sour1:voltac?")
        << QByteArray("230.0000\r\n");
    QTest::newRow("phase angles 120 apart")
        << 3 << none << QByteArray("Sour3:phas?") << QByteArray("240.00000\r\n");
    // A single-phase unit answers phase 2 queries with zero instead of rejecting them.
    QTest::newRow("single-phase: phase 2 setting reads 0")
        << 1 << none << QByteArray("Sour2:voltac?") << QByteArray("0.0000\r\n");

    // load model, 50 ohms
    QTest::newRow("off: no voltage")
        << 1 << none << QByteArray("meas:volt?") << QByteArray("0.0000\r\n");
    QTest::newRow("volt") << 1 << on << QByteArray("meas:volt?") << QByteArray("230.0000\r\n");
    QTest::newRow("curr") << 1 << on << QByteArray("meas:curr?") << QByteArray("4.6000\r\n");
    QTest::newRow("pow") << 1 << on << QByteArray("meas:pow?") << QByteArray("1058.0000\r\n");
    QTest::newRow("va") << 1 << on << QByteArray("meas:va?") << QByteArray("1058.0000\r\n");
    QTest::newRow("pfact") << 1 << on << QByteArray("meas:pfact?") << QByteArray("1.0000\r\n");
    QTest::newRow("cfact sine") << 1 << on << QByteArray("meas:cfact?") << QByteArray("1.4142\r\n");
    QTest::newRow("currp sine") << 1 << on << QByteArray("meas:currp?") << QByteArray("6.5054\r\n");
    // Pure DC has a peak equal to its rms value, crest factor 1; negative DC reports the current
    // as a magnitude, 100/50 = 2 A.
    QTest::newRow("pure DC: cf 1")
        << 1 << QByteArrayList{"SOUR:VOLTAC,0", "SOUR:VOLTDC,100", "OUTP,1"}
        << QByteArray("meas:cfact?") << QByteArray("1.0000\r\n");
    QTest::newRow("negative DC: current")
        << 1 << QByteArrayList{"SOUR:VOLTAC,0", "SOUR:VOLTDC,-100", "OUTP,1"}
        << QByteArray("meas:curr?") << QByteArray("2.0000\r\n");
    // AC and DC add as squares: √(30² + 40²) = 50 V rms; the peak is 30√2 + 40 = 82.43 V, so the
    // crest factor is 82.43/50 = 1.6485.
    QTest::newRow("AC + DC: rms") << 1
                                  << QByteArrayList{"SOUR:VOLTAC,30", "SOUR:VOLTDC,40", "OUTP,1"}
                                  << QByteArray("meas:volt?") << QByteArray("50.0000\r\n");
    QTest::newRow("AC + DC: cf") << 1
                                 << QByteArrayList{"SOUR:VOLTAC,30", "SOUR:VOLTDC,40", "OUTP,1"}
                                 << QByteArray("meas:cfact?") << QByteArray("1.6485\r\n");
    // With 0 V no current flows, and the power factor reads 0.
    QTest::newRow("no current: pf 0") << 1 << QByteArrayList{"SOUR:VOLTAC,0", "OUTP,1"}
                                      << QByteArray("meas:pfact?") << QByteArray("0.0000\r\n");
    // A 2 A limit below the 4.6 A the load would draw puts the source in constant current: 2 A at
    // 2 × 50 = 100 V.
    QTest::newRow("CC: current at limit") << 1 << QByteArrayList{"SOUR:CURR,2", "OUTP,1"}
                                          << QByteArray("meas:curr?") << QByteArray("2.0000\r\n");
    QTest::newRow("CC: voltage drops") << 1 << QByteArrayList{"SOUR:CURR,2", "OUTP,1"}
                                       << QByteArray("meas:volt?") << QByteArray("100.0000\r\n");
    QTest::newRow("three-phase: phase 2 reading")
        << 3 << QByteArrayList{"SOUR2:VOLTAC,100", "OUTP,1"} << QByteArray("meas2:volt?")
        << QByteArray("100.0000\r\n");
    QTest::newRow("three-phase: phase 3 current")
        << 3 << QByteArrayList{"SOUR3:VOLTAC,50", "OUTP,1"} << QByteArray("meas3:curr?")
        << QByteArray("1.0000\r\n");
    QTest::newRow("single-phase: phase 2 reads 0")
        << 1 << on << QByteArray("meas2:volt?") << QByteArray("0.0000\r\n");

    // status word
    QTest::newRow("status clear") << 1 << on << QByteArray("*ktr?") << QByteArray("0\r\n");
    QTest::newRow("status CC phase 1") << 1 << QByteArrayList{"SOUR:CURR,2", "OUTP,1"}
                                       << QByteArray("*ktr?") << QByteArray("8\r\n");
    // A 500 W limit below the 1058 W drawn sets the overload bit.
    QTest::newRow("status OL phase 1") << 1 << QByteArrayList{"SOUR:POWMAX,500", "OUTP,1"}
                                       << QByteArray("*ktr?") << QByteArray("1\r\n");
    // At 4 A the voltage drops to 200 V, still 800 W against the 500 W limit, so both flags are
    // set: 8 + 1 = 9.
    QTest::newRow("status CC and OL")
        << 1 << QByteArrayList{"SOUR:CURR,4", "SOUR:POWMAX,500", "OUTP,1"} << QByteArray("*ktr?")
        << QByteArray("9\r\n");
    // The flags need the output on; while it is off, nothing is drawn.
    QTest::newRow("status off: no flags") << 1 << QByteArrayList{"SOUR:CURR,2", "SOUR:POWMAX,5"}
                                          << QByteArray("*ktr?") << QByteArray("0\r\n");
    QTest::newRow("status CC phases 1 and 3")
        << 3 << QByteArrayList{"SOUR1:CURR,1", "SOUR3:CURR,1", "OUTP,1"} << QByteArray("*ktr?")
        << QByteArray("40\r\n");
    QTest::newRow("status OL phase 2") << 3 << QByteArrayList{"SOUR2:POWMAX,100", "OUTP,1"}
                                       << QByteArray("*ktr?") << QByteArray("2\r\n");
    QTest::newRow("single-phase ignores phase 2") << 1 << QByteArrayList{"SOUR2:CURR,1", "OUTP,1"}
                                                  << QByteArray("*ktr?") << QByteArray("0\r\n");
}

void TestSourceModel::replies() {
    QFETCH(int, phases);
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);
    SourceModel source(configWith(phases));
    // Setup commands must answer nothing; only the query's reply is compared.
    QCOMPARE(run(source, commands), QByteArray());
    QCOMPARE(run(source, {query}), reply);
}

void TestSourceModel::rejectedCommands_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("unknown query") << QByteArray("FOO?");
    QTest::newRow("phase 4") << QByteArray("sour4:voltac?");
    QTest::newRow("phase on a common setting") << QByteArray("SOUR2:CURRMAX,3");
    QTest::newRow("phase 2 on a single-phase unit") << QByteArray("SOUR2:VOLTAC,10");
    QTest::newRow("switch value") << QByteArray("OUTP,2");
    QTest::newRow("not a number") << QByteArray("SOUR:FREQ,abc");
    // State numbers must be whole and within the range of saved states, which 10 exceeds.
    QTest::newRow("state out of range") << QByteArray("*SAV,10");
    QTest::newRow("state not whole") << QByteArray("*RCL,1.5");
    // Sequence times must use the dotted form of the sequence tests, and step codes must be
    // numbers.
    QTest::newRow("sequence time form") << QByteArray("SEQ:TIME,1.5");
    QTest::newRow("sequence code as mnemonic") << QByteArray("SEQ:SET,uac");
    // 13 A is above the current rating and rejected, whereas the voltage row in replies is
    // limited.
    QTest::newRow("value above rating") << QByteArray("SOUR:CURR,13");
}

void TestSourceModel::rejectedCommands() {
    QFETCH(QByteArray, command);
    SourceModel source(configWith(1));
    // The setpoint and output must match before and after, so a rejected command changes nothing,
    // while the error counter rises by exactly one.
    const QByteArray before = run(source, {"SOUR:VOLTAC?"}) + run(source, {"outp:stat?"});
    QVERIFY(source.handle(command, 0).isEmpty());
    QCOMPARE(source.errorCount(), 1);
    QCOMPARE(run(source, {"SOUR:VOLTAC?"}) + run(source, {"outp:stat?"}), before);
}

void TestSourceModel::peakCurrentHeldUntilCleared() {
    SourceModel source(configWith(1));
    // The hold keeps the highest peak: 6.5054 A at 230 V survives the drop to 100 V, whose own
    // peak is 2 × √2 = 2.8284 A.
    QCOMPARE(run(source, {"OUTP,1", "meas:currp?"}), QByteArray("6.5054\r\n"));
    QCOMPARE(run(source, {"SOUR:VOLTAC,100", "meas:currp?"}), QByteArray("6.5054\r\n"));
    QCOMPARE(run(source, {"meas:curr?"}), QByteArray("2.0000\r\n"));
    // CURRCLR restarts the hold from the present current.
    QCOMPARE(run(source, {"SOUR:CURRCLR", "meas:currp?"}), QByteArray("2.8284\r\n"));
    // Cleared while off, the hold takes the 100 V peak when the output comes back on, and lowering
    // to 50 V does not reduce it.
    QCOMPARE(run(source, {"OUTP,0", "SOUR:CURRCLR", "OUTP,1", "SOUR:VOLTAC,50", "meas:currp?"}),
             QByteArray("2.8284\r\n"));
}

void TestSourceModel::savedStatesRecall() {
    SourceModel source(configWith(3));
    // State 3 stores 100 V and 60 Hz on phase 2; both are changed afterwards so the recall has
    // something to undo.
    run(source, {"SOUR:VOLTAC,100", "SOUR2:FREQ,60", "*SAV,3", "SOUR:VOLTAC,200", "SOUR2:FREQ,50"});
    QCOMPARE(run(source, {"*RCL,3", "Sour:voltac?"}), QByteArray("100.0000\r\n"));
    QCOMPARE(run(source, {"Sour2:freq?"}), QByteArray("60.0000\r\n"));
    // state 0 holds the power-on settings until it is overwritten; lower case works too
    QCOMPARE(run(source, {"*RCL,0", "Sour:voltac?"}), QByteArray("230.0000\r\n"));
    // Overwriting state 0 replaces the power-on settings it held.
    QCOMPARE(run(source, {"SOUR:VOLTAC,12", "*sav,0", "SOUR:VOLTAC,13", "*rcl,0", "Sour:voltac?"}),
             QByteArray("12.0000\r\n"));
    // a recall leaves the output switch alone
    QCOMPARE(run(source, {"OUTP,1", "*RCL,3", "outp:stat?"}), QByteArray("1\r\n"));
    QCOMPARE(source.errorCount(), 0);
}

void TestSourceModel::factoryConfiguration() {
    SourceModel source(configWith(1));
    // KTR-1600-PS, HV / 500 Vrms, F1 / 1000 Hz, then the fixed reset series
    run(source, {"setpower,2000", "setvolt,700", "setvoltac,500", "setcurr,7.2", "setfreq,1000",
                 "eepreset", "sour:voltac,0", "sour:curr,7.2", "sour:currmax,7.2", "dflt,0,",
                 "outp:pon,0", "setmod,KTR-1600-PS", "*sav,0"});
    // No factory command may count as an error, including the dflt line with its empty last field.
    QCOMPARE(source.errorCount(), 0);
    QCOMPARE(source.factory().voltAc, 500.0);
    QCOMPARE(source.factory().current, 7.2);
    // 450 V and 800 Hz are accepted under the new 500 V and 1000 Hz ratings, while 12 A is limited
    // to the new 7.2 A.
    QCOMPARE(run(source, {"SOUR:VOLTAC,450", "Sour:voltac?"}), QByteArray("450.0000\r\n"));
    QCOMPARE(run(source, {"SOUR:FREQ,800", "Sour:freq?"}), QByteArray("800.0000\r\n"));
    QCOMPARE(run(source, {"SOUR:CURR,12", "Sour:curr?"}),
             QByteArray("7.2000\r\n")); // limited to the new rating
    // "dflt" brought back the defaults of the new ratings
    QCOMPARE(run(source, {"*RCL,0", "sour:currmax?"}), QByteArray("7.2000\r\n"));
    QCOMPARE(run(source, {"outp:pon?"}), QByteArray("0\r\n"));
    // setmod changes the model name in the identity reply.
    QCOMPARE(run(source, {"setmod,KTR-0400-PS", "*idn?"}),
             QByteArray("Zelbor Electronic GmbH,KTR-0400-PS,100234,V2.00\r\n"));
}

void TestSourceModel::sequenceRunsAndRamps() {
    SourceModel source(configWith(1));
    // 1 s at 100 V / 60 Hz, then a 2 s ramp from 100 V to 200 V, then END; run once
    run(source, {"SEQ:TIME,00.00.01.000", "SEQ:VAL3,60", "SEQ:VAL1,100", "SEQ:VAL2,0", "SEQ:NEW,4",
                 "SEQ:TIME,00.00.02.000", "SEQ:VAL3,60", "SEQ:VAL1,100", "SEQ:VAL2,200",
                 "SEQ:SET,5", "SEQ:TIME,00.00.00.000", "SEQ:SET,255", "SEQ:CNT,1"});
    // Three steps: the hold, the ramp and the END step with code 255.
    QCOMPARE(source.sequence().working().steps.size(), size_t(3));
    // GO at 1000 ms starts the run, and step times count from there.
    QCOMPARE(run(source, {"SEQ:GO,1", "seq:stat?"}, 1000), QByteArray("1\r\n"));
    QCOMPARE(run(source, {"Sour:voltac?"}, 1500), QByteArray("100.0000\r\n"));
    QCOMPARE(run(source, {"Sour:freq?"}, 1500), QByteArray("60.0000\r\n"));
    // 3000 ms is 1000 ms into the 2 s ramp that starts at 2000 ms: 100 + 100 × 1000/2000 = 150 V.
    QCOMPARE(run(source, {"Sour:voltac?"}, 3000), QByteArray("150.0000\r\n"));
    // The ramp ended at 4000 ms and the single pass is done, so 200 V stays and the status reads
    // 0.
    QCOMPARE(run(source, {"Sour:voltac?"}, 4500), QByteArray("200.0000\r\n"));
    QCOMPARE(run(source, {"seq:stat?"}, 4500), QByteArray("0\r\n"));
    // stopped halfway through a second run: the setpoint stays where the sequence left it
    run(source, {"SEQ:GO,0"}, 10000);
    // Started at 10000 ms, the ramp begins at 11000; stopped at 12500 it is 1500 ms in: 100 + 100
    // × 1500/2000 = 175 V, which then stays.
    QCOMPARE(run(source, {"SEQ:STOP,", "Sour:voltac?"}, 12500), QByteArray("175.0000\r\n"));
    QCOMPARE(run(source, {"Sour:voltac?"}, 20000), QByteArray("175.0000\r\n"));
    QCOMPARE(source.errorCount(), 0);
}

void TestSourceModel::sequenceStoreAndLoad() {
    SourceModel source(configWith(3));
    run(source, {"SEQ:TIME,00.00.00.500", "SEQ:VAL1,20", "SEQ:NEW,11", "SEQ:CNT,3", "SEQ:STORE,2",
                 "SEQ:VAL1,99", "SEQ:NEW,255"});
    // NEW starts a fresh working sequence with one step, so the stored 0.5 s step is gone until
    // LOAD brings it back with count 3.
    QCOMPARE(source.sequence().working().steps.size(), size_t(1));
    run(source, {"SEQ:LOAD,2"});
    QCOMPARE(source.sequence().working().count, 3);
    QCOMPARE(source.sequence().working().steps.at(0).code, 11);
    // without a count "SEQ:GO" runs the stored count: 3 passes of 0.5 s, UAC2 drives phase 2
    run(source, {"SEQ:GO,"}, 0);
    QCOMPARE(run(source, {"Sour2:voltac?"}, 100), QByteArray("20.0000\r\n"));
    // Phase 1 is untouched and keeps its power-on 230 V.
    QCOMPARE(run(source, {"Sour1:voltac?"}, 100), QByteArray("230.0000\r\n"));
    // Three passes of 500 ms end at 1500 ms: still running at 1400, stopped at 1500.
    QCOMPARE(run(source, {"seq:stat?"}, 1400), QByteArray("1\r\n"));
    QCOMPARE(run(source, {"seq:stat?"}, 1500), QByteArray("0\r\n"));
    // memory for 50 steps
    for (int i = 0; i < 49; ++i)
        run(source, {"SEQ:SET,4"});
    // The working sequence already has one step, so 49 more fill the 50; the next SET overflows
    // and counts one error.
    QCOMPARE(source.errorCount(), 0);
    run(source, {"SEQ:SET,4"});
    QCOMPARE(source.errorCount(), 1);
}

void TestSourceModel::loadChangesReadings() {
    SourceModel source(configWith(1));
    source.setLoadOhms(10.0);
    // 23 A wanted, the current limit is 12 A: constant current at 120 V
    QCOMPARE(run(source, {"OUTP,1", "meas:curr?"}), QByteArray("12.0000\r\n"));
    QCOMPARE(run(source, {"meas:volt?"}), QByteArray("120.0000\r\n"));
    QCOMPARE(run(source, {"*ktr?"}), QByteArray("8\r\n"));
    source.setLoadOhms(100.0);
    // At 100 ohms, 230/100 = 2.3 A stays below the limit, so constant current and its status bit
    // are cleared.
    QCOMPARE(run(source, {"meas:curr?"}), QByteArray("2.3000\r\n"));
    QCOMPARE(run(source, {"*ktr?"}), QByteArray("0\r\n"));
}

void TestSourceModel::recordsEveryCommand() {
    SourceModel source(configWith(1));
    // Every line is logged with the time passed to handle, unknown and empty ones too.
    source.handle("*idn?", 100);
    source.handle("nonsense", 160);
    source.handle("", 220);
    QCOMPARE(source.received().size(), size_t(3));
    QCOMPARE(source.received()[1].atMs, qint64(160));
    QCOMPARE(source.received()[1].text, QByteArray("nonsense"));
    QCOMPARE(source.received()[2].text, QByteArray());
    source.clearReceived();
    QVERIFY(source.received().empty());
}

void TestSourceModel::silentAndNoise() {
    SourceModel source(configWith(1));
    source.setSilent(true);
    // Silent mode suppresses replies but still carries out commands.
    QVERIFY(source.handle("*idn?", 0).isEmpty());
    source.handle("OUTP,1", 0); // still applied
    source.setSilent(false);
    QCOMPARE(run(source, {"outp:stat?"}), QByteArray("1\r\n"));

    source.setNoise(true);
    // With noise on, the reply is padded with bytes that text::trimmed removes, leaving the plain
    // value.
    const QList<QByteArray> first = source.handle("outp:stat?", 0);
    QCOMPARE(first.size(), 1);
    QVERIFY(first[0].size() > 3 && first[0].endsWith("1\r\n"));
    QCOMPARE(ktr::sim::text::trimmed(first[0]), QByteArray("1")); // noise a receiver trims away
    // The second reply is discarded; the third must carry an extra garbage line with no 1 in it,
    // so it cannot be mistaken for the value.
    source.handle("outp:stat?", 0);
    const QList<QByteArray> third = source.handle("outp:stat?", 0);
    QCOMPARE(third.size(), 2); // every third reply brings a line of garbage
    QVERIFY(third[1].endsWith("\r\n"));
    QVERIFY(!third[1].contains('1'));
}

QTEST_GUILESS_MAIN(TestSourceModel)
#include "tst_sourcemodel.moc"
