#include "PollBench.h"

#include "panel/TickSchedule.h"

#include <QTest>

using namespace ktr;
using C = Control;

namespace {

QList<int> repeat(const QList<int>& part, int times) {
    QList<int> all;
    for (int i = 0; i < times; ++i)
        all += part;
    return all;
}

void setLayout(PollBench& bench, bool threePhase) {
    if (threePhase)
        PanelLayout::showThreePhaseLayout(bench.model, bench.state.poll);
    else
        PanelLayout::showSinglePhaseLayout(bench.model, bench.state.poll);
}

} // namespace

class TestPollCycle : public QObject {
    Q_OBJECT
private slots:
    void pollTable_data();
    void pollTable();
    void sequenceFromConnect_data();
    void sequenceFromConnect();
    void commandTickReadsBackSettings_data();
    void commandTickReadsBackSettings();
    void closedPortKeepsCommandQueued();
    void onlyTheLastCommandOfACycleIsSent();
    void queuedCommandSurvivesDisconnect();
    void autoCommandOncePerCycle();
    void watchdog_data();
    void watchdog();
    void watchdogWaitsAWholePeriod_data();
    void watchdogWaitsAWholePeriod();
    void tickSchedule_data();
    void tickSchedule();
    void gpibBusyLinkSkipsExchanges();
};

void TestPollCycle::pollTable_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("query");

    QTest::newRow("0") << 0 << QByteArray("\n");
    QTest::newRow("status") << 1 << QByteArray("*ktr?\n");
    QTest::newRow("first reading") << 2 << QByteArray("meas:volt?\n");
    QTest::newRow("peak current") << 6 << QByteArray("meas:currp?\n");
    QTest::newRow("output state") << 9 << QByteArray("outp:stat?\n");
    QTest::newRow("phase 2 power") << 12 << QByteArray("meas2:pow?\n");
    QTest::newRow("last of phase 3") << 23 << QByteArray("meas3:cfact?\n");
    for (int i = 24; i <= 30; ++i)
        QTest::addRow("%d empty", i) << i << QByteArray();
    QTest::newRow("identity") << 31 << QByteArray("*idn?\n");
    QTest::newRow("options") << 32 << QByteArray("*opt?\n");
    QTest::newRow("AC setting") << 33 << QByteArray("Sour:voltac?\n");
    QTest::newRow("output read-back") << 39 << QByteArray("outp:stat?\n");
    QTest::newRow("current limit time") << 43 << QByteArray("sour:currtime?\n");
    QTest::newRow("first per-phase") << 44 << QByteArray("Sour1:voltac?\n");
    QTest::newRow("phase 3 frequency") << 55 << QByteArray("Sour3:freq?\n");
    QTest::newRow("last") << 58 << QByteArray("Sour3:phas?\n");
}

void TestPollCycle::pollTable() {
    QFETCH(int, index);
    QFETCH(QByteArray, query);
    PollState poll;
    poll.pollTable[10] = "stale";
    PollCycle::fillTable(poll);
    QCOMPARE(poll.pollTable[index], query);
    QCOMPARE(poll.pollTable.size(), size_t(59));
}

void TestPollCycle::sequenceFromConnect_data() {
    QTest::addColumn<bool>("threePhase");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QList<int>>("expected");

    const QList<int> start{31, 32};
    QTest::newRow("single phase")
        << false << false << start + range(33, 43) + repeat(range(1, 9) + QList<int>{28, 29}, 3);
    QTest::newRow("three phase")
        << true << false << start + range(33, 58) + repeat(range(1, 23) + QList<int>{28, 29}, 3);
    QTest::newRow("legacy firmware")
        << false << true << start + range(33, 43) + repeat(range(2, 9) + QList<int>{28, 29}, 3);
    QTest::newRow("legacy, three phase")
        << true << true << start + range(33, 58) + repeat(range(2, 23) + QList<int>{28, 29}, 3);
}

// The index sequence alone: the source's port is closed, so nothing is sent (and the watchdog
// is left out of it).
void TestPollCycle::sequenceFromConnect() {
    QFETCH(bool, threePhase);
    QFETCH(bool, legacy);
    QFETCH(QList<int>, expected);

    PollBench bench;
    bench.state.poll.pollIndex = 17; // wherever the last connection stopped
    setLayout(bench, threePhase);
    bench.state.poll.legacyFirmware = legacy;
    bench.connectPoll();
    QCOMPARE(bench.markers(expected.size()), expected);
}

