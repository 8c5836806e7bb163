// The poll, the reply handler and the setpoint commands against the simulated source on the
// network: the same wire sequence, fields, watchdog and lost port as over a serial line.
#include "PollBench.h"

#include "link/KtrError.h"
#include "support/Ser2Net.h"

#include <QSignalSpy>
#include <QTest>

using namespace ktr;
using C = Control;

namespace {

QString shown(double value, int decimals = 4) {
    return ReplyHandler::fieldText(QString::number(value, 'f', decimals));
}

QList<int> cycle(int first, int measEnd) {
    return range(first, measEnd) + QList<int>{28, 29};
}

// How the source is reached.
enum class Via { Tcp, Ser2NetRfc2217 };

// Serves the source the way `via` says; skips when ser2net is missing.
bool serve(PollBench& bench, Via via, Ser2Net& ser2net) {
    if (via == Via::Tcp)
        return bench.serveTcp();
    return bench.serveBehind([&](const QString& terminal) {
        return ser2net.start(bench.home.path(), terminal) ? ser2net.address() : QByteArray();
    });
}

void addVias() {
    QTest::addColumn<int>("via");
    QTest::newRow("tcp") << int(Via::Tcp);
    QTest::newRow("rfc2217 through ser2net") << int(Via::Ser2NetRfc2217);
}

#define SERVE(bench)                                                                               \
    QFETCH(int, via);                                                                              \
    if (Via(via) == Via::Ser2NetRfc2217 && Ser2Net::program().isEmpty())                           \
        QSKIP(qPrintable(Ser2Net::missing()));                                                     \
    Ser2Net ser2net;                                                                               \
    QVERIFY2(serve(bench, Via(via), ser2net), ser2net.output().constData())

} // namespace

class TestPollNet : public QObject {
    Q_OBJECT
private slots:
    void wireSequenceReadingsAndSetpoints_data() { addVias(); }
    void wireSequenceReadingsAndSetpoints();
    void silentSourceIsDisconnected_data() { addVias(); }
    void silentSourceIsDisconnected();
    void settingsReachTheTerminal();
    void peerGoesAwayMidPoll_data();
    void peerGoesAwayMidPoll();
};

void TestPollNet::wireSequenceReadingsAndSetpoints() {
    PollBench bench;
    SERVE(bench);
    QVERIFY(bench.link.sourcePort().devicePath().contains(QStringLiteral("://127.0.0.1:")));
    bench.connectPoll();

    const QList<int> expected = QList<int>{31, 32} + range(33, 43) + cycle(1, 9) + cycle(1, 9);
    QCOMPARE(bench.markers(expected.size()), expected);
    QCOMPARE(bench.serialReceived(), queriesAt(bench.state.poll, expected));
    QCOMPARE(bench.wrongFields(), 0);
    QCOMPARE(bench.state.identity.model, QString::fromLatin1(bench.source.config().model));
    QCOMPARE(int(bench.log.lines().size()), bench.linesHandled - 1); // "*opt?": an empty line

    bench.commands.buttonClicked(C::BitBtn1); // "Output OFF" shown: switch on
    QVERIFY(bench.stepUntil(29));
    QVERIFY(bench.stepUntil(39));
    QVERIFY(bench.model.visible(C::BitBtn2));
    QVERIFY(bench.stepUntil(9));
    const sim::PhaseReading r = bench.source.reading(1);
    QVERIFY(r.volt > 0);
    QCOMPARE(bench.model.text(C::Edit1), QStringLiteral("230.0000"));
    QCOMPARE(bench.model.text(C::Edit2), shown(r.curr));

    bench.model.setText(C::Edit14, QStringLiteral("100.5"));
    bench.commands.fieldEntered(C::Edit14);
    QVERIFY(bench.stepUntil(29));
    QVERIFY(bench.stepUntil(33));
    QCOMPARE(bench.model.text(C::Edit14), QStringLiteral("100.5000"));
    QCOMPARE(bench.source.settings().phases[0].voltAc, 100.5);
    QCOMPARE(bench.wrongFields(), 0);
    QCOMPARE(bench.disconnects, 0);
}

