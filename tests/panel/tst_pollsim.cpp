// The poll, the reply handler and the setpoint commands against the simulated source: over a
// pseudo-terminal as the serial line, and over the simulated GPIB library.
#include "PollBench.h"

#include "link/KtrError.h"

#include <QSignalSpy>
#include <QTest>

using namespace ktr;
using C = Control;

namespace {

// A reading or setting as the source sends it and the field shows it.
QString shown(double value, int decimals = 4) {
    return ReplyHandler::fieldText(QString::number(value, 'f', decimals));
}

QList<int> cycle(int first, int measEnd) { return range(first, measEnd) + QList<int>{28, 29}; }

} // namespace

class TestPollSim : public QObject {
    Q_OBJECT
private slots:
    void serialWireSequenceAndFields();
    void readingsFollowTheSource();
    void switchRoundTrips_data();
    void switchRoundTrips();
    void setpointRoundTrip();
    void threePhaseSource();
    void legacySourceGetsNoStatusQuery();
    void silentSourceIsDisconnected();
    void unpluggedPortLeadsToDisconnect();
    void gpibWireSequenceAndFields();
    void gpibThreePhaseAndSetpoint();
    void gpibFailedReads();
    void gpibAddressWithoutDevice();
};

void TestPollSim::serialWireSequenceAndFields() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.connectPoll();

    const QList<int> expected = QList<int>{31, 32} + range(33, 43) + cycle(1, 9) + cycle(1, 9);
    QCOMPARE(bench.markers(expected.size()), expected);
    QCOMPARE(bench.serialReceived(), queriesAt(bench.state.poll, expected));
    QCOMPARE(bench.disconnects, 0);

    const sim::SourceConfig& config = bench.source.config();
    const QByteArray idn = config.manufacturer + ',' + config.model + ',' + config.serial + ',' +
                           config.revision;
    QCOMPARE(bench.state.connectionStatus, QString::fromLatin1(idn));
    QCOMPARE(bench.state.identity.model, QString::fromLatin1(config.model));
    QCOMPARE(bench.model.text(C::Label15), QString::fromLatin1(config.model));
    QCOMPARE(bench.state.identity.revision, QString::fromLatin1(config.revision));
    QVERIFY(!bench.state.poll.legacyFirmware);
    QCOMPARE(bench.state.poll.measEnd, 9);

    const sim::SourceSettings& set = bench.source.settings();
    QCOMPARE(bench.model.text(C::Edit14), QStringLiteral("230.0000"));
    QCOMPARE(bench.model.text(C::Edit17), QStringLiteral("50.0000"));
    QCOMPARE(bench.model.text(C::Edit18), shown(set.phases[0].voltDc));
    QCOMPARE(bench.model.text(C::Edit15), shown(set.phases[0].current));
    QCOMPARE(bench.model.text(C::Edit16), shown(set.phases[0].powMax));
    QCOMPARE(bench.model.text(C::Edit21), shown(set.currMax));
    QCOMPARE(bench.model.text(C::Edit23), shown(set.currTime));
    QCOMPARE(bench.model.text(C::Edit22), QStringLiteral("0.000°"));
    // Output off: "Output OFF" shown, readings zero, no flags.
    QVERIFY(bench.model.visible(C::BitBtn1));
    QVERIFY(!bench.model.visible(C::BitBtn2));
    QCOMPARE(bench.model.text(C::Edit1), shown(0.0));
    for (Control c : PanelLayout::kFlagIndicators)
        QVERIFY(!bench.model.visible(c));
    // Everything received was logged.
    QCOMPARE(int(bench.log.lines().size()), bench.linesHandled - 1); // "*opt?": an empty line
}