void TestPollCycle::commandTickReadsBackSettings_data() {
    QTest::addColumn<bool>("threePhase");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("single phase") << false << false
                                  << QList<int>{29} + range(33, 43) + range(1, 9) + QList<int>{28};
    QTest::newRow("three phase") << true << false << QList<int>{29} + range(33, 58) + range(1, 3);
    QTest::newRow("legacy firmware") << false << true
                                     << QList<int>{29} + range(33, 43) + range(2, 4);
}

void TestPollCycle::commandTickReadsBackSettings() {
    QFETCH(bool, threePhase);
    QFETCH(bool, legacy);
    QFETCH(QList<int>, expected);

    PollBench bench;
    QVERIFY(bench.serveSerial());
    setLayout(bench, threePhase);
    bench.state.poll.legacyFirmware = legacy;
    bench.state.poll.pollIndex = 27;
    bench.state.poll.userCommand = "OUTP,1\n";
    bench.state.poll.userCommandPending = true;
    QVERIFY(bench.step()); // 28

    QCOMPARE(bench.markers(expected.size()), expected);
    QVERIFY(!bench.state.poll.userCommandPending);
    const QByteArrayList wire = bench.serialReceived();
    QVERIFY(wire.size() > 2);
    QCOMPARE(wire.at(0), QByteArray("OUTP,1"));
    QCOMPARE(wire.at(1), QByteArray("Sour:voltac?"));
    QCOMPARE(wire.count("OUTP,1"), 1);
}

// An unplugged adapter: the tick neither raises an error nor loses the operator's command; it
// goes out once the port is back and the poll reaches its command tick.
void TestPollCycle::closedPortKeepsCommandQueued() {
    PollBench bench;
    bench.state.poll.pollIndex = 27;
    bench.state.poll.userCommand = "OUTP,1\n";
    bench.state.poll.userCommandPending = true;
    bench.state.poll.autoCommand = "SOUR:CURRCLR\n";
    bench.state.poll.autoCommandPending = true;

    QCOMPARE(bench.markers(4), (QList<int>{28, 29, 1, 2}));
    QVERIFY(bench.state.poll.userCommandPending);
    QVERIFY(bench.state.poll.autoCommandPending);

    QVERIFY(bench.serveSerial());
    QVERIFY(bench.stepUntil(29));
    QVERIFY(!bench.state.poll.userCommandPending);
    QVERIFY(!bench.state.poll.autoCommandPending);
    QTRY_COMPARE_WITH_TIMEOUT(bench.serialReceived().count("OUTP,1"), 1, 3000);
    QCOMPARE(bench.serialReceived().count("SOUR:CURRCLR"), 1);
}

void TestPollCycle::onlyTheLastCommandOfACycleIsSent() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.state.poll.pollIndex = 0;
    QVERIFY(bench.step()); // 1

    bench.model.setText(C::Edit14, QStringLiteral("100"));
    bench.commands.fieldEntered(C::Edit14);
    QVERIFY(bench.step()); // 2
    bench.model.setText(C::Edit18, QStringLiteral("5"));
    bench.commands.fieldEntered(C::Edit18);
    QVERIFY(bench.stepUntil(29));

    QTRY_COMPARE_WITH_TIMEOUT(bench.serialReceived().count("SOUR:VOLTDC,5"), 1, 3000);
    const QByteArrayList wire = bench.serialReceived();
    QCOMPARE(wire.count("SOUR:VOLTAC,100"), 0);
    QCOMPARE(wire.count("SOUR:VOLTDC,5"), 1);
    QCOMPARE(wire.last(), QByteArray("SOUR:VOLTDC,5"));
}

