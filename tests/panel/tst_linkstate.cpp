// The link as the operator meets it: Connect opening the source's port (also after the device
// went away and came back), lines that arrive while the poll is stopped, disconnects the
// operator did not ask for, and the status texts that say so. Against the simulated source on a
// pseudo-terminal.

#include "PanelFixture.h"
#include "support/LogLines.h"

#include "panel/IoConfigController.h"
#include "panel/LinkStatus.h"

#include <QSignalSpy>
#include <QTest>

using namespace ktr;
using C = Control;
using State = LinkStatus::State;

namespace {

// Every text the window shows, to see that nothing changed.
QStringList allTexts(const PanelModel& m) {
    QStringList texts;
    for (int i = 0; i < kControlCount; ++i)
        texts << m.text(static_cast<Control>(i));
    return texts;
}

bool logHas(const CommLog& log, const QString& line) {
    return logLines(log).contains(line);
}

} // namespace

class TestLinkState : public QObject {
    Q_OBJECT
private slots:
    void connectOpensThePortAfterARePlug();
    void connectUsesAPortOpenedInTheDialog();
    void linesWhilePollStoppedFillNoField();
    void watchdogDisconnectIsLoggedWithItsReason();
    void pollGoesOnWhileAMessageBoxIsOpen();
    void stateTexts_data();
    void stateTexts();
    void linkAgeAndQueueTexts();
};

void TestLinkState::connectOpensThePortAfterARePlug() {
    PanelFixture bench{3};
    IoSettings s;
    s.serialPort = QStringLiteral("3");
    bench.writeSettings(s);
    sim::PtyServer& server = *bench.servers.front();
    server.unplug(); // not there at start
    bench.start();
    QCOMPARE(bench.panel.status().state(), State::PortNotOpen);

    // Nothing to open: the open error comes out and the window stays disconnected.
    QVERIFY_THROWS_EXCEPTION(KtrError, bench.panel.connectLink());
    QVERIFY(!bench.panel.pollRunning());
    QVERIFY(bench.panel.model().visible(C::BitBtn7) && !bench.panel.model().visible(C::BitBtn8));
    QCOMPARE(bench.panel.status().state(), State::PortNotOpen);
    QVERIFY(bench.panel.status().stateText().startsWith(
        QStringLiteral("Port not open: Cannot open port '")));

    // Plugged in: Connect opens it and polls.
    QVERIFY(server.start(bench.home.portMapDir(), 3));
    bench.panel.connectLink();
    QVERIFY(bench.link.sourcePort().isOpen());
    QVERIFY(bench.panel.pollRunning());
    QCOMPARE(bench.panel.status().state(), State::Polling);
    QVERIFY(logHas(bench.log, QStringLiteral("> COM3: port opened")));
    QTRY_COMPARE_WITH_TIMEOUT(bench.panel.model().text(C::Label15),
                              QString::fromLatin1(bench.sources.front()->config().model), 5000);

    // Pulled out while polling: one disconnect, with its reason in the log and the status.
    server.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!bench.panel.pollRunning(), 5000);
    QVERIFY(bench.panel.model().visible(C::BitBtn7));
    QCOMPARE(bench.panel.status().state(), State::PortLost);
    const QStringList lines = logLines(bench.log);
    QCOMPARE(lines.filter(QStringLiteral("> Disconnected: COM3: ")).size(), 1);
    // In words first, the system's own text after them.
    QVERIFY2(bench.panel.status().reason().startsWith(
                 QStringLiteral("COM3: the device is gone (unplugged?) \u2014 ")),
             qPrintable(bench.panel.status().reason()));
    QVERIFY(bench.errors.messages.isEmpty()); // no message box for it

    // Back again: the next Connect opens it anew and the poll reads the source.
    QVERIFY(server.start(bench.home.portMapDir(), 3));
    bench.panel.connectLink();
    QVERIFY(bench.panel.pollRunning());
    QTRY_COMPARE_WITH_TIMEOUT(bench.panel.model().text(C::Label15),
                              QString::fromLatin1(bench.sources.front()->config().model), 5000);
    QVERIFY(bench.panel.status().lastReply().has_value());
}

