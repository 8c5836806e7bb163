#include "PollBench.h"
#include "support/LogLines.h"

#include "panel/TickSchedule.h"

#include "tool/CommandConsole.h"

#include <QElapsedTimer>
#include <QTest>
#include <thread>

using namespace ktr;
using C = Control;

namespace {

// Runs the poll in real time for `ms`, a tick every period, as the window's timer does: the clock
// is the steady clock, so replies come as late as the source sends them. `afterTick` runs after
// each tick; with `stallMs` the thread is held that long after each tick without handling
// events, as a busy machine holds it.
void runRealTime(PollBench& bench, int ms, const std::function<void()>& afterTick = {},
                 int stallMs = 0) {
    bench.poll.setClock([] { return std::chrono::steady_clock::now(); });
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < ms) {
        if (bench.connected)
            bench.poll.tick();
        if (afterTick)
            afterTick();
        if (stallMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
            QCoreApplication::processEvents();
        } else {
            QTest::qWait(int(PollCycle::kTickInterval.count()));
        }
    }
}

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
    void watchdogKeepsALiveSource_data();
    void watchdogKeepsALiveSource();
    void silentSourceIsLetGo_data();
    void silentSourceIsLetGo();
    void watchdogRule_data();
    void watchdogRule();
    void replyMatching_data();
    void replyMatching();
    void consoleQueryMidPoll();
    void missingReply();
    void lineLeftInThePortBeforeAQuery();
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
    // Time stands still: the watchdog, which would judge the source behind the closed port
    // silent, stays out of it.
    bench.poll.setClock([] { return std::chrono::steady_clock::time_point{}; });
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

void TestPollCycle::watchdogKeepsALiveSource_data() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<bool>("consoleBursts");

    QTest::newRow("replies after 5 ms") << 5 << 2 << false;
    QTest::newRow("replies after 30 ms") << 30 << 10 << false;
    QTest::newRow("replies after 55 ms, around the tick") << 55 << 10 << false;
    QTest::newRow("replies after 200 ms") << 200 << 20 << false;
    QTest::newRow("replies after 700 ms") << 700 << 50 << false;
    // A console query beside each status query: its reply and the poll's come in one write.
    QTest::newRow("bursts") << 30 << 0 << true;
}

// A source that answers, however late within the silence limit, is never let go, and every
// reply lands in the field of its own query.
void TestPollCycle::watchdogKeepsALiveSource() {
    QFETCH(int, delayMs);
    QFETCH(int, jitterMs);
    QFETCH(bool, consoleBursts);

    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.source.setReplyDelayMs(delayMs);
    bench.source.setJitterMs(jitterMs);
    CommandConsole console(bench.log, bench.link.sourcePort(), &bench.link.queries());
    bench.connectPoll();
    const int runMs = delayMs >= 200 ? 5000 : 2500;
    bool bursting = false;
    runRealTime(bench, runMs, [&] {
        if (bursting) {
            // Both queries have reached the source: their replies went out as one write.
            bench.source.setBurst(false);
            bursting = false;
            return;
        }
        if (!consoleBursts || bench.state.poll.queryMarker != 1 ||
            bench.link.queries().waiting().size() != 1)
            return;
        // The source holds the status reply back and sends it with the console's reply.
        bench.source.setBurst(true);
        console.send(QStringLiteral("*idn?"));
        bursting = true;
    });
    QCOMPARE(bench.disconnects, 0);
    QCOMPARE(bench.wrongFields(), 0);
    QVERIFY(bench.matched.size() > 5);
    QCOMPARE(bench.model.text(Control::Label15), QString::fromLatin1(bench.source.config().model));
}

void TestPollCycle::silentSourceIsLetGo_data() {
    QTest::addColumn<int>("answerMs"); // how long the source answers before it goes silent
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("letGo");

    QTest::newRow("silent from Connect") << 0 << false << true;
    QTest::newRow("silent in the read-back") << 300 << false << true;
    QTest::newRow("silent in the measurement cycle") << 1500 << false << true;
    QTest::newRow("legacy firmware: no status query, no watchdog") << 1500 << true << false;
}

