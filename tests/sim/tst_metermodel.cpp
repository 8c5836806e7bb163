/*
 * Unit tests for the simulator's meter model, checked directly without a process. They cover the
 * number format of readings, how the different ways of selecting DC or AC change which function
 * the probe is asked for, a value set by hand taking precedence over the probe, and that an
 * unknown command gives no reply but is counted as an error and recorded. Each row runs its
 * commands on a fresh model and compares only the reply to the last command.
 */
#include "sim/MeterModel.h"

#include <QTest>

using ktr::sim::MeterModel;

class TestMeterModel : public QObject {
    Q_OBJECT
private slots:
    void format_data();
    void format();
    void functionsAndReadings_data();
    void functionsAndReadings();
    void unknownCommandIgnored();
};

// A reading has a sign, one digit before the point, six decimals and a signed two-digit exponent.
// For example, 230.0 gives +2.300000E+02, and 0.0 still gets a plus sign.
void TestMeterModel::format_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("positive") << 12.34567 << QByteArray("+1.234567E+01");
    QTest::newRow("negative") << -0.0012345 << QByteArray("-1.234500E-03");
    QTest::newRow("zero") << 0.0 << QByteArray("+0.000000E+00");
    QTest::newRow("large") << 230.0 << QByteArray("+2.300000E+02");
}

void TestMeterModel::format() {
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(MeterModel::format(value), text);
}

// The probe reads 1 for DC and 2 for AC, so every reply shows the function in use.
void TestMeterModel::functionsAndReadings_data() {
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("DC at start") << QByteArrayList{"READ?"} << QByteArray("+1.000000E+00\r\n");
    QTest::newRow("sense AC") << QByteArrayList{":SENS:FUNC 'VOLT:AC'", "READ?"}
                              << QByteArray("+2.000000E+00\r\n");
    QTest::newRow("sense DC again")
        << QByteArrayList{":SENS:FUNC 'VOLT:AC'", ":SENS:FUNC 'VOLT:DC'", "READ?"}
        << QByteArray("+1.000000E+00\r\n");
    QTest::newRow("configure AC, lower case")
        << QByteArrayList{"conf:volt:ac", "meas?"} << QByteArray("+2.000000E+00\r\n");
    QTest::newRow("measure AC") << QByteArrayList{"MEAS:VOLT:AC?"}
                                << QByteArray("+2.000000E+00\r\n");
    QTest::newRow("measure selects")
        << QByteArrayList{"MEAS:VOLT:AC?", "READ?"} << QByteArray("+2.000000E+00\r\n");
    QTest::newRow("measure DC") << QByteArrayList{"CONF:VOLT:AC", "MEAS:VOLT:DC?"}
                                << QByteArray("+1.000000E+00\r\n");
    QTest::newRow("reset to DC") << QByteArrayList{"CONF:VOLT:AC", "*RST", "READ?"}
                                 << QByteArray("+1.000000E+00\r\n");
    // FETC? returns the last reading, taken under DC as 1, instead of measuring again after the
    // switch to AC.
    QTest::newRow("fetch last") << QByteArrayList{"READ?", "CONF:VOLT:AC", "FETC?"}
                                << QByteArray("+1.000000E+00\r\n");
    // Selecting a function alone sends no reply, so the last reply is empty.
    QTest::newRow("select: no reply") << QByteArrayList{":SENS:FUNC 'VOLT:AC'"} << QByteArray();
}

void TestMeterModel::functionsAndReadings() {
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArray, reply);
    MeterModel meter;
    meter.setProbe(
        [](MeterModel::Function f) { return f == MeterModel::Function::VoltAc ? 2.0 : 1.0; });
    QByteArray last;
    for (const QByteArray& c : commands)
        last = meter.handle(c, 0).join();
    QCOMPARE(last, reply);
    QCOMPARE(meter.errorCount(), 0);

    meter.setValue(-3.5); // a value set by hand wins over the probe
    QCOMPARE(meter.handle("READ?", 0).join(), QByteArray("-3.500000E+00\r\n"));
    // After clearValue the probe answers again, so the reading is no longer −3.5.
    meter.clearValue();
    QVERIFY(meter.handle("READ?", 0).join() != QByteArray("-3.500000E+00\r\n"));
}

void TestMeterModel::unknownCommandIgnored() {
    MeterModel meter;
    // An unknown query gives no reply, yet it raises the error count and is still added to the
    // received record.
    QVERIFY(meter.handle("VOLT:RANGE?", 5).isEmpty());
    QCOMPARE(meter.errorCount(), 1);
    QCOMPARE(meter.received().size(), size_t(1));
    // With neither a probe nor a value set by hand, a reading is 0.
    QCOMPARE(meter.handle("READ?", 6).join(),
             QByteArray("+0.000000E+00\r\n")); // no probe, no value
}

QTEST_GUILESS_MAIN(TestMeterModel)
#include "tst_metermodel.moc"
