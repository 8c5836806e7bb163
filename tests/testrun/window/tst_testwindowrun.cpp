// Whole test tables run through the real test window against the simulated bench: the source
// and a meter over pseudo-terminals, a meter on the simulated GPIB bus.

#include "WindowBench.h"

#include "testrun/ScriptLanguage.h"

#include <QLineEdit>
#include <QTableView>

using namespace ktr;

namespace {

constexpr int kRunDeadlineMs = 60000;

// The commands an instrument received, with their times (ms of the monotonic clock).
struct Stamped {
    qint64 atMs;
    QByteArray text;
};

QList<Stamped> received(const sim::Instrument& instrument) {
    QList<Stamped> out;
    for (const auto& c : instrument.received())
        out.append({c.atMs, c.text});
    return out;
}

QList<Stamped> gpibReceived(int address) {
    QList<Stamped> out;
    const QByteArray all = WindowBench::gpibControl("stamps " + QByteArray::number(address));
    for (const QByteArray& line : all.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        if (blank > 0)
            out.append({line.left(blank).toLongLong(), line.mid(blank + 1)});
    }
    return out;
}

QByteArrayList texts(const QList<Stamped>& commands) {
    QByteArrayList t;
    for (const Stamped& c : commands)
        t.append(c.text);
    return t;
}

QList<QStringList> reportRows(const TestRunner& runner) {
    QList<QStringList> rows;
    for (int r = 1; r < runner.reportTable().rowCount(); ++r)
        rows.append(runner.reportTable().row(r));
    return rows;
}

void startAndWaitForEnd(TestWindow& w) {
    QTest::mouseClick(windowButton(w, "Button3"), Qt::LeftButton);
    QVERIFY(w.runner().timerOn());
    QTRY_VERIFY_WITH_TIMEOUT(!w.runner().timerOn(), kRunDeadlineMs);
}

} // namespace

class TestWindowRun : public QObject {
    Q_OBJECT
private slots:
    void multiInstrumentTableRunsToTheEnd();
    void meterPortThatCannotBeOpened();
    void megabyteWithoutLineEndDuringARun();
    void startOpensTheLostSourcePortAgain();
    void startWithTheSourceGoneSaysWhatToDo();
};

void TestWindowRun::multiInstrumentTableRunsToTheEnd() {
    WindowBench bench;
    WindowBench::gpibControl("set 12 value 7.5");
    const qsizetype logStart = qsizetype(bench.log.lines().size());
    bench.inTestWindow([&](TestWindow& w) {
        // Serial queries get a second, so the reply is judged within its own step.
        fillTable(w, {
            {"00.00.00.000", "@SETVAR01", "115"},
            {"00.00.00.200", "SOUR:VOLTAC,@VAR01", "0", "0", "", "", "set"},
            {"00.00.00.200", "OUTP,1", "0", "0", "", "", "on"},
            {"00.00.01.000", "meas:volt?", "0", "0", "110", "120", "U out"},
            {"00.00.01.000", "@COM05 READ?", "0", "0", "1", "2", "DMM COM"},
            {"00.00.00.100", "@GPIB12 MEAS:VOLT:DC?", "0", "NEXT", "0", "5", "DMM GPIB"},
            {"00.00.01.000", "GOTO", "5", "1"},
            {"00.00.00.000", "END"},
        });
        startAndWaitForEnd(w);
        QCOMPARE(w.runner().state().currentStep, 8);
        QVERIFY(!w.runner().state().running);

        const QString dmm = Script::reportNumber(1.2345);
        const QList<QStringList> expected{
            {" 2", "set", "", "", "", ""},
            {" 3", "on", "", "", "", ""},
            {" 4", "U out", "110.000", "115.000", "120.000", ""},
            {" 5", "DMM COM", "1.000", dmm, "2.000", ""},
            {" 6", "DMM GPIB", "0.000", "7.500", "5.000", "Error!"},
            {" 5", "DMM COM", "1.000", dmm, "2.000", ""},
            {" 6", "DMM GPIB", "0.000", "7.500", "5.000", "Error!"},
        };
        QCOMPARE(reportRows(w.runner()), expected);
        QCOMPARE(bench.state.testVariables.values[0], 115.0);
        QCOMPARE(bench.errors.messages, QStringList());

        // The grid follows the report and selects its last row.
        auto* grid = w.findChild<QTableView*>(QStringLiteral("StringGrid2"));
        QTRY_COMPARE(grid->model()->rowCount(), expected.size());
        QCOMPARE(grid->currentIndex().row(), expected.size() - 1);
        QCOMPARE(grid->model()->index(2, 3).data().toString(), QStringLiteral("115.000"));
        QCOMPARE(w.runner().textReport().lineCount(), 6 + expected.size());
    });

    // Every instrument got its commands in the order of the table, GOTO loop included.
    const QList<Stamped> source = received(bench.source);
    const QList<Stamped> meter = received(bench.meter);
    const QList<Stamped> gpib = gpibReceived(WindowBench::kGpibMeter);
    QCOMPARE(texts(source), (QByteArrayList{"SOUR:VOLTAC,115.0", "OUTP,1", "meas:volt?"}));
    QCOMPARE(texts(meter), (QByteArrayList{"READ?", "READ?"}));
    QCOMPARE(texts(gpib), (QByteArrayList{"MEAS:VOLT:DC?", "MEAS:VOLT:DC?"}));
    const QList<qint64> order{source[2].atMs, meter[0].atMs, gpib[0].atMs, meter[1].atMs,
                              gpib[1].atMs};
    QVERIFY2(std::is_sorted(order.begin(), order.end()), "instruments addressed out of order");

    // The meter port was the auxiliary port of slot 1 (the source sits on the first found port)
    // and was closed again with the window.
    const QStringList log = WindowBench::logTail(bench.log, logStart);
    QVERIFY(log.contains(QStringLiteral("> CIACOM3 5 open5")));
    QVERIFY(log.contains(QStringLiteral("> CIACOM3 5 close")));
    QVERIFY(!log.join('\n').contains(QStringLiteral("CIACOM2")));
    QVERIFY(!bench.link.port(3).isOpen());
}

