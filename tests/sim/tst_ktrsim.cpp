// ktrsim as a program: started the way the README and the end-to-end tests start it.

#include "PtyClient.h"
#include "support/TestHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <memory>

namespace {
// Every wait in this file uses this bound in milliseconds: the start of the process, each output
// line, each reply and the exit.
constexpr int kWaitMs = 5000;

// ktrsim with the given arguments, its port map in a private folder.
struct Sim {
    // This folder holds the port map and any trace or answers file, so one run does not see the
    // links of another.
    TestHome home;
    QProcess process;

    // --portmap is always added last, and args is taken by value so the caller's list stays
    // unchanged. The binary is looked up in the folder named by KTR_BIN_DIR.
    bool start(QStringList args) {
        args << "--portmap" << home.portMapDir();
        process.start(qEnvironmentVariable("KTR_BIN_DIR") + "/ktrsim", args);
        return process.waitForStarted(kWaitMs);
    }
    // Waits for a line of output and returns it (empty after the deadline).
    QByteArray line() {
        // The loop polls in 100 ms steps until a full line is there or kWaitMs has passed. After
        // the deadline, readLine returns whatever is buffered, which is usually empty.
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine() && clock.elapsed() < kWaitMs)
            process.waitForReadyRead(100);
        return process.readLine().trimmed();
    }
    // The command is sent and lines are collected until one equals last, one is empty (the
    // deadline passed) or one starts with "error". When last is empty, only a quiet deadline or an
    // error line ends the loop.
    QByteArrayList control(const QByteArray& command, const QByteArray& last = "ok") {
        process.write(command + "\n");
        QByteArrayList lines;
        do
            lines.append(line());
        while (lines.back() != last && !lines.back().isEmpty() &&
               !lines.back().startsWith("error"));
        return lines;
    }
    // The port map entry for COMn is named "comN". For a serial port it is a symlink to a
    // pseudo-terminal; for a TCP port it is a regular file holding the address.
    QString port(int n) const { return home.portMapDir() + QStringLiteral("/com%1").arg(n); }
};
} // namespace

class TestKtrSim : public QObject {
    Q_OBJECT
private slots:
    void servesSourceAndMeters();
    void controlCommands();
    void servesOverTcp();
    void keepsRunningWithoutStdin();
    void tracesReceivedCommands();
    void slowSourceRecordsWhatItAnswered();
    void badArguments_data();
    void badArguments();
};

// At startup ktrsim prints one "COMn" line for the source, then one for each meter in the order
// given, then "ready".
void TestKtrSim::servesSourceAndMeters() {
    Sim sim;
    QVERIFY(sim.start(
        {"--port", "3", "--phases", "3", "--meter", "4", "--meter", "6", "--revision", "V1.23E"}));
    QByteArrayList lines;
    for (int i = 0; i < 4; ++i)
        lines.append(sim.line());
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith("COM3 /dev/pts/"));
    QVERIFY(lines[1].startsWith("COM4 /dev/pts/"));
    QVERIFY(lines[2].startsWith("COM6 /dev/pts/"));
    QCOMPARE(lines[3], QByteArray("ready"));
    // mid(5) drops the five characters of "COM3 ", which leaves the terminal path that the symlink
    // must point to.
    QCOMPARE(QFileInfo(sim.port(3)).symLinkTarget().toLatin1(), lines[0].mid(5));

    PtyClient source(sim.port(3));
    // Only the three queries answer. "3P" follows from --phases 3, the identity reply ends in the
    // revision that was given, and outp:stat? reports 1 after OUTP,1. The set commands send
    // nothing back.
    QVERIFY(source.write("*opt?\n*idn?\nSOUR:VOLTAC,12.5\nOUTP,1\noutp:stat?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(
        source.collect(),
        QByteArray("3P\r\nZelbor Electronic GmbH,KTR-1600-PS,100234,V1.23E\r\n1\r\n"), kWaitMs);
    PtyClient meter(sim.port(6));
    QVERIFY(meter.write(":SENS:FUNC 'VOLT:AC'\nREAD?\n"));
    // The meter reads the 12.5 that was set on the source while its output is on.
    QTRY_COMPARE_WITH_TIMEOUT(meter.collect(), QByteArray("+1.250000E+01\r\n"), kWaitMs);

    ::kill(sim.process.processId(), SIGTERM);
    // SIGTERM must end ktrsim with exit code 0 after it has removed every link.
    QVERIFY(sim.process.waitForFinished(kWaitMs));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    for (int n : {3, 4, 6})
        QVERIFY(!QFileInfo(sim.port(n)).isSymLink());
}

