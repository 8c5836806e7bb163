/*
 * Tests SerialPort against a pseudo-terminal whose far end the test writes to and reads from. Each
 * case builds a TestHome whose port map and device folders feed a PortMap, and a PtyEnd that
 * enters its terminal in that map under a port number. SerialPort then reaches the terminal
 * through setPort and open. Received bytes come back one CR LF line at a time through
 * lineReceived. The cases cover the line settings, how bytes are split into lines, the receive
 * buffer's limit, handlers that re-enter the event loop, throw, or end the port, closing after an
 * unplug, sending, and the wording of open errors.
 */
#include "PtyEnd.h"
#include "support/TestHome.h"

#include "link/KtrError.h"
#include "link/PortMap.h"
#include "link/SerialPort.h"

#include <QList>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using ktr::KtrError;
using ktr::PortMap;
using ktr::SerialPort;

namespace {

constexpr int kPortNumber = 5;

// One serial port on a pseudo-terminal that the test drives from the far end.
struct Line {
    // Members start in declaration order, so home must come first: map and far both read its
    // folders.
    TestHome home;
    PortMap map{home.portMapDir(), home.devDir()};
    PtyEnd far{home.portMapDir(), kPortNumber};
    // A unique_ptr lets a handler destroy the port while it is delivering a line.
    std::unique_ptr<SerialPort> port = std::make_unique<SerialPort>(map);
    QList<QByteArray> lines;

    Line() {
        port->setPort(kPortNumber);
        // The recording slot is connected first, so any slot a test adds later runs after the line
        // has been stored.
        QObject::connect(port.get(), &SerialPort::lineReceived,
                         [this](const QByteArray& line) { lines.append(line); });
        port->open();
    }
};

// Lets the event loop run until `done` holds or five seconds have passed.
template <typename Condition> bool waitFor(Condition done) {
    // Returns false if the five seconds pass before done holds.
    return QTest::qWaitFor(done, 5000);
}

// An empty string means the open succeeded.
QString openError(SerialPort& port) {
    try {
        port.open();
    } catch (const KtrError& e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    void opensWithTheLineSettings();
    void bytesFromBeforeOpenAreDropped();
    void receivedBytesBecomeLines_data();
    void receivedBytesBecomeLines();
    void overlongRunIsHandedOutWhole();
    void handlerIsNotReentered();
    void handlerMayEndThePort_data();
    void handlerMayEndThePort();
    void handlerErrorDoesNotStopLines();
    void unpluggedPortClosesOnce();
    void sendQueuesTheWholeText();
    void sendOnClosedPortFails();
    void openTwiceAndCloseTwice();
    void openFailureNamesThePath_data();
    void openFailureNamesThePath();
};

void TestSerialPort::opensWithTheLineSettings() {
    Line line;
    QVERIFY(line.port->isOpen());
    // The terminal settings are read from the far end, so they show what open actually applied.
    const termios tio = line.far.terminalSettings();
    QCOMPARE(cfgetispeed(&tio), speed_t(B19200));
    QCOMPARE(cfgetospeed(&tio), speed_t(B19200));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // No parity, one stop bit and no hardware flow control.
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF), tcflag_t(0));
}

void TestSerialPort::bytesFromBeforeOpenAreDropped() {
    TestHome home;
    PortMap map(home.portMapDir(), home.devDir());
    PtyEnd far(home.portMapDir(), kPortNumber);
    // This reply is written before the port opens, and it must not surface as a line.
    far.write("stale reply\r\n");
    SerialPort port(map);
    port.setPort(kPortNumber);
    QList<QByteArray> lines;
    connect(&port, &SerialPort::lineReceived, [&](const QByteArray& l) { lines.append(l); });
    port.open();
    far.write("fresh\r\n");
    QVERIFY(waitFor([&] { return !lines.isEmpty(); }));
    QCOMPARE(lines, QList<QByteArray>{"fresh\r\n"});
}

void TestSerialPort::receivedBytesBecomeLines_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("expected");
    // The number of bytes still buffered at the end: "unfinished" is 10 bytes.
    QTest::addColumn<int>("leftOver");

    QTest::newRow("two lines in one burst") << QList<QByteArray>{"1.234\r\n5.678\r\n"}
                                            << QList<QByteArray>{"1.234\r\n", "5.678\r\n"} << 0;
    QTest::newRow("line split over two writes")
        << QList<QByteArray>{"KTR,", "3000\r\n"} << QList<QByteArray>{"KTR,3000\r\n"} << 0;
    QTest::newRow("line end split between CR and LF")
        << QList<QByteArray>{"OK\r", "\nNEXT\r\n"} << QList<QByteArray>{"OK\r\n", "NEXT\r\n"} << 0;
    // Only the pair CR LF ends a line, so lone LF and CR bytes stay inside it.
    QTest::newRow("bare LF and CR do not end a line")
        << QList<QByteArray>{"a\nb\rc\r\n"} << QList<QByteArray>{"a\nb\rc\r\n"} << 0;
    QTest::newRow("empty line and bytes of all values")
        << QList<QByteArray>{QByteArray("\r\n\x00\xff\xe4\r\n", 7)}
        << QList<QByteArray>{"\r\n", QByteArray("\x00\xff\xe4\r\n", 5)} << 0;
    QTest::newRow("unfinished line waits")
        << QList<QByteArray>{"A\r\nunfinished"} << QList<QByteArray>{"A\r\n"} << 10;
}

