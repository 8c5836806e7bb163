/*
 * Checks what the operator's entries turn into. Pressing Enter in a setting field, or clicking a
 * panel button, either queues one command in state.poll.userCommand or is refused with a KtrError
 * that says what the field wants. PollBench supplies the model, state, commands, log and link,
 * together with a serial peer and a GPIB capture that record what actually reached the source. The
 * state recall and save buttons do not queue anything; they write at once over the open serial
 * port or through GPIB. The IP auto function queues its command in autoCommand instead, so it
 * never displaces an operator's command.
 */
#include "PollBench.h"

#include "link/KtrError.h"

#include <QTest>

using namespace ktr;
using C = Control;

namespace {

// Same name lookup as the panel tests, taking a QString. An unknown name ends the run through
// qFatal.
Control control(const QString& name) {
    for (int i = 0; i < kControlCount; ++i)
        if (QLatin1String(controlName(static_cast<Control>(i))) == name)
            return static_cast<Control>(i);
    qFatal("no control %s", qPrintable(name));
    return C::Count;
}

} // namespace

class TestSetpointCommands : public QObject {
    Q_OBJECT
private slots:
    void fieldEntry_data();
    void fieldEntry();
    void perPhaseFrequencyQueuesNothing();
    void greyedOutFieldQueuesNothing();
    void newerCommandReplacesPending();
    void buttons_data();
    void buttons();
    void hiddenOrDisabledButtonDoesNothing();
    void ipAuto();
    void stateButtonsSerial_data();
    void stateButtonsSerial();
    void stateButtonOnClosedPort();
    void stateButtonsGpib();
    void stateButtonGpibUnknownDevice();
};

// An empty command column means the entry is refused. The rows show the rules. A value is ASCII
// digits with at most one ".". A leading "-" is taken only on the per-phase DC voltage fields.
// Blanks around the number are dropped from the command but stay in the field. On angle fields a
// trailing degree sign is removed from both the command and the field; "30.000°" sends 30.000 and
// leaves "30.000".
void TestSetpointCommands::fieldEntry_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    // Empty: the entry is refused with a message, nothing is queued.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("fieldAfter");

    QTest::newRow("AC") << "Edit14" << "230.5" << QByteArray("SOUR:VOLTAC,230.5\n") << "230.5";
    // Whatever is not one number is refused and stays in the field for correction: a setting
    // without its value would set the source to 0.
    QTest::newRow("AC with comma") << "Edit14" << "230,5" << QByteArray() << "230,5";
    QTest::newRow("AC with letters") << "Edit14" << "2a3b0" << QByteArray() << "2a3b0";
    QTest::newRow("AC negative") << "Edit14" << "-5" << QByteArray() << "-5";
    QTest::newRow("AC exponent") << "Edit14" << "1e2" << QByteArray() << "1e2";
    QTest::newRow("AC non-ASCII digit") << "Edit14" << "\u0665" << QByteArray() << "\u0665";
    QTest::newRow("AC empty") << "Edit14" << "" << QByteArray() << "";
    QTest::newRow("AC dot only") << "Edit14" << "." << QByteArray() << ".";
    QTest::newRow("AC two dots") << "Edit14" << "1.2.3" << QByteArray() << "1.2.3";
    QTest::newRow("AC blanks around") << "Edit14" << " 5 " << QByteArray("SOUR:VOLTAC,5\n")
                                      << " 5 ";
    QTest::newRow("AC fraction only") << "Edit14" << ".5" << QByteArray("SOUR:VOLTAC,.5\n") << ".5";
    QTest::newRow("DC") << "Edit18" << "12" << QByteArray("SOUR:VOLTDC,12\n") << "12";
    QTest::newRow("Irms") << "Edit15" << "4.5" << QByteArray("SOUR:CURR,4.5\n") << "4.5";
    QTest::newRow("F") << "Edit17" << "60" << QByteArray("SOUR:FREQ,60\n") << "60";
    QTest::newRow("F with comma") << "Edit17" << "50,5" << QByteArray() << "50,5";
    QTest::newRow("phase angle") << "Edit22" << "90" << QByteArray("SOUR:PHAS,90\n") << "90";
    QTest::newRow("PMax") << "Edit16" << "1500" << QByteArray("SOUR:POWMAX,1500\n") << "1500";
    QTest::newRow("IMax") << "Edit21" << "8" << QByteArray("SOUR:CURRMAX,8\n") << "8";
    QTest::newRow("IMax time") << "Edit23" << "2.5" << QByteArray("SOUR:CURRTIME,2.5\n") << "2.5";
    // Per-phase fields take a sign as well.
    QTest::newRow("UAC 1") << "Edit38" << "1" << QByteArray("SOUR1:VOLTAC,1\n") << "1";
    QTest::newRow("UAC 2") << "Edit39" << "2" << QByteArray("SOUR2:VOLTAC,2\n") << "2";
    QTest::newRow("UAC 3") << "Edit40" << "3" << QByteArray("SOUR3:VOLTAC,3\n") << "3";
    QTest::newRow("UDC 1 negative") << "Edit41" << "-5" << QByteArray("SOUR1:VOLTDC,-5\n")
                                    << "-5";
    QTest::newRow("UDC 2") << "Edit42" << "5" << QByteArray("SOUR2:VOLTDC,5\n") << "5";
    QTest::newRow("UDC 3") << "Edit43" << "6" << QByteArray("SOUR3:VOLTDC,6\n") << "6";
    QTest::newRow("UDC 3 sign alone") << "Edit43" << "-" << QByteArray() << "-";
    QTest::newRow("IAC 1") << "Edit44" << "1.5" << QByteArray("SOUR1:CURR,1.5\n") << "1.5";
    QTest::newRow("IAC 2 with comma") << "Edit45" << "2,5" << QByteArray() << "2,5";
    QTest::newRow("IAC 3") << "Edit46" << "3" << QByteArray("SOUR3:CURR,3\n") << "3";
    QTest::newRow("UAC 1 empty") << "Edit38" << "" << QByteArray() << "";
    QTest::newRow("phase 1 angle") << "Edit50" << "0" << QByteArray("SOUR1:PHAS,0\n") << "0";
    QTest::newRow("phase 2 angle") << "Edit51" << "120" << QByteArray("SOUR2:PHAS,120\n")
                                   << "120";
    QTest::newRow("phase 3 angle, text") << "Edit52" << "abc" << QByteArray() << "abc";
    // An angle as the read-back shows it, edited in place: the degree sign is the unit.
    QTest::newRow("angle as shown") << "Edit22" << "30.000\u00B0" << QByteArray("SOUR:PHAS,30.000\n")
                                    << "30.000";
    QTest::newRow("phase 2 angle as shown")
        << "Edit51" << "130.0\u00B0" << QByteArray("SOUR2:PHAS,130.0\n") << "130.0";
    // The sign is stripped before the check, so the field is left empty even though the entry is
    // refused.
    QTest::newRow("degree sign alone") << "Edit50" << "\u00B0" << QByteArray() << "";
    QTest::newRow("degree sign inside") << "Edit22" << "3\u00B00" << QByteArray() << "3\u00B00";
    // Only angles carry the sign: elsewhere it is no number.
    QTest::newRow("AC with degree sign") << "Edit14" << "230\u00B0" << QByteArray()
                                         << "230\u00B0";
}