// Silent for the silence limit and the status reply missing at several checks: let go, within
// 2 s of the last line, never sooner than the silence limit.
void TestPollCycle::silentSourceIsLetGo() {
    QFETCH(int, answerMs);
    QFETCH(bool, legacy);
    QFETCH(bool, letGo);

    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.source.setReplyDelayMs(30);
    if (legacy)
        bench.source.setConfig([&] {
            sim::SourceConfig c = bench.source.config();
            c.revision = "V1.22";
            return c;
        }());
    bench.connectPoll();
    std::chrono::steady_clock::time_point lastLine = std::chrono::steady_clock::now();
    QObject::connect(&bench.link, &InstrumentLink::lineReceived,
                     [&] { lastLine = std::chrono::steady_clock::now(); });
    if (answerMs > 0)
        runRealTime(bench, answerMs);
    QCOMPARE(bench.disconnects, 0);
    bench.source.setSilent(true);
    const auto silentFrom = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point letGoAt{};
    runRealTime(bench, 3000, [&] {
        if (!bench.connected && letGoAt == std::chrono::steady_clock::time_point{})
            letGoAt = std::chrono::steady_clock::now();
    });
    QCOMPARE(bench.disconnects, letGo ? 1 : 0);
    if (!letGo) {
        QCOMPARE(bench.serialReceived().count("*ktr?"), 0);
        return;
    }
    using std::chrono::milliseconds;
    // Never sooner than the silence limit after the last line the window took: on a busy
    // machine that line may have come well before the source was told to fall silent.
    const auto sinceLastLine = std::chrono::duration_cast<milliseconds>(letGoAt - lastLine);
    QVERIFY2(sinceLastLine >= PollCycle::kSilenceLimit - PollCycle::kTickInterval,
             qPrintable(QString::number(sinceLastLine.count())));
    // And within 2 s of the silence.
    const auto sinceSilent =
        std::chrono::duration_cast<milliseconds>(letGoAt - std::max(lastLine, silentFrom));
    QVERIFY2(sinceSilent <= milliseconds(2000), qPrintable(QString::number(sinceSilent.count())));
    QCOMPARE(bench.wrongFields(), 0);
}

// The watchdog's judgement tick by tick, on the poll's own clock: a status reply missing at fewer
// than the checks needed, or while lines still come, is no lost source; a tick that comes early
// after a stall is no check.
void TestPollCycle::watchdogRule_data() {
    QTest::addColumn<QList<int>>("gapsMs");  // from the status tick to each tick after it
    QTest::addColumn<int>("lineAtMs");       // a line (a console reply) this long after it; -1 none
    QTest::addColumn<int>("disconnectAfter"); // ticks after the status tick; 0: not within them

    // The last reply came three ticks before the status query (9, then 28 and 29 send nothing).
    const QList<int> second = QList<int>(20, 60);
    QTest::newRow("on time: silent for the limit") << second << -1 << 14;
    QTest::newRow("a line within the limit keeps it") << second << 500 << 0;
    QTest::newRow("ticks sooner than a period after the query do not count")
        << (QList<int>{10, 10, 10, 1000, 60, 60, 60}) << -1 << 6;
    QTest::newRow("one long stall is not enough") << (QList<int>{1500, 60, 60, 60}) << -1 << 3;
}

void TestPollCycle::watchdogRule() {
    QFETCH(QList<int>, gapsMs);
    QFETCH(int, lineAtMs);
    QFETCH(int, disconnectAfter);
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.connectPoll();
    QVERIFY(bench.stepUntil(29));
    bench.source.setSilent(true);
    QVERIFY(bench.step());
    QCOMPARE(bench.state.poll.queryMarker, 1);

    using std::chrono::milliseconds;
    const auto statusAt = bench.now;
    int ticks = 0;
    for (int gap : gapsMs) {
        bench.now += milliseconds(gap);
        if (lineAtMs >= 0 && bench.now - statusAt >= milliseconds(lineAtMs)) {
            bench.poll.handleLine("unasked\r\n");
            lineAtMs = -1;
        }
        bench.poll.tick();
        ++ticks;
        if (!bench.connected)
            break;
    }
    QCOMPARE(bench.connected ? 0 : ticks, disconnectAfter);
}

void TestPollCycle::replyMatching_data() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<int>("stallMs"); // the thread held after each tick

    QTest::newRow("5 ms replies, thread held after each tick") << 5 << 0 << 80;
    QTest::newRow("replies around the tick") << 55 << 10 << 0;
    QTest::newRow("late replies") << 150 << 10 << 0;
}

// A three-phase source: every setting lands in its own field ("F 2" shows the answer of
// "Sour2:freq?"), and no query goes out while the poll's previous one waits.
void TestPollCycle::replyMatching() {
    QFETCH(int, delayMs);
    QFETCH(int, jitterMs);
    QFETCH(int, stallMs);

    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.source.setPhases(3);
    bench.source.setOptions("3P");
    // A frequency of its own on phase 2, so that a neighbour's reply cannot pass for it.
    bench.source.handle("SOUR2:FREQ,60", 0);
    bench.source.setReplyDelayMs(delayMs);
    bench.source.setJitterMs(jitterMs);
    bench.connectPoll();
    int mostWaiting = 0;
    runRealTime(
        bench, 3000 + 30 * delayMs + 40 * stallMs,
        [&] {
            mostWaiting = std::max(mostWaiting, int(bench.link.queries().waiting().size()));
        },
        stallMs);

    QCOMPARE(bench.disconnects, 0);
    QCOMPARE(bench.wrongFields(), 0);
    QCOMPARE(bench.model.text(Control::Edit48), QStringLiteral("60.0000"));
    QCOMPARE(bench.model.text(Control::Edit47), QStringLiteral("50.0000"));
    QCOMPARE(bench.model.text(Control::Edit49), QStringLiteral("50.0000"));
    QCOMPARE(bench.model.text(Control::Edit17), QStringLiteral("50.0000"));
    QCOMPARE(mostWaiting, 1);
}