void TestWindowRun::meterPortThatCannotBeOpened() {
    WindowBench bench;
    bench.meterServer.unplug(); // found at start, gone when the window opens
    bench.inTestWindow([&](TestWindow& w) {
        // The window opens no port by itself: the failure shows when the run needs the meter.
        QCOMPARE(bench.errors.messages, QStringList());
        fillTable(w, {
            {"00.00.00.300", "@COM05 READ?", "0", "0", "0", "10", "DMM"},
            {"00.00.01.000", "sour:freq?", "0", "0", "49", "51", "F"},
            {"00.00.00.000", "END"},
        });
        startAndWaitForEnd(w);
        QVERIFY2(bench.errors.messages.value(0).startsWith(QStringLiteral("Cannot open port '")),
                 qPrintable(bench.errors.messages.value(0)));
        // Nothing went to the missing meter and no reply came: only the source's row.
        const QList<QStringList> rows = reportRows(w.runner());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(0), QStringLiteral(" 2"));
        QCOMPARE(rows[0].value(3), QStringLiteral("50.000"));
        QCOMPARE(bench.errors.messages.size(), 1);
    });
}

void TestWindowRun::megabyteWithoutLineEndDuringARun() {
    WindowBench bench;
    bench.inTestWindow([&](TestWindow& w) {
        fillTable(w, {
            {"00.00.03.000", "@COM05 READ?", "0", "0", "0", "10", "DMM"},
            {"00.00.00.000", "END"},
        });
        QTest::mouseClick(windowButton(w, "Button3"), Qt::LeftButton);
        bench.meterServer.writeRaw(QByteArray(1 << 20, '7'));
        // The program stays responsive: the step timer goes on and the run ends on time.
        int ticks = 0;
        QObject::connect(&w.stepTimer(), &StepTicker::ticked, &w, [&] { ++ticks; });
        QTRY_VERIFY_WITH_TIMEOUT(!w.runner().timerOn(), kRunDeadlineMs);
        QCOMPARE(w.runner().state().currentStep, 2);
        QVERIFY(ticks >= 20);
        // The flood arrived as lines of at most the receive buffer's size, each judged.
        QTRY_VERIFY_WITH_TIMEOUT(bench.link.port(3).bytesWaiting() == 0, kRunDeadlineMs);
        const int rows = w.runner().reportTable().rowCount() - 1;
        QVERIFY2(rows >= (1 << 20) / SerialPort::kReceiveBufferSize, qPrintable(QString::number(rows)));
        QCOMPARE(bench.errors.messages, QStringList());
    });
}

// After the source's port was lost (closed after a line error) and the device is there again,
// Start opens it as Connect does: the operator need not leave the window.
void TestWindowRun::startOpensTheLostSourcePortAgain() {
    WindowBench bench;
    const qsizetype logStart = qsizetype(bench.log.lines().size());
    bench.inTestWindow([&](TestWindow& w) {
        fillTable(w, {{"00.00.00.000", "OUTP,1"},
                      {"00.00.00.000", "OUTP,0"},
                      {"00.00.00.000", "END"}});
        bench.link.sourcePort().close();
        startAndWaitForEnd(w);
        QCOMPARE(bench.errors.messages, QStringList());
        QCOMPARE(w.runner().state().currentStep, 3);
        QVERIFY(bench.link.sourcePort().isOpen());
    });
    QTRY_COMPARE(texts(received(bench.source)), (QByteArrayList{"OUTP,1", "OUTP,0"}));
    QVERIFY(WindowBench::logTail(bench.log, logStart).contains(QStringLiteral("> COM2: port opened")));
}

// A source port that cannot be opened: one message that says what to do, and no run.
void TestWindowRun::startWithTheSourceGoneSaysWhatToDo() {
    WindowBench bench;
    bench.inTestWindow([&](TestWindow& w) {
        fillTable(w, {{"00.00.00.000", "OUTP,1"},
                      {"00.00.00.000", "OUTP,0"},
                      {"00.00.00.000", "END"}});
        bench.sourceServer.unplug();
        QTRY_VERIFY(!bench.link.sourcePort().isOpen());
        QTest::mouseClick(windowButton(w, "Button3"), Qt::LeftButton);
        QCOMPARE(bench.errors.messages.size(), 1);
        QVERIFY2(bench.errors.messages[0].startsWith(QStringLiteral("Cannot open port '")),
                 qPrintable(bench.errors.messages[0]));
        QVERIFY2(bench.errors.messages[0].contains(QStringLiteral("then try again")),
                 qPrintable(bench.errors.messages[0]));
        QVERIFY(!w.runner().timerOn());
        QCOMPARE(w.runner().state().currentStep, 0);
    });
}

QTEST_MAIN(TestWindowRun)
#include "tst_testwindowrun.moc"