// The three-phase layout enables the per-phase fields; otherwise they would be skipped as greyed
// out, as the test below shows.
void TestSetpointCommands::fieldEntry() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QByteArray, command);
    QFETCH(QString, fieldAfter);

    PollBench bench;
    PanelLayout::showThreePhaseLayout(bench.model, bench.state.poll);
    bench.model.setText(control(field), typed);
    if (command.isEmpty()) {
        // A refused entry must throw. Reaching QFAIL means the entry was accepted.
        try {
            bench.commands.fieldEntered(control(field));
            QFAIL("the entry was taken");
        } catch (const KtrError& e) {
            // The message says what the field wants.
            QVERIFY2(e.message().contains(QStringLiteral("\".\" as the decimal point")),
                     qPrintable(e.message()));
        }
        // A refusal queues nothing, so the source is never sent a setting without its value.
        QVERIFY(!bench.state.poll.userCommandPending);
    } else {
        bench.commands.fieldEntered(control(field));
        QVERIFY(bench.state.poll.userCommandPending);
        QCOMPARE(bench.state.poll.userCommand, command);
    }
    QCOMPARE(bench.model.text(control(field)), fieldAfter);
}

// The source has no per-phase frequency command: Enter there sends nothing.
void TestSetpointCommands::perPhaseFrequencyQueuesNothing() {
    PollBench bench;
    PanelLayout::showThreePhaseLayout(bench.model, bench.state.poll);
    for (Control field : {C::Edit47, C::Edit48, C::Edit49}) {
        bench.model.setText(field, QStringLiteral("60"));
        bench.commands.fieldEntered(field);
        QVERIFY(!bench.state.poll.userCommandPending);
        QCOMPARE(bench.model.text(field), QStringLiteral("60"));
    }
    // A reading field is no setting either.
    bench.commands.fieldEntered(C::Edit1);
    QVERIFY(!bench.state.poll.userCommandPending);
}

// A disabled field is skipped without an exception, unlike a refused value.
void TestSetpointCommands::greyedOutFieldQueuesNothing() {
    PollBench bench; // single-phase layout: per-phase settings disabled
    bench.model.setText(C::Edit38, QStringLiteral("100"));
    bench.commands.fieldEntered(C::Edit38);
    QVERIFY(!bench.state.poll.userCommandPending);
}