// A query typed in the console while a poll query waits: both replies come in order, the
// console's goes to the log only and no field shows it.
void TestPollCycle::consoleQueryMidPoll() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.source.setReplyDelayMs(30);
    CommandConsole console(bench.log, bench.link.sourcePort(), &bench.link.queries());
    bench.connectPoll();
    QVERIFY(bench.stepUntil(5));
    bench.now += PollCycle::kTickInterval;
    bench.poll.tick(); // 6: the peak current, waiting for its reply
    QCOMPARE(bench.state.poll.queryMarker, 6);
    console.send(QStringLiteral("*idn?"));
    QCOMPARE(int(bench.link.queries().waiting().size()), 2);
    QTRY_VERIFY_WITH_TIMEOUT(bench.link.queries().waiting().empty(), 3000);

    const sim::SourceConfig& config = bench.source.config();
    const QString identity = QString::fromLatin1(config.manufacturer + ',' + config.model);
    QVERIFY(logLines(bench.log).contains(QStringLiteral("*idn?")));
    QVERIFY(std::any_of(bench.log.lines().begin(), bench.log.lines().end(),
                        [&](const QString& l) { return l.startsWith("> " + identity); }));
    for (int i = 0; i < kControlCount; ++i)
        QVERIFY2(!bench.model.text(Control(i)).startsWith(identity.left(8)),
                 controlName(Control(i)));
    QCOMPARE(bench.model.text(Control::Edit7), ReplyHandler::fieldText("0.0000"));
    QCOMPARE(bench.wrongFields(), 0);
    QCOMPARE(bench.matched.last().second, QueryQueue::kLogOnly);
}

// A reply that never comes: the poll waits the reply time, drops the query, asks for the status
// word and goes on; the query after it gets its own reply, and the source is kept.
void TestPollCycle::missingReply() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.connectPoll();
    QVERIFY(bench.stepUntil(36)); // "Sour:freq?" answered
    bench.model.setText(Control::Edit22, QStringLiteral("old"));
    bench.source.setSilent(true);
    bench.now += PollCycle::kTickInterval;
    bench.poll.tick(); // 37 "Sour:phas?": the source takes it and says nothing
    QTRY_COMPARE_WITH_TIMEOUT(bench.serialReceived().size() > 0 &&
                                  bench.serialReceived().last() == "Sour:phas?",
                              true, 3000);
    bench.source.setSilent(false);

    // Nothing more goes out until the query's time has run out.
    const auto askedAt = bench.now;
    const qsizetype before = bench.serialReceived().size();
    while (bench.serialReceived().size() == before && bench.now - askedAt < std::chrono::seconds(2)) {
        bench.now += PollCycle::kTickInterval;
        bench.poll.tick();
        QTest::qWait(5);
    }
    QVERIFY(bench.now - askedAt >= QueryQueue::kReplyTimeout);
    for (int i = 0; i < 6; ++i)
        QVERIFY(bench.step());
    const QByteArrayList wire = bench.serialReceived().mid(before);
    QCOMPARE(wire.value(0), QByteArray("*ktr?")); // the status query first
    QCOMPARE(wire.value(1), QByteArray("Sour:powmax?"));
    QCOMPARE(bench.disconnects, 0);
    QCOMPARE(bench.wrongFields(), 0);
    QCOMPARE(bench.model.text(Control::Edit22), QStringLiteral("old"));
    const double powMax = bench.source.settings().phases[0].powMax;
    QCOMPARE(bench.model.text(Control::Edit16),
             ReplyHandler::fieldText(QString::number(powMax, 'f', 4)));
}

// A late reply of the connection before (the watchdog let the source go while it was on its
// way) lies in the port, unread, when Connect sends its first query: it goes to the log, and the
// identity query gets its own reply.
void TestPollCycle::lineLeftInThePortBeforeAQuery() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.server.writeRaw("0\r\n"); // no event is handled before the first tick
    bench.connectPoll();
    QVERIFY(bench.stepUntil(31));
    QVERIFY(bench.waitForLine(0));
    QTRY_VERIFY_WITH_TIMEOUT(bench.matched.size() >= 2, 3000);
    QCOMPARE(bench.matched.first(), (QPair<QByteArray, int>{"0\r\n", QueryQueue::kLogOnly}));
    QCOMPARE(bench.matched.at(1).second, 31);
    QVERIFY(bench.matched.at(1).first.contains(bench.source.config().model));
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
// dropped (the read-back follows all the same), and a status query skipped so is no sign of a
// silent source.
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
    // A skipped exchange is no silent source: the device answered a tick ago.
    QVERIFY(bench.step()); // 2
    QCOMPARE(bench.disconnects, 0);

    const QByteArrayList received = PollBench::gpibReceived();
    QVERIFY(!received.contains("OUTP,1"));
    QCOMPARE(received.count("*ktr?"), 1); // the one after the read-back, not the skipped one
    QCOMPARE(received.first(), QByteArray("Sour:voltac?"));
    QCOMPARE(received.last(), QByteArray("meas:volt?"));
    QVERIFY(bench.log.errors().isEmpty());
}

QTEST_GUILESS_MAIN(TestPollCycle)
#include "tst_pollcycle.moc"