// The watchdog lets a silent source go within 2 s, as on a serial line.
void TestPollNet::silentSourceIsDisconnected() {
    PollBench bench;
    SERVE(bench);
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
    QTRY_COMPARE_WITH_TIMEOUT(bench.serialReceived(), (QByteArrayList{"meas:currp?", "*ktr?"}),
                              3000);
}

// The line settings that the program asks the device server for arrive at the terminal, in
// place of those the server opened it with. A pseudo-terminal keeps the baud rate and the stop
// bits it is given but always has 8 data bits without parity (the kernel sees to that), so the
// server starts it at 9600 baud and 2 stop bits.
void TestPollNet::settingsReachTheTerminal() {
    if (Ser2Net::program().isEmpty())
        QSKIP(qPrintable(Ser2Net::missing()));
    PollBench bench;
    Ser2Net ser2net;
    QVERIFY(bench.serveBehind([&](const QString& terminal) {
        if (!ser2net.start(bench.home.path(), terminal, QStringLiteral("9600n82")))
            return QByteArray();
        // A client that asks for nothing gets the server's own settings on the terminal.
        QTcpSocket plain;
        plain.connectToHost(QHostAddress::LocalHost, ser2net.port());
        if (!plain.waitForConnected(Ser2Net::kWaitMs) ||
            !QTest::qWaitFor([&] { return bench.server.terminalSettings() == "9600 8N2 none"; },
                             Ser2Net::kWaitMs))
            return QByteArray();
        plain.disconnectFromHost();
        return ser2net.address();
    }));
    // Ours replaced them.
    QCOMPARE(bench.server.terminalSettings(), QByteArray("19200 8N1 none"));
}

void TestPollNet::peerGoesAwayMidPoll_data() {
    QTest::addColumn<bool>("unplug"); // the instrument goes off, or only its connection drops
    QTest::newRow("connection dropped") << false;
    QTest::newRow("instrument off") << true;
}

// The connection ends while polling: the port closes itself once with the reason, the ticks go
// on without errors and without sending, the watchdog disconnects, and Connect's opening of the
// source's port connects again once the instrument listens.
void TestPollNet::peerGoesAwayMidPoll() {
    QFETCH(bool, unplug);
    PollBench bench;
    QVERIFY(bench.serveTcp());
    QSignalSpy closed(&bench.link.sourcePort(), &SerialPort::closedByError);
    bench.connectPoll();
    QVERIFY(bench.stepUntil(1));
    QVERIFY(bench.stepUntil(4));

    if (unplug)
        bench.server.unplug();
    else
        bench.bridge.dropClient();
    QTRY_VERIFY_WITH_TIMEOUT(!bench.link.sourcePort().isOpen(), 3000);
    QCOMPARE(closed.count(), 1);
    QVERIFY2(closed.at(0).at(0).toString().startsWith(QStringLiteral("the connection is gone")),
             qPrintable(closed.at(0).at(0).toString()));

    int ticks = 0;
    while (bench.connected && ticks < 100) {
        QVERIFY(bench.step());
        ++ticks;
    }
    QCOMPARE(bench.disconnects, 1);
    QVERIFY(ticks * PollCycle::kTickInterval <= std::chrono::seconds(2));
    QCOMPARE(closed.count(), 1);

    if (unplug) {
        QVERIFY(bench.server.start(bench.home.portMapDir(), PollBench::kSourcePort));
        QVERIFY(bench.bridge.registerEntry());
    }
    bench.link.openSourcePort();
    QVERIFY(bench.link.sourcePort().isOpen());
    bench.matched.clear();
    bench.source.clearReceived();
    bench.connectPoll();
    QVERIFY(bench.stepUntil(9));
    QCOMPARE(bench.disconnects, 1);
    QCOMPARE(bench.model.text(C::Edit14), QStringLiteral("230.0000"));
}

QTEST_GUILESS_MAIN(TestPollNet)
#include "tst_pollnet.moc"