void TestPollSim::readingsFollowTheSource() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.connectPoll();
    QVERIFY(bench.stepUntil(3));

    bench.commands.buttonClicked(C::BitBtn1); // "Output OFF" shown: switch on
    QVERIFY(bench.stepUntil(29));
    QVERIFY(bench.stepUntil(39));
    QVERIFY(bench.model.visible(C::BitBtn2));
    QVERIFY(!bench.model.visible(C::BitBtn1));
    QVERIFY(bench.stepUntil(9));

    const sim::PhaseReading r = bench.source.reading(1);
    QVERIFY(r.volt > 0);
    QCOMPARE(bench.model.text(C::Edit1), QStringLiteral("230.0000"));
    QCOMPARE(bench.model.text(C::Edit2), shown(r.curr));
    QCOMPARE(bench.model.text(C::Edit5), shown(r.pow));
    QCOMPARE(bench.model.text(C::Edit6), shown(r.va));
    QCOMPARE(bench.model.text(C::Edit7), shown(r.peak));
    QCOMPARE(bench.model.text(C::Edit8), shown(r.pfact));
    QCOMPARE(bench.model.text(C::Edit9), shown(r.cfact));

    // A current limit below what the load draws: constant current, shown at the status reply.
    bench.model.setText(C::Edit15, QStringLiteral("1"));
    bench.commands.fieldEntered(C::Edit15);
    QVERIFY(bench.stepUntil(29));
    QVERIFY(bench.stepUntil(3)); // status and current after the read-back
    QCOMPARE(bench.state.poll.statusWord, bench.source.statusWord());
    QVERIFY(bench.state.poll.statusWord & ReplyHandler::ConstantCurrentPhase1);
    QVERIFY(bench.model.visible(C::BitBtn11));
    QVERIFY(!bench.model.visible(C::BitBtn14));
    QCOMPARE(bench.model.text(C::Edit2), QStringLiteral("1.0000"));
}

void TestPollSim::switchRoundTrips_data() {
    QTest::addColumn<QString>("offButton");
    QTest::addColumn<int>("offControl");
    QTest::addColumn<int>("onControl");

    QTest::newRow("output") << "Output OFF" << int(C::BitBtn1) << int(C::BitBtn2);
    QTest::newRow("aux") << "AUX OFF" << int(C::BitBtn4) << int(C::BitBtn3);
    QTest::newRow("phase") << "Phase OFF" << int(C::BitBtn6) << int(C::BitBtn5);
}

// A click on the visible button asks for the other state; the read-back shows the source's
// answer by switching the pair.
void TestPollSim::switchRoundTrips() {
    QFETCH(int, offControl);
    QFETCH(int, onControl);
    const auto off = static_cast<Control>(offControl);
    const auto on = static_cast<Control>(onControl);

    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.connectPoll();
    QVERIFY(bench.stepUntil(2));
    QVERIFY(bench.model.visible(off));
    QVERIFY(!bench.model.visible(on));

    for (bool switchOn : {true, false}) {
        bench.commands.buttonClicked(switchOn ? off : on);
        QVERIFY(bench.stepUntil(29));
        // The button stays as it was until the source has said so.
        QCOMPARE(bench.model.visible(on), !switchOn);
        QVERIFY(bench.stepUntil(41));
        QCOMPARE(bench.model.visible(on), switchOn);
        QCOMPARE(bench.model.visible(off), !switchOn);
    }
    QCOMPARE(bench.source.errorCount(), 0);
}

void TestPollSim::setpointRoundTrip() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.connectPoll();
    QVERIFY(bench.stepUntil(5));

    bench.model.setText(C::Edit14, QStringLiteral("100.5"));
    bench.commands.fieldEntered(C::Edit14);
    QVERIFY(bench.stepUntil(29));
    QVERIFY(bench.stepUntil(33));
    QCOMPARE(bench.model.text(C::Edit14), QStringLiteral("100.5000"));
    QCOMPARE(bench.source.settings().phases[0].voltAc, 100.5);

    // A value that is not a setting is refused: nothing goes out, no setting without its value
    // (which a source would read as 0), and the read-back shows the setting as it is.
    bench.model.setText(C::Edit14, QStringLiteral("-5"));
    QVERIFY_THROWS_EXCEPTION(KtrError, bench.commands.fieldEntered(C::Edit14));
    QVERIFY(!bench.state.poll.userCommandPending);
    QVERIFY(bench.stepUntil(5));
    QVERIFY(bench.stepUntil(5));
    QCOMPARE(bench.source.settings().phases[0].voltAc, 100.5);
    QVERIFY(!bench.serialReceived().contains("SOUR:VOLTAC,\n"));
}