void TestLinkState::connectUsesAPortOpenedInTheDialog() {
    PanelFixture bench{5};
    bench.start(); // COM2, the default, is not there
    QVERIFY(!bench.link.linkReady());
    IoConfigController(bench.panel).selectPort(QStringLiteral("COM5"));
    QVERIFY(bench.link.sourcePort().isOpen());
    bench.panel.connectLink();
    QVERIFY(bench.panel.pollRunning());
    QTRY_COMPARE_WITH_TIMEOUT(bench.panel.model().text(C::Label15),
                              QString::fromLatin1(bench.sources.front()->config().model), 5000);
}

void TestLinkState::linesWhilePollStoppedFillNoField() {
    PanelFixture bench{2};
    bench.start();
    bench.panel.connectLink();
    const QString model = QString::fromLatin1(bench.sources.front()->config().model);
    QTRY_COMPARE_WITH_TIMEOUT(bench.panel.model().text(C::Label15), model, 5000);
    // Stop right after a reading query went out, so the marker points at a reading field.
    QTRY_VERIFY_WITH_TIMEOUT(bench.state.poll.queryMarker >= 2 && bench.state.poll.queryMarker <= 8,
                             5000);
    bench.panel.disconnectLink();
    QTest::qWait(200); // the last poll reply may still come in
    const QStringList before = allTexts(bench.panel.model());
    const int marker = bench.state.poll.queryMarker;

    // A console command while disconnected: its reply reaches the log and the listeners of
    // received lines, but no field.
    QSignalSpy handled(&bench.panel, &ControlPanel::lineHandled);
    bench.link.sourcePort().send("*idn?\n");
    const QString identity = QStringLiteral("> ") +
                             QString::fromLatin1(bench.sources.front()->config().manufacturer) +
                             QLatin1Char(',') + model;
    QTRY_VERIFY_WITH_TIMEOUT(logLines(bench.log).last().startsWith(identity), 5000);
    QCOMPARE(handled.count(), 1);
    QCOMPARE(allTexts(bench.panel.model()), before);
    QCOMPARE(bench.state.poll.queryMarker, marker);
}

void TestLinkState::watchdogDisconnectIsLoggedWithItsReason() {
    PanelFixture bench{2};
    bench.start();
    bench.panel.connectLink();
    QTRY_VERIFY_WITH_TIMEOUT(bench.panel.status().lastReply().has_value(), 5000);
    bench.sources.front()->setSilent(true);
    QTRY_VERIFY_WITH_TIMEOUT(!bench.panel.pollRunning(), 10000);
    QCOMPARE(bench.panel.status().state(), State::NoReply);
    QCOMPARE(
        bench.panel.status().stateText(),
        QStringLiteral("No reply: disconnected by the watchdog: no reply to the status query"));
    QCOMPARE(logLines(bench.log).filter(QStringLiteral("> Disconnected: ")),
             QStringList{"> Disconnected: no reply to the status query"});
    QVERIFY(bench.errors.messages.isEmpty());

    // A line the source sends afterwards (it wakes up) changes no field.
    const QStringList before = allTexts(bench.panel.model());
    bench.servers.front()->writeRaw("ZE,KTR-1\r\n");
    QTRY_COMPARE(logLines(bench.log).last(), QStringLiteral("> ZE,KTR-1"));
    QCOMPARE(allTexts(bench.panel.model()), before);

    // The operator's own Disconnect is no trouble.
    bench.sources.front()->setSilent(false);
    bench.panel.connectLink();
    bench.panel.disconnectLink();
    QCOMPARE(bench.panel.status().stateText(), QStringLiteral("Not connected"));
}