void TestSerialPort::receivedBytesBecomeLines() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(int, leftOver);

    Line line;
    qsizetype written = 0;
    for (const QByteArray& chunk : chunks) {
        line.far.write(chunk);
        written += chunk.size();
        // Each chunk arrives on its own before the next is written.
        QVERIFY(waitFor([&] {
            // A chunk is fully accounted for once the bytes delivered as lines plus those still
            // buffered equal all bytes written, so each chunk is read on its own.
            qsizetype delivered = 0;
            for (const QByteArray& l : std::as_const(line.lines))
                delivered += l.size();
            return delivered + line.port->bytesWaiting() == written;
        }));
    }
    QVERIFY(waitFor([&] { return line.lines.size() == expected.size(); }));
    // Lets any extra line come out before the exact list is compared.
    QCoreApplication::processEvents();
    QCOMPARE(line.lines, expected);
    QCOMPARE(line.port->bytesWaiting(), leftOver);
}

void TestSerialPort::overlongRunIsHandedOutWhole() {
    Line line;
    // 9000 bytes with no line end is longer than the receive buffer. A full buffer is handed out
    // as one line, and the rest of the run plus CR LF forms the second line.
    const QByteArray run(9000, 'x');
    line.far.write(run + "\r\nnext\r\n");

    QVERIFY(waitFor([&] { return line.lines.size() == 3; }));
    QCOMPARE(line.lines.at(0), QByteArray(SerialPort::kReceiveBufferSize, 'x'));
    QCOMPARE(line.lines.at(1), QByteArray(9000 - SerialPort::kReceiveBufferSize, 'x') + "\r\n");
    QCOMPARE(line.lines.at(2), QByteArray("next\r\n"));
}

// A handler that shows a modal box runs an event loop; the lines that arrive meanwhile (more
// than the receive buffer holds) wait until it returns and then come in order.
void TestSerialPort::handlerIsNotReentered() {
    TestHome home;
    PortMap map(home.portMapDir(), home.devDir());
    PtyEnd far(home.portMapDir(), kPortNumber);
    SerialPort port(map);
    port.setPort(kPortNumber);

    // "B" and "C", then 300 lines of 62 bytes each (60 padded digits plus CR LF), 18606 bytes in
    // all.
    QByteArray later = "B\r\nC\r\n";
    for (int i = 0; i < 300; ++i)
        later += QByteArray::number(i).rightJustified(60, '.') + "\r\n";
    // The wait can only reach what the buffer holds, hence the smaller of the two sizes.
    const qsizetype waitingTarget = qMin<qsizetype>(later.size(), SerialPort::kReceiveBufferSize);

    QList<QByteArray> lines;
    // depth counts nested handler calls. deepest records the highest level reached, which must
    // stay at 1.
    int depth = 0;
    int deepest = 0;
    bool laterArrivedInside = false;
    connect(&port, &SerialPort::lineReceived, [&](const QByteArray& line) {
        deepest = qMax(deepest, ++depth);
        lines.append(line);
        if (line == "A\r\n") {
            far.write(later);
            // qWaitFor spins the event loop inside the handler, as a modal box would. The port
            // must buffer the bytes meanwhile and not emit again.
            laterArrivedInside = waitFor([&] { return port.bytesWaiting() >= waitingTarget; });
        }
        --depth;
    });
    port.open();
    far.write("A\r\n");

    // 303 lines: A, B, C and the 300 numbered lines.
    QVERIFY(waitFor([&] { return lines.size() == 303; }));
    QVERIFY(laterArrivedInside);
    QCOMPARE(deepest, 1);
    QCOMPARE(lines.at(0), QByteArray("A\r\n"));
    QCOMPARE(lines.at(1), QByteArray("B\r\n"));
    QCOMPARE(lines.at(2), QByteArray("C\r\n"));
    for (int i = 0; i < 300; ++i)
        QCOMPARE(lines.at(3 + i), QByteArray::number(i).rightJustified(60, '.') + "\r\n");
}

void TestSerialPort::handlerMayEndThePort_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("closed in the handler") << false;
    QTest::newRow("destroyed in the handler") << true;
}

void TestSerialPort::handlerMayEndThePort() {
    QFETCH(bool, destroy);
    Line line;
    // This slot runs after Line's recording slot, so "first" is stored before the port is closed
    // or destroyed, and "second" must never be delivered.
    QObject::connect(line.port.get(), &SerialPort::lineReceived, [&] {
        if (destroy)
            line.port.reset();
        else
            line.port->close();
    });
    line.far.write("first\r\nsecond\r\n");

    QVERIFY(waitFor([&] { return !line.lines.isEmpty(); }));
    QCoreApplication::processEvents();
    QCOMPARE(line.lines, QList<QByteArray>{"first\r\n"});
    if (!destroy) {
        QVERIFY(!line.port->isOpen());
        // Closing also throws away the buffered "second" line.
        QCOMPARE(line.port->bytesWaiting(), 0);
    }
}