// Without --port the source is COM2. The meter's line is read and dropped, and with no options
// set, *opt? answers an empty line.
void TestKtrSim::controlCommands() {
    Sim sim;
    QVERIFY(sim.start({"--meter", "5"}));
    QVERIFY(sim.line().startsWith("COM2 "));
    sim.line();
    QCOMPARE(sim.line(), QByteArray("ready"));
    PtyClient source(sim.port(2));
    QVERIFY(source.write("*opt?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(source.collect(), QByteArray("\r\n"), kWaitMs);

    QCOMPARE(sim.control("options 3P,OT1"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("revision V1.21"), QByteArrayList{"ok"});
    // forget drops the bytes already collected, so the comparison below sees only the reply to the
    // second *opt?.
    source.forget();
    QVERIFY(source.write("*opt?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(source.collect(), QByteArray("3P,OT1\r\n"), kWaitMs);

    // The list holds the two recorded *opt? queries and the closing "end" line. Each entry is "R",
    // a non-negative time and the command.
    const QByteArrayList received = sim.control("received", "end");
    QCOMPARE(received.size(), 3);
    QVERIFY(received[0].startsWith("R ") && received[0].endsWith(" *opt?"));
    QVERIFY(received[0].split(' ').value(1).toLongLong() >= 0);
    QCOMPARE(sim.control("clear"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("received", "end"), QByteArrayList{"end"});

    // Each accepted setting answers with a single "ok". A rejected one answers with a single
    // "error ..." line, which also ends control's loop.
    QCOMPARE(sim.control("silent 1"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("silent 0"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("delay 10"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("burst 0"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("noise 0"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("phases 3"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("load 25"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("meter 5 2.5"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("phases 2"), QByteArrayList{"error expected 1 or 3"});
    QCOMPARE(sim.control("meter 9 1"), QByteArrayList{"error expected: meter N VALUE|probe"});
    QCOMPARE(sim.control("dance"), QByteArrayList{"error unknown command"});
    PtyClient meter(sim.port(5));
    QVERIFY(meter.write("READ?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(meter.collect(), QByteArray("+2.500000E+00\r\n"), kWaitMs);
    // the meter's own record of what it received, apart from the source's
    const QByteArrayList meterReceived = sim.control("received 5", "end");
    // The meter's record holds its READ? and "end". The source's record stays empty because it was
    // cleared earlier.
    QCOMPARE(meterReceived.size(), 2);
    QVERIFY(meterReceived[0].startsWith("R ") && meterReceived[0].endsWith(" READ?"));
    QCOMPARE(sim.control("received", "end"), QByteArrayList{"end"});
    QCOMPARE(sim.control("clear 5"), QByteArrayList{"ok"});
    QCOMPARE(sim.control("received 5", "end"), QByteArrayList{"end"});
    QCOMPARE(sim.control("received 7", "end"), QByteArrayList{"error no such port"});

    // pulled out: the client hangs up and the link goes; plugged in again on a new terminal
    QCOMPARE(sim.control("unplug"), QByteArrayList{"ok"});
    // After unplug the terminal is closed, the client sees POLLHUP and the link is removed. plug
    // prints a new COM2 line followed by "ok".
    QTRY_VERIFY_WITH_TIMEOUT(source.events() & POLLHUP, kWaitMs);
    QVERIFY(!QFileInfo(sim.port(2)).isSymLink());
    const QByteArrayList plugged = sim.control("plug");
    QCOMPARE(plugged.size(), 2);
    QVERIFY(plugged[0].startsWith("COM2 /dev/pts/"));
    PtyClient again(sim.port(2));
    QVERIFY(again.write("meas2:curr?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(again.collect(), QByteArray("0.0000\r\n"),
                              kWaitMs); // output still off

    // A "quit" line on standard input is a second way to end the program with exit code 0, besides
    // signals.
    sim.process.write("quit\n");
    QVERIFY(sim.process.waitForFinished(kWaitMs));
    QCOMPARE(sim.process.exitCode(), 0);
}

// The source and a meter on TCP ports of 127.0.0.1: the port map entries hold their addresses,
// the replies are those of the serial line, the terminals' settings can be asked for, and
// unplugging the source ends its client's connection.
void TestKtrSim::servesOverTcp() {
    Sim sim;
    // Port 0 lets the system choose a free port. Both serial terminals are still listed first,
    // followed by the two TCP addresses.
    QVERIFY(sim.start({"--meter", "5", "--tcp", "0", "--tcp", "5=0"}));
    QVERIFY(sim.line().startsWith("COM2 /dev/pts/"));
    QVERIFY(sim.line().startsWith("COM5 /dev/pts/"));
    const QByteArray sourceLine = sim.line();
    const QByteArray meterLine = sim.line();
    QCOMPARE(sim.line(), QByteArray("ready"));
    QVERIFY2(sourceLine.startsWith("COM2 tcp://127.0.0.1:"), sourceLine.constData());
    QVERIFY2(meterLine.startsWith("COM5 tcp://127.0.0.1:"), meterLine.constData());
    for (const auto& [n, line] : {std::pair{2, sourceLine}, std::pair{5, meterLine}}) {
        QFile entry(sim.port(n));
        QVERIFY(!QFileInfo(sim.port(n)).isSymLink());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // A TCP entry is a regular file holding the address after "COMn " plus a newline, not a
        // symlink.
        QCOMPARE(entry.readAll(), line.mid(5) + '\n');
    }

    QTcpSocket source;
    // The port number is the text after the last colon of the announced address.
    source.connectToHost(QHostAddress::LocalHost, sourceLine.mid(sourceLine.lastIndexOf(':') + 1).toUShort());
    QVERIFY(source.waitForConnected(kWaitMs));
    // Commands ending in CR LF are accepted. The replies match the serial ones: an empty options
    // line and an identity with the default revision.
    source.write("*opt?\r\n*idn?\r\n");
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += source.readAll()).count('\n') >= 2, kWaitMs);
    QCOMPARE(got, QByteArray("\r\nZelbor Electronic GmbH,KTR-1600-PS,100234,V2.00\r\n"));
    // With an empty last, control collects lines until the deadline; only the first line, with the
    // speed, framing and flow control, is compared.
    QCOMPARE(sim.control("termios", "").value(0), QByteArray("COM2 19200 8N1 none"));
    QCOMPARE(sim.control("termios 5", "").value(0), QByteArray("COM5 19200 8N1 none"));

    QCOMPARE(sim.control("unplug"), QByteArrayList{"ok"});
    QTRY_COMPARE_WITH_TIMEOUT(source.state(), QAbstractSocket::UnconnectedState, kWaitMs);
    // Once the source is unplugged, asking for its terminal settings gives an error instead of
    // settings.
    QCOMPARE(sim.control("termios"), QByteArrayList{"error unplugged"});
    const QByteArrayList plugged = sim.control("plug");
    QCOMPARE(plugged.size(), 2);
    QFile entry(sim.port(2));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QCOMPARE(entry.readAll(), sourceLine.mid(5) + '\n'); // the address again, not the terminal

    ::kill(sim.process.processId(), SIGTERM);
    QVERIFY(sim.process.waitForFinished(kWaitMs));
    QCOMPARE(sim.process.exitCode(), 0);
    // On SIGTERM the TCP entries, which are regular files, are deleted too, so this checks that
    // they no longer exist at all, not just that they are no longer links.
    QVERIFY(!QFile::exists(sim.port(2)));
    QVERIFY(!QFile::exists(sim.port(5)));
}

// Closing standard input must not stop ktrsim. SIGINT ends it with exit code 0 and removes the
// link.
void TestKtrSim::keepsRunningWithoutStdin() {
    Sim sim;
    QVERIFY(sim.start({}));
    sim.line();
    QCOMPARE(sim.line(), QByteArray("ready"));
    sim.process.closeWriteChannel();
    PtyClient source(sim.port(2));
    QVERIFY(source.write("outp:stat?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(source.collect(), QByteArray("0\r\n"), kWaitMs);
    QCOMPARE(sim.process.state(), QProcess::Running);
    ::kill(sim.process.processId(), SIGINT);
    QVERIFY(sim.process.waitForFinished(kWaitMs));
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(sim.port(2)).isSymLink());
}

void TestKtrSim::tracesReceivedCommands() {
    Sim sim;
    const QString trace = sim.home.file("in.trace");
    QVERIFY(sim.start({"--meter", "4", "--trace-in", trace}));
    sim.line();
    sim.line();
    QCOMPARE(sim.line(), QByteArray("ready"));
    PtyClient source(sim.port(2));
    PtyClient meter(sim.port(4));
    QVERIFY(source.write("outp:stat?\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(source.collect(), QByteArray("0\r\n"), kWaitMs);
    QVERIFY(meter.write("MEAS:VOLT:DC?\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!meter.collect().isEmpty(), kWaitMs);
    sim.process.write("quit\n");
    QVERIFY(sim.process.waitForFinished(kWaitMs));

    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed drops the final newline, so the split gives exactly one entry per recorded command.
    const QByteArrayList lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QByteArrayList first = lines[0].split(' ');
    const QByteArrayList second = lines[1].split(' ');
    // Each trace line is a time, the port and the command with its line ending removed, so
    // "outp:stat?\r\n" is traced as "outp:stat?". The times must rise from one line to the next.
    QCOMPARE(first.mid(1), (QByteArrayList{"COM2", "outp:stat?"}));
    QCOMPARE(second.mid(1), (QByteArrayList{"COM4", "MEAS:VOLT:DC?"}));
    QVERIFY(first[0].toLongLong() > 0 && first[0].toLongLong() < second[0].toLongLong());
}

// A slow source: every reply comes after the delay give or take the jitter, in the order asked,
// and the record names the query each reply line answered.
void TestKtrSim::slowSourceRecordsWhatItAnswered() {
    Sim sim;
    const QString answers = sim.home.file("answers.txt");
    QVERIFY(sim.start({"--reply-delay-ms", "60", "--jitter-ms", "20", "--answers", answers}));
    sim.line();
    QCOMPARE(sim.line(), QByteArray("ready"));
    PtyClient source(sim.port(2));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(source.write("outp:stat?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(source.collect(), QByteArray("0\r\n"), kWaitMs);
    // With a 60 ms delay and 20 ms of jitter, no reply may come sooner than 60 − 20 = 40 ms after
    // the query.
    QVERIFY2(clock.elapsed() >= 40, qPrintable(QString::number(clock.elapsed())));
    source.forget();
    // Of the four commands, three are queries. Their replies come in the order asked: the
    // frequency, the voltage just set, and an empty options line.
    QVERIFY(source.write("Sour:freq?\nSOUR:VOLTAC,12.5\nSour:voltac?\n*opt?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(source.collect(), QByteArray("50.0000\r\n12.5000\r\n\r\n"),
                              kWaitMs);
    sim.process.write("quit\n");
    QVERIFY(sim.process.waitForFinished(kWaitMs));

    QFile file(answers);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each record is the query as it was sent, a tab, and the reply with CR and LF written as
    // escapes, followed by a newline. The set command gets no record.
    QCOMPARE(file.readAll(), QByteArray("outp:stat?\t0\\r\\n\n"
                                        "Sour:freq?\t50.0000\\r\\n\n"
                                        "Sour:voltac?\t12.5000\\r\\n\n"
                                        "*opt?\t\\r\\n\n"));
}

// Every row must end ktrsim with exit code 2 and a message on standard error. "--meter 2" clashes
// with the source's default port, COM2.
void TestKtrSim::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("phases 2") << QStringList{"--phases", "2"};
    QTest::newRow("port 0") << QStringList{"--port", "0"};
    QTest::newRow("meter on the source's port") << QStringList{"--meter", "2"};
    QTest::newRow("negative delay") << QStringList{"--delay", "-1"};
    QTest::newRow("negative reply delay") << QStringList{"--reply-delay-ms", "-5"};
    QTest::newRow("jitter not a number") << QStringList{"--jitter-ms", "x"};
    QTest::newRow("tcp port out of range") << QStringList{"--tcp", "65536"};
    QTest::newRow("tcp for a port not served") << QStringList{"--tcp", "9=0"};
    QTest::newRow("tcp not a number") << QStringList{"--tcp", "x"};
    QTest::newRow("answers file in no folder")
        << QStringList{"--answers", "/nonexistent-folder/answers.txt"};
}

void TestKtrSim::badArguments() {
    QFETCH(QStringList, args);
    Sim sim;
    // start still succeeds because the process itself is launched; ktrsim checks the arguments
    // only after it is running.
    QVERIFY(sim.start(args));
    QVERIFY(sim.process.waitForFinished(kWaitMs));
    QCOMPARE(sim.process.exitCode(), 2);
    QVERIFY(!sim.process.readAllStandardError().isEmpty());
}

QTEST_GUILESS_MAIN(TestKtrSim)
#include "tst_ktrsim.moc"