void TestPollSim::threePhaseSource() {
    PollBench bench;
    sim::SourceConfig config;
    config.phases = 3;
    config.options = "3P,CR2";
    bench.source.setConfig(config);
    QVERIFY(bench.serveSerial());
    bench.connectPoll();

    const QList<int> expected = QList<int>{31, 32} + range(33, 58) + cycle(1, 23);
    QCOMPARE(bench.markers(expected.size()), expected);
    QCOMPARE(bench.serialReceived(), queriesAt(bench.state.poll, expected));
    QVERIFY(bench.model.visible(C::Label28));
    QVERIFY(bench.model.enabled(C::Edit52));
    QVERIFY(bench.model.visible(C::Button5));
    QVERIFY(!bench.model.visible(C::Button7));
    QCOMPARE(bench.model.text(C::Edit51), QStringLiteral("120.0°"));
    QCOMPARE(bench.model.text(C::Edit52), QStringLiteral("240.0°"));
    QCOMPARE(bench.model.text(C::Edit45), bench.model.text(C::Edit15));

    bench.model.setText(C::Edit39, QStringLiteral("200"));
    bench.commands.fieldEntered(C::Edit39);
    QVERIFY(bench.stepUntil(29));
    QVERIFY(bench.stepUntil(45));
    QCOMPARE(bench.model.text(C::Edit39), QStringLiteral("200.0000"));
    QCOMPARE(bench.model.text(C::Edit38), QStringLiteral("230.0000"));

    // The next connection finds a single-phase source: phases 2 and 3 are no longer polled.
    bench.source.setConfig(sim::SourceConfig{});
    bench.source.clearReceived();
    bench.connectPoll();
    QVERIFY(bench.stepUntil(29));
    QVERIFY(!bench.model.enabled(C::Edit24));
    QCOMPARE(bench.serialReceived(),
             queriesAt(bench.state.poll, QList<int>{31, 32} + range(33, 43) + cycle(1, 9)));
}

void TestPollSim::legacySourceGetsNoStatusQuery() {
    PollBench bench;
    sim::SourceConfig config;
    config.revision = "V1.23E";
    bench.source.setConfig(config);
    QVERIFY(bench.serveSerial());
    bench.connectPoll();

    const QList<int> expected = QList<int>{31, 32} + range(33, 43) + cycle(2, 9) + cycle(2, 9);
    QCOMPARE(bench.markers(expected.size()), expected);
    QVERIFY(bench.state.poll.legacyFirmware);
    QVERIFY(!bench.serialReceived().contains("*ktr?"));
}

// The source stops answering in the middle of a cycle: the poll waits the reply time for the
// query that got no answer, asks for the status word, and lets the source go once that has
// stayed out at the checks and the source has been silent for the limit: within 2 s.
void TestPollSim::silentSourceIsDisconnected() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.connectPoll();
    QVERIFY(bench.stepUntil(1));
    QVERIFY(bench.stepUntil(5));
    const auto lastReply = bench.now;
    bench.source.setSilent(true);
    bench.source.clearReceived();

    while (bench.connected && bench.now - lastReply < std::chrono::seconds(5))
        QVERIFY(bench.step());
    QCOMPARE(bench.disconnects, 1);
    QVERIFY(bench.now - lastReply >= PollCycle::kSilenceLimit);
    QVERIFY(bench.now - lastReply <= std::chrono::seconds(2));
    QCOMPARE(bench.state.connectionStatus, QStringLiteral("Disconnected"));
    QTRY_COMPARE_WITH_TIMEOUT(bench.serialReceived(), (QByteArrayList{"meas:currp?", "*ktr?"}),
                              3000);
}

// The adapter is pulled out while polling: the port closes itself once, the ticks go on without
// errors and without sending, and the watchdog disconnects.
void TestPollSim::unpluggedPortLeadsToDisconnect() {
    PollBench bench;
    QVERIFY(bench.serveSerial());
    QSignalSpy closed(&bench.link.sourcePort(), &SerialPort::closedByError);
    bench.connectPoll();
    QVERIFY(bench.stepUntil(1));
    QVERIFY(bench.stepUntil(4));

    bench.server.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!bench.link.sourcePort().isOpen(), 3000);
    QCOMPARE(closed.count(), 1);

    int ticks = 0;
    while (bench.connected && ticks < 100) {
        QVERIFY(bench.step());
        ++ticks;
    }
    QCOMPARE(bench.disconnects, 1);
    QVERIFY(ticks * PollCycle::kTickInterval <= std::chrono::seconds(2));
    QCOMPARE(closed.count(), 1);
}

void TestPollSim::gpibWireSequenceAndFields() {
    PollBench bench;
    QVERIFY(bench.useGpib());
    bench.connectPoll();

    QVERIFY(bench.step());
    // The reply is read and shown in the tick of its query.
    QCOMPARE(bench.model.text(C::Label15), QStringLiteral("KTR-1600-PS"));

    const QList<int> expected = QList<int>{32} + range(33, 43) + cycle(1, 9) + cycle(1, 9);
    QCOMPARE(bench.markers(expected.size()), expected);
    // Nothing goes over the bus at 28 and 29 without a command.
    QCOMPARE(PollBench::gpibReceived(), queriesAt(bench.state.poll, QList<int>{31} + expected));
    QCOMPARE(bench.model.text(C::Edit14), QStringLiteral("230.0000"));
    QVERIFY(bench.model.visible(C::BitBtn1));
    QCOMPARE(bench.disconnects, 0);
    QVERIFY(bench.log.errors().isEmpty());
    QVERIFY(!bench.link.linkBusy());
}