void TestPollCycle::queuedCommandSurvivesDisconnect() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.connectPoll();
    QVERIFY(bench.stepUntil(35));
    bench.disconnect(); // the operator presses "Disconnect"; the poll stops

    bench.model.setText(C::Edit14, QStringLiteral("99"));
    bench.commands.fieldEntered(C::Edit14);
    QVERIFY(bench.state.poll.userCommandPending);

    bench.source.clearReceived();
    bench.connectPoll();
    QVERIFY(bench.stepUntil(29));
    QVERIFY(!bench.state.poll.userCommandPending);
    // Sent once the read-back and the first measurement cycle have run.
    QTRY_COMPARE_WITH_TIMEOUT(bench.serialReceived().count("SOUR:VOLTAC,99"), 1, 3000);
    const QByteArrayList wire = bench.serialReceived();
    QCOMPARE(wire.first(), QByteArray("*idn?"));
    QCOMPARE(wire.count("SOUR:VOLTAC,99"), 1);
    QCOMPARE(wire.at(wire.size() - 2), QByteArray("outp:stat?"));
    QCOMPARE(wire.last(), QByteArray("SOUR:VOLTAC,99"));
    QCOMPARE(bench.source.settings().phases[0].voltAc, 99.0);
}

// "IP-Auto" queues the reset more often than the cycle comes round: it goes out once per cycle,
// at index 28.
void TestPollCycle::autoCommandOncePerCycle() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    setLayout(bench, true);
    bench.state.poll.pollIndex = 0;
    for (int i = 0; i < 2 * 25; ++i) { // two three-phase cycles
        bench.commands.ipAutoTick();
        QVERIFY(bench.step());
    }
    QTRY_COMPARE_WITH_TIMEOUT(bench.serialReceived().count("SOUR:CURRCLR"), 2, 3000);
    const QByteArrayList wire = bench.serialReceived();
    for (qsizetype i = 0; i < wire.size(); ++i)
        if (wire[i] == "SOUR:CURRCLR")
            QCOMPARE(wire.value(i - 1), QByteArray("meas3:cfact?"));
    QVERIFY(bench.state.poll.autoCommandPending); // the last timer tick waits for its turn
}

void TestPollCycle::watchdog_data() {
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<int>("disconnectAfterTicks"); // 0: never

    // After Connect the first status query comes straight after the read-back and is not
    // watched: 2 + 11 read-back ticks + 11 ticks of the first cycle, then 1 and 2.
    QTest::newRow("silent source") << false << false << 2 + 11 + 11 + 2;
    QTest::newRow("answering source") << true << false << 0;
    QTest::newRow("legacy firmware: no status query") << false << true << 0;
}

void TestPollCycle::watchdog() {
    QFETCH(bool, answers);
    QFETCH(bool, legacy);
    QFETCH(int, disconnectAfterTicks);

    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.source.setSilent(!answers);
    bench.state.poll.legacyFirmware = legacy;
    bench.connectPoll();

    int ticks = 0;
    while (bench.connected && ticks < 100) {
        QVERIFY(bench.step());
        ++ticks;
    }
    QCOMPARE(bench.connected ? 0 : ticks, disconnectAfterTicks);
    QCOMPARE(bench.disconnects, disconnectAfterTicks ? 1 : 0);
    if (disconnectAfterTicks) {
        // The rest of the disconnecting tick still ran: it sent the first measurement query.
        QCOMPARE(bench.state.poll.queryMarker, 2);
        QTRY_VERIFY_WITH_TIMEOUT(bench.serialReceived().endsWith("meas:volt?"), 3000);
    }
    if (legacy)
        QCOMPARE(bench.serialReceived().count("*ktr?"), 0);
}

// A tick that comes early (the one after a stalled thread) does not judge the status reply: the
// watchdog waits until a whole period has passed since the status query went out.
void TestPollCycle::watchdogWaitsAWholePeriod_data() {
    QTest::addColumn<QList<int>>("gapsMs");   // from the status tick to each tick after it
    QTest::addColumn<int>("disconnectAt");     // the marker of the tick that disconnects
    QTest::newRow("on time") << QList<int>{60, 60} << 2;
    QTest::newRow("early tick, then on time") << QList<int>{15, 60} << 3;
    QTest::newRow("two early ticks") << QList<int>{15, 30, 20} << 4;
    QTest::newRow("late tick") << QList<int>{200, 60} << 2;
}