// Only one user command waits at a time, and the newest replaces it. The field command is
// overwritten by "OUTP,1", which is then overwritten by "SOUR:VOLTDC,5". The auto command slot
// stays untouched throughout.
void TestSetpointCommands::newerCommandReplacesPending() {
    PollBench bench;
    bench.model.setText(C::Edit14, QStringLiteral("100"));
    bench.commands.fieldEntered(C::Edit14);
    bench.commands.buttonClicked(C::BitBtn1);
    QCOMPARE(bench.state.poll.userCommand, QByteArray("OUTP,1\n"));
    bench.model.setText(C::Edit18, QStringLiteral("5"));
    bench.commands.fieldEntered(C::Edit18);
    QCOMPARE(bench.state.poll.userCommand, QByteArray("SOUR:VOLTDC,5\n"));
    QVERIFY(!bench.state.poll.autoCommandPending);
}

// The button named for a state sends the command for the opposite state; "Output OFF" sends
// OUTP,1. The range and OT1 pairs swap visibility at the click. The switch pairs keep theirs until
// the reply handler's read-back sets them.
void TestSetpointCommands::buttons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("partner"); // the other button in the same place
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("switchesAtClick");

    QTest::newRow("Output OFF") << "BitBtn1" << "BitBtn2" << QByteArray("OUTP,1\n") << false;
    QTest::newRow("Output ON") << "BitBtn2" << "BitBtn1" << QByteArray("OUTP,0\n") << false;
    QTest::newRow("AUX ON") << "BitBtn3" << "BitBtn4" << QByteArray("OUTP:AUX,0\n") << false;
    QTest::newRow("AUX OFF") << "BitBtn4" << "BitBtn3" << QByteArray("OUTP:AUX,1\n") << false;
    QTest::newRow("Phase ON") << "BitBtn5" << "BitBtn6" << QByteArray("OUTP:PHASON,0\n") << false;
    QTest::newRow("Phase OFF") << "BitBtn6" << "BitBtn5" << QByteArray("OUTP:PHASON,1\n") << false;
    QTest::newRow("IP-Clear") << "Button16" << "" << QByteArray("SOUR:CURRCLR\n") << false;
    QTest::newRow("Irms x10") << "Button5" << "Button6" << QByteArray("SOUR:CURRRNG,1\n") << true;
    QTest::newRow("Irms x1") << "Button6" << "Button5" << QByteArray("SOUR:CURRRNG,0\n") << true;
    QTest::newRow("OT1 Off") << "Button7" << "Button8" << QByteArray("OUTP:OT1,0\n") << true;
    QTest::newRow("OT1 ON") << "Button8" << "Button7" << QByteArray("OUTP:OT1,1\n") << true;
}

void TestSetpointCommands::buttons() {
    QFETCH(QString, button);
    QFETCH(QString, partner);
    QFETCH(QByteArray, command);
    QFETCH(bool, switchesAtClick);

    PollBench bench;
    // Hidden buttons do nothing, so the clicked button is shown and its partner hidden first.
    bench.model.setVisible(control(button), true);
    if (!partner.isEmpty())
        bench.model.setVisible(control(partner), false);
    bench.commands.buttonClicked(control(button));

    QVERIFY(bench.state.poll.userCommandPending);
    QCOMPARE(bench.state.poll.userCommand, command);
    QVERIFY(!bench.state.poll.autoCommandPending);
    QCOMPARE(bench.model.visible(control(button)), !switchesAtClick);
    if (!partner.isEmpty())
        QCOMPARE(bench.model.visible(control(partner)), switchesAtClick);
}

// A hidden button queues nothing and does not reveal its partner. On the serial bench, the
// disabled Button18 sends nothing, while Button4 still saves the state typed in Edit3.
void TestSetpointCommands::hiddenOrDisabledButtonDoesNothing() {
    PollBench bench;
    bench.model.setVisible(C::Button5, false); // hidden until the source reports "CR2"
    bench.commands.buttonClicked(C::Button5);
    QVERIFY(!bench.state.poll.userCommandPending);
    QVERIFY(!bench.model.visible(C::Button6));

    QVERIFY(bench.serveSerial());
    bench.model.setEnabled(C::Button18, false); // connected
    bench.commands.buttonClicked(C::Button18);
    bench.model.setText(C::Edit3, QStringLiteral("4"));
    bench.commands.buttonClicked(C::Button4);
    // Only the enabled button's command reached the source.
    QTRY_COMPARE_WITH_TIMEOUT(bench.serialReceived(), QByteArrayList{"*SAV,4"}, 3000);
}