void TestPollSim::gpibThreePhaseAndSetpoint() {
    PollBench bench;
    QCOMPARE(PollBench::gpibControl("set 1 phases 3").startsWith("error"), false);
    QCOMPARE(PollBench::gpibControl("set 1 options 3P,OT1").startsWith("error"), false);
    QVERIFY(bench.useGpib());
    bench.connectPoll();

    const QList<int> expected = QList<int>{31, 32} + range(33, 58) + cycle(1, 23);
    QCOMPARE(bench.markers(expected.size()), expected);
    QCOMPARE(bench.state.poll.readbackEnd, 58);
    QVERIFY(bench.model.visible(C::Button7));
    QCOMPARE(bench.model.text(C::Edit52), QStringLiteral("240.0°"));

    bench.model.setText(C::Edit17, QStringLiteral("60"));
    bench.commands.fieldEntered(C::Edit17);
    QVERIFY(bench.stepUntil(29));
    QCOMPARE(PollBench::gpibReceived().last(), QByteArray("SOUR:FREQ,60"));
    QCOMPARE(bench.markers(4), (QList<int>{33, 34, 35, 36}));
    QCOMPARE(bench.model.text(C::Edit17), QStringLiteral("60.0000"));
    QVERIFY(bench.stepUntil(55));
    QCOMPARE(bench.model.text(C::Edit49), QStringLiteral("60.0000"));
    QVERIFY(bench.log.errors().isEmpty());
}

// Reads that fail: each reports itself, and the field shows what the read returned. A status
// read that times out is no reply: the watchdog disconnects at the next tick and reads nothing
// more from the silent device.
void TestPollSim::gpibFailedReads() {
    PollBench bench;
    QVERIFY(bench.useGpib());
    bench.connectPoll();
    QVERIFY(bench.stepUntil(4));
    QVERIFY(bench.log.errors().isEmpty());

    PollBench::gpibControl("set 1 partial 3");
    QVERIFY(bench.step());
    QCOMPARE(bench.state.poll.queryMarker, 5);
    QCOMPARE(bench.model.text(C::Edit6), shown(0.0).left(3));
    QCOMPARE(bench.log.errors().first(), QStringLiteral("IBRD failed"));
    QVERIFY(bench.log.errors().contains(QStringLiteral("   IBCNT=3")));

    PollBench::gpibControl("set 1 silent 1");
    bench.log.clearErrors();
    QVERIFY(bench.stepUntil(1));
    QCOMPARE(bench.disconnects, 0);
    QVERIFY(bench.state.poll.statusReplyPending);
    QVERIFY(bench.step());
    QCOMPARE(bench.disconnects, 1);
    QCOMPARE(bench.state.poll.queryMarker, 1); // the judging tick sends nothing more
    QCOMPARE(bench.model.text(C::Edit1), shown(0.0)); // not read again
    QCOMPARE(bench.log.errors().count(QStringLiteral("IBRD failed")), 5); // 6..9 and 1
    QCOMPARE(PollBench::gpibReceived().last(), QByteArray("*ktr?"));
}

// Connect to an address where no device listens: every write fails, nothing is read (a read
// would wait for the whole bus timeout at each tick), and the watchdog disconnects once the
// first status query has gone unanswered.
void TestPollSim::gpibAddressWithoutDevice() {
    PollBench bench;
    bench.state.io.ioType = IoSettings::GpibAddress;
    bench.state.io.gpibAddress = 7;
    bench.link.setSerialMode(false);
    bench.link.openGpibDevice(bench.state.io.gpibAddress, bench.state.io.ioType);
    QVERIFY(bench.link.gpibHandle() > 0); // the board takes any address
    bench.connectPoll();
    int ticks = 0;
    while (bench.connected && ticks < 40) {
        bench.poll.tick();
        ++ticks;
    }
    QCOMPARE(bench.disconnects, 1);
    // The read-back (31 to 43), the first status query, whose write failed (a GPIB exchange that
    // failed has waited the device's timeout), and the tick that judges it.
    QCOMPARE(ticks, 13 + 1 + 1);
    QVERIFY(bench.log.errors().contains(QStringLiteral("IBWRT failed while writing *ktr?\n")));
    QVERIFY(!bench.log.errors().contains(QStringLiteral("IBRD failed"))); // no read tried
    QVERIFY(!bench.link.linkBusy());
}

QTEST_GUILESS_MAIN(TestPollSim)
#include "tst_pollsim.moc"