void TestSerialPort::handlerErrorDoesNotStopLines() {
    Line line;
    // The recording slot has already stored "bad" before this slot throws, and the port must still
    // deliver "good".
    QObject::connect(line.port.get(), &SerialPort::lineReceived, [](const QByteArray& l) {
        if (l == "bad\r\n")
            throw KtrError(QStringLiteral("handler failed"));
    });
    line.far.write("bad\r\ngood\r\n");
    QVERIFY(waitFor([&] { return line.lines.size() == 2; }));
    QCOMPARE(line.lines, (QList<QByteArray>{"bad\r\n", "good\r\n"}));
}

void TestSerialPort::unpluggedPortClosesOnce() {
    Line line;
    QSignalSpy closed(line.port.get(), &SerialPort::closedByError);
    line.far.write("last\r\n");
    QVERIFY(waitFor([&] { return line.lines.size() == 1; }));

    // Closing the master side stands in for pulling the adapter out.
    line.far.closeMaster();
    QVERIFY(waitFor([&] { return !line.port->isOpen(); }));
    // The port stays closed and quiet: no further reports however long the loop runs.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(closed.count(), 1);
    // The first signal argument is the reason, which must not be empty.
    QVERIFY(!closed.at(0).at(0).toString().isEmpty());
    QVERIFY(!line.port->isOpen());
    QCOMPARE(line.lines, QList<QByteArray>{"last\r\n"});
}

void TestSerialPort::sendQueuesTheWholeText() {
    Line line;
    // An empty send adds nothing, so the far end gets 11 bytes then 3, 14 in all.
    line.port->send("");
    line.port->send("meas:volt?\n");
    line.port->send(QByteArray("\xe4\xb5\n", 3));
    const QByteArray expected = QByteArray("meas:volt?\n\xe4\xb5\n", 14);
    QVERIFY(waitFor([&] { return line.far.received().size() >= expected.size(); }));
    QCOMPARE(line.far.received(), expected);
}

void TestSerialPort::sendOnClosedPortFails() {
    TestHome home;
    PortMap map(home.portMapDir(), home.devDir());
    SerialPort port(map);
    // The port is never opened, so send must throw.
    port.setPort(kPortNumber);
    try {
        port.send("x\n");
        QFAIL("send on a closed port went through");
    } catch (const KtrError& e) {
        QCOMPARE(e.message(), QStringLiteral("Port not open"));
    }
}

void TestSerialPort::openTwiceAndCloseTwice() {
    Line line;
    // Opening an open port must leave it open and still receiving.
    line.port->open();
    QVERIFY(line.port->isOpen());
    line.far.write("still here\r\n");
    QVERIFY(waitFor([&] { return line.lines.size() == 1; }));
    line.port->close();
    line.port->close();
    QVERIFY(!line.port->isOpen());
    line.port->open();
    QVERIFY(line.port->isOpen());
}

void TestSerialPort::openFailureNamesThePath_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("why");
    QTest::newRow("link to a missing device")
        << QStringLiteral("missing") << QStringLiteral("no such device (unplugged");
    QTest::newRow("number that nothing gives")
        << QStringLiteral("unmapped") << QStringLiteral("nothing gives COM9");
    QTest::newRow("held by another port")
        << QStringLiteral("held") << QStringLiteral("access denied, or the port is held by another");
}

void TestSerialPort::openFailureNamesThePath() {
    QFETCH(QString, situation);
    TestHome home;
    PortMap map(home.portMapDir(), home.devDir());
    PtyEnd far(home.portMapDir(), 2);
    SerialPort holder(map);
    holder.setPort(2);
    // The holder takes COM2 first, so a second port opening the same terminal is refused.
    holder.open();

    SerialPort port(map);
    QString expectedPath;
    if (situation == QLatin1String("missing")) {
        expectedPath = home.file(QStringLiteral("gone/ttyUSB7"));
        // com7 is a symlink to a path that does not exist, and the message must name the link's
        // target.
        QVERIFY(QFile::link(expectedPath, home.portMapDir() + QStringLiteral("/com7")));
        port.setPort(7);
    } else if (situation == QLatin1String("unmapped")) {
        // No entry exists for 9, so the message quotes the map path that would give it.
        expectedPath = home.portMapDir() + QStringLiteral("/com9");
        port.setPort(9);
    } else {
        expectedPath = far.path();
        port.setPort(2);
    }
    QFETCH(QString, why);
    const QString message = openError(port);
    // The path as quoted, then what went wrong in words (the system's text after them).
    QVERIFY2(message.startsWith(QStringLiteral("Cannot open port '") + expectedPath + "': " + why),
             qPrintable(message));
    QVERIFY(!port.isOpen());
    // The failed open must not disturb the port that already holds the terminal.
    QVERIFY(holder.isOpen());
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