// BitBtn10 starts IP auto and swaps to BitBtn9, without queueing anything itself. Each ipAutoTick
// then queues SOUR:CURRCLR as the auto command, so a pending user command is not replaced. BitBtn9
// stops IP auto and swaps back.
void TestSetpointCommands::ipAuto() {
    PollBench bench;
    QVERIFY(bench.model.visible(C::BitBtn10));
    QVERIFY(!bench.commands.ipAutoOn());

    bench.commands.buttonClicked(C::BitBtn10);
    QVERIFY(bench.commands.ipAutoOn());
    QVERIFY(bench.model.visible(C::BitBtn9));
    QVERIFY(!bench.model.visible(C::BitBtn10));
    QVERIFY(!bench.state.poll.autoCommandPending);

    bench.commands.ipAutoTick();
    QVERIFY(bench.state.poll.autoCommandPending);
    QCOMPARE(bench.state.poll.autoCommand, QByteArray("SOUR:CURRCLR\n"));
    QVERIFY(!bench.state.poll.userCommandPending);

    bench.commands.buttonClicked(C::BitBtn9);
    QVERIFY(!bench.commands.ipAutoOn());
    QVERIFY(bench.model.visible(C::BitBtn10));
    QVERIFY(!bench.model.visible(C::BitBtn9));
}

// Button1 recalls and Button4 saves the state number typed in Edit3, sent exactly as typed with no
// number check. Button18 always recalls state 0, whatever Edit3 holds.
void TestSetpointCommands::stateButtonsSerial_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("stateNumber");
    QTest::addColumn<QByteArray>("received");

    QTest::newRow("RCL State") << "Button1" << "5" << QByteArray("*RCL,5");
    QTest::newRow("SAV State") << "Button4" << "7" << QByteArray("*SAV,7");
    QTest::newRow("RCL State 0") << "Button18" << "5" << QByteArray("*RCL,0");
    QTest::newRow("number as typed") << "Button1" << " 3x" << QByteArray("*RCL, 3x");
}

// Disconnected, serial link with the port open: the state buttons send at once.
void TestSetpointCommands::stateButtonsSerial() {
    QFETCH(QString, button);
    QFETCH(QString, stateNumber);
    QFETCH(QByteArray, received);

    // serveSerial opens the port with a peer that records each line it receives. The write arrives
    // asynchronously, hence the timed compare below.
    PollBench bench;
    QVERIFY(bench.serveSerial());
    bench.model.setText(C::Edit3, stateNumber);
    bench.commands.buttonClicked(control(button));

    QTRY_COMPARE_WITH_TIMEOUT(bench.serialReceived(), QByteArrayList{received}, 3000);
    QVERIFY(!bench.state.poll.userCommandPending);
}

// With no port open, the click throws at once instead of queueing.
void TestSetpointCommands::stateButtonOnClosedPort() {
    PollBench bench;
    bench.model.setText(C::Edit3, QStringLiteral("1"));
    try {
        bench.commands.buttonClicked(C::Button1);
        QFAIL("no error raised");
    } catch (const KtrError& e) {
        QCOMPARE(e.message(), QStringLiteral("Port not open"));
    }
}

// Over GPIB the writes happen during the click, in click order. They clear the earlier error
// report from the log and release the link afterwards.
void TestSetpointCommands::stateButtonsGpib() {
    PollBench bench;
    QVERIFY(bench.useGpib());
    bench.log.appendError(QStringLiteral("an old report"));
    bench.model.setText(C::Edit3, QStringLiteral("3"));

    bench.commands.buttonClicked(C::Button4);
    bench.commands.buttonClicked(C::Button18);
    QCOMPARE(PollBench::gpibReceived(), (QByteArrayList{"*SAV,3", "*RCL,0"}));
    QVERIFY(bench.log.errors().isEmpty());
    QVERIFY(!bench.link.linkBusy());

    // Skipped while another exchange holds the link; no message.
    bench.link.setLinkBusy(true);
    bench.commands.buttonClicked(C::Button1);
    QCOMPARE(PollBench::gpibReceived().size(), 2);
    QVERIFY(bench.log.errors().isEmpty());
}

// The open's own report is cleared at once; the failed write reports itself.
void TestSetpointCommands::stateButtonGpibUnknownDevice() {
    PollBench bench;
    bench.state.io.ioType = IoSettings::GpibDeviceName;
    bench.link.setDeviceName(QStringLiteral("No such device"));
    bench.link.setSerialMode(false);

    bench.commands.buttonClicked(C::Button18);
    QVERIFY(bench.link.gpibHandle() < 0);
    QVERIFY(!bench.log.errors().isEmpty());
    QVERIFY(bench.log.errors().first().startsWith(QStringLiteral("IBWRT failed while writing *RCL,0")));
    QVERIFY(!bench.log.errors().join('\n').contains(QStringLiteral("IBFIND")));
}

// The commands work on the model and the link, not on widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestSetpointCommands)
#include "tst_setpointcommands.moc"