// The readings log fails (disk full) while connected: its message box stays open for longer than
// the watchdog's limit, and meanwhile the poll, the readings and the watchdog go on; the source
// is kept.
void TestLinkState::pollGoesOnWhileAMessageBoxIsOpen() {
    PanelFixture bench{2};
    bench.start();
    bench.panel.readings().startLogging(QStringLiteral("/dev/full"));
    quint64 repliesWhileOpen = 0;
    bool pollingWhenClosed = false;
    bench.errors.whileShown = [&] {
        const quint64 before = bench.panel.replies().repliesHandled();
        QTest::qWait(int(2 * PollCycle::kSilenceLimit.count())); // the operator reads the box
        repliesWhileOpen = bench.panel.replies().repliesHandled() - before;
        pollingWhenClosed = bench.panel.pollRunning();
    };
    bench.panel.connectLink();
    QTRY_COMPARE_WITH_TIMEOUT(bench.errors.messages.size(), 1, 10000);
    QVERIFY(bench.errors.messages[0].startsWith(QStringLiteral("Logging of readings stopped:")));
    QVERIFY(bench.errors.messages[0].contains(QStringLiteral("No space left on device")));
    QVERIFY(pollingWhenClosed);
    QVERIFY2(repliesWhileOpen > 10, qPrintable(QString::number(repliesWhileOpen)));
    QVERIFY(bench.panel.pollRunning());
    QCOMPARE(bench.panel.status().state(), State::Polling);
    QVERIFY(!bench.panel.readings().logging());
}

void TestLinkState::stateTexts_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    QTest::newRow("not connected") << int(State::NotConnected) << ""
                                   << "Not connected";
    QTest::newRow("polling") << int(State::Polling) << ""
                             << "Connected, polling";
    QTest::newRow("watchdog") << int(State::NoReply) << "no reply to the status query"
                              << "No reply: disconnected by the watchdog: no reply to the "
                                 "status query";
    QTest::newRow("lost") << int(State::PortLost) << "COM2: Resource error"
                          << "Port lost: COM2: Resource error";
    QTest::newRow("not open") << int(State::PortNotOpen) << "Cannot open port '/dev/ttyUSB0'"
                              << "Port not open: Cannot open port '/dev/ttyUSB0'";
}

void TestLinkState::stateTexts() {
    QFETCH(int, state);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    LinkStatus status;
    status.set(State(state), reason);
    QCOMPARE(status.stateText(), text);
}

void TestLinkState::linkAgeAndQueueTexts() {
    IoSettings io;
    io.serialPort = QStringLiteral("3");
    QCOMPARE(LinkStatus::linkText(io, true, QStringLiteral("/dev/ttyUSB0")),
             QStringLiteral("COM3 (/dev/ttyUSB0)"));
    QCOMPARE(LinkStatus::linkText(io, true, QString()), QStringLiteral("COM3 (no device)"));
    io.ioType = IoSettings::GpibAddress;
    io.gpibAddress = 7;
    QCOMPARE(LinkStatus::linkText(io, false, QString()), QStringLiteral("GPIB address 7"));
    io.ioType = IoSettings::GpibDeviceName;
    QCOMPARE(LinkStatus::linkText(io, false, QString()),
             QStringLiteral("GPIB device \"Device 1\""));

    LinkStatus status;
    const auto t0 = LinkStatus::Clock::time_point{} + std::chrono::hours(1);
    QCOMPARE(status.replyAgeText(t0), QStringLiteral("No reply yet"));
    status.replyReceived(t0);
    QCOMPARE(status.replyAgeText(t0 + std::chrono::milliseconds(60)),
             QStringLiteral("Last reply < 1 s ago"));
    QCOMPARE(status.replyAgeText(t0 + std::chrono::milliseconds(2340)),
             QStringLiteral("Last reply 2 s ago"));
    QCOMPARE(status.replyAgeText(t0 + std::chrono::minutes(5)),
             QStringLiteral("Last reply 5 min ago"));

    PollState poll;
    poll.userCommand = "SOUR:VOLTAC,230.5\n";
    poll.userCommandPending = true;
    QCOMPARE(LinkStatus::queuedText(poll, false),
             QStringLiteral("Sent at the next Connect: SOUR:VOLTAC,230.5"));
    QCOMPARE(LinkStatus::queuedText(poll, true), QString()); // goes out within a cycle
    poll.userCommandPending = false;
    QCOMPARE(LinkStatus::queuedText(poll, false), QString());
}

QTEST_MAIN(TestLinkState)
#include "tst_linkstate.moc"