void TestPollCycle::watchdogWaitsAWholePeriod() {
    QFETCH(QList<int>, gapsMs);
    QFETCH(int, disconnectAt);
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.connectPoll();
    QVERIFY(bench.stepUntil(29));
    bench.source.setSilent(true);
    QVERIFY(bench.step());
    QCOMPARE(bench.state.poll.queryMarker, 1);

    using std::chrono::milliseconds;
    QList<int> gaps = gapsMs;
    bench.poll.setClock([&] {
        bench.now += milliseconds(gaps.isEmpty() ? 60 : gaps.takeFirst());
        return bench.now;
    });
    for (int i = 0; i < 10 && bench.connected; ++i)
        QVERIFY(bench.step());
    QCOMPARE(bench.disconnects, 1);
    QCOMPARE(bench.state.poll.queryMarker, disconnectAt);
}

void TestPollCycle::tickSchedule_data() {
    QTest::addColumn<int>("lateUs"); // how late the tick started
    QTest::addColumn<int>("runUs");  // how long it ran
    QTest::addColumn<int>("nextUs"); // when the next is due, from when this one was due
    QTest::newRow("on time") << 300 << 1000 << 60000;
    QTest::newRow("a little late: the grid holds") << 8000 << 1000 << 60000;
    QTest::newRow("after a 50 ms stall: a whole period after") << 50000 << 1000 << 111000;
    QTest::newRow("after a 70 ms stall") << 70000 << 500 << 130500;
    QTest::newRow("a GPIB read that timed out") << 0 << 3000000 << 3060000;
}

void TestPollCycle::tickSchedule() {
    QFETCH(int, lateUs);
    QFETCH(int, runUs);
    QFETCH(int, nextUs);
    using std::chrono::microseconds;
    TickSchedule schedule(PollCycle::kTickInterval);
    const TickSchedule::Clock::time_point start{};
    schedule.start(start);
    const auto due = schedule.due();
    QCOMPARE(due, start + PollCycle::kTickInterval);
    const auto next = schedule.next(due + microseconds(lateUs + runUs));
    QCOMPARE(std::chrono::duration_cast<microseconds>(next - due).count(), qint64(nextUs));
    // Never less than the period less the slack between the end of one tick and the next.
    QVERIFY(next - (due + microseconds(lateUs + runUs)) >=
            PollCycle::kTickInterval - TickSchedule::kSlack);
}

// Over GPIB a tick whose exchange finds the link busy sends nothing: a command due then is
// dropped (the read-back follows all the same), and an unanswered status query is caught by the
// watchdog.
void TestPollCycle::gpibBusyLinkSkipsExchanges() {
    PollBench bench;
    QVERIFY(bench.useGpib());
    bench.state.poll.pollIndex = 28;
    bench.state.poll.userCommand = "OUTP,1\n";
    bench.state.poll.userCommandPending = true;

    bench.link.setLinkBusy(true);
    QVERIFY(bench.step()); // 29
    bench.link.setLinkBusy(false);
    QVERIFY(!bench.state.poll.userCommandPending);
    QCOMPARE(PollBench::gpibReceived(), QByteArrayList{});
    QVERIFY(bench.step());
    QCOMPARE(bench.state.poll.queryMarker, 33);

    QVERIFY(bench.stepUntil(29));
    bench.link.setLinkBusy(true);
    QVERIFY(bench.step()); // 1: the status query skipped
    QCOMPARE(bench.state.poll.queryMarker, 1);
    QVERIFY(bench.state.poll.statusReplyPending);
    bench.link.setLinkBusy(false);
    QCOMPARE(bench.disconnects, 0);
    QVERIFY(bench.step()); // 2
    QCOMPARE(bench.disconnects, 1);

    const QByteArrayList received = PollBench::gpibReceived();
    QVERIFY(!received.contains("OUTP,1"));
    QCOMPARE(received.count("*ktr?"), 1); // the one after the read-back, not the skipped one
    QCOMPARE(received.first(), QByteArray("Sour:voltac?"));
    // The disconnecting tick sends nothing more to a device that was just let go.
    QCOMPARE(received.last(), QByteArray("outp:stat?"));
    QVERIFY(bench.log.errors().isEmpty());
}

QTEST_GUILESS_MAIN(TestPollCycle)
#include "tst_pollcycle.moc"
