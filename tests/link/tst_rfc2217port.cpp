// A port whose port map entry is a serial device server with the serial port option: the
// negotiation and the settings as a server sees them, a refused setting, and the data's byte 255.
#include "SocketPeer.h"
#include "support/TestHome.h"

#include "link/KtrError.h"
#include "link/PortMap.h"
#include "link/Rfc2217Transport.h"
#include "link/SerialPort.h"
#include "link/TelnetCodec.h"

#include <QFile>
#include <QTest>

using namespace ktr;
using Codec = TelnetCodec;

namespace {

constexpr int kPortNumber = 7;
constexpr int kWaitMs = 5000;

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A serial device server played by the test: it takes the option, acknowledges each setting
// with the value asked for unless told otherwise, and keeps the data it received.
struct FakeServer {
    enum class Mode { Agree, RefuseBaud, RefuseParity, NoOption, Silent };

    SocketPeer peer;
    Mode mode = Mode::Agree;
    Codec codec;
    QByteArray data;                  // the data bytes, Telnet taken out
    std::vector<QByteArray> settings; // the subnegotiations of the option, in order

    explicit FakeServer(Mode m) : mode(m) {
        peer.setOnReceived([this](const QByteArray& in) {
            std::vector<Codec::Event> events;
            codec.decode(in, data, events);
            for (const Codec::Event& e : events)
                answer(e);
        });
    }
    void answer(const Codec::Event& e) {
        if (mode == Mode::Silent)
            return;
        if (e.kind == Codec::Event::Kind::Will && e.option == Codec::kComPortOption) {
            const quint8 verb = mode == Mode::NoOption ? Codec::kDont : Codec::kDo;
            // What a real server says on its own as well: options nobody asked for.
            peer.send(Codec::command(Codec::kWill, 1) + Codec::command(Codec::kDo, 24) +
                      Codec::command(verb, Codec::kComPortOption) +
                      Codec::command(Codec::kWill, Codec::kBinary));
        }
        if (e.kind == Codec::Event::Kind::Subnegotiation && e.option == Codec::kComPortOption) {
            settings.push_back(e.payload);
            QByteArray value = e.payload.mid(1);
            const quint8 command = quint8(e.payload.at(0));
            if (mode == Mode::RefuseBaud && command == Rfc2217Transport::kSetBaudRate)
                value = bytes({0, 0, 0x25, 0x80}); // 9600
            if (mode == Mode::RefuseParity && command == Rfc2217Transport::kSetParity)
                value = bytes({3}); // even
            if (command == Rfc2217Transport::kSetControl && quint8(value.at(0)) != 1)
                return; // modem lines of a terminal that has none: no answer
            // A line state notice between the answers, as servers send them.
            peer.send(Codec::subnegotiation(Codec::kComPortOption, bytes({106, 0x60})) +
                      Codec::subnegotiation(Codec::kComPortOption,
                                            QByteArray(1, char(command + 100)) + value));
        }
    }
};

void enterAddress(const TestHome& home, const QByteArray& address) {
    QFile f(home.portMapDir() + QStringLiteral("/com") + QString::number(kPortNumber));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(address + '\n');
}

} // namespace

class TestRfc2217Port : public QObject {
    Q_OBJECT
private slots:
    void settingsAndData();
    void openFails_data();
    void openFails();
};

void TestRfc2217Port::settingsAndData() {
    TestHome home;
    FakeServer server(FakeServer::Mode::Agree);
    enterAddress(home, server.peer.address("rfc2217"));
    const PortMap map(home.portMapDir(), home.devDir());
    SerialPort port(map);
    port.setPort(kPortNumber);
    QList<QByteArray> lines;
    QObject::connect(&port, &SerialPort::lineReceived,
                     [&](const QByteArray& line) { lines.append(line); });
    port.open();
    QVERIFY(port.isOpen());

    // The settings of a local port, in the recommended order: 19200 baud, 8 bits, no parity,
    // 1 stop bit, no flow control, DTR and RTS on.
    QCOMPARE(server.settings, (std::vector<QByteArray>{bytes({1, 0, 0, 0x4b, 0}), bytes({2, 8}),
                                                       bytes({3, 1}), bytes({4, 1}), bytes({5, 1}),
                                                       bytes({5, 8}), bytes({5, 11})}));
    // Options nobody asked for are turned down, once.
    QVERIFY(server.peer.received().contains(Codec::command(Codec::kDont, 1)));
    QVERIFY(server.peer.received().contains(Codec::command(Codec::kWont, 24)));
    QVERIFY(server.data.isEmpty());

    // A command holding byte 255 goes out with it doubled; a reply holding it comes in single,
    // with Telnet commands in the middle of the data left out.
    port.send(QByteArray("SYST:TEXT \xff\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(server.data, QByteArray("SYST:TEXT \xff\r\n"), kWaitMs);
    QVERIFY(server.peer.received().endsWith(QByteArray("SYST:TEXT \xff\xff\r\n")));
    server.peer.send(QByteArray("23") + bytes({255, 241}) + QByteArray("0 \xff\xff") +
                     Codec::subnegotiation(Codec::kComPortOption, bytes({107, 0x30})) +
                     QByteArray("V\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(lines, QList<QByteArray>{QByteArray("230 \xffV\r\n")}, kWaitMs);

    server.peer.hangUp(false);
    QTRY_VERIFY_WITH_TIMEOUT(!port.isOpen(), kWaitMs);
}

void TestRfc2217Port::openFails_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason");

    QTest::newRow("baud rate refused")
        << int(FakeServer::Mode::RefuseBaud)
        << "the serial device server refused the baud rate 19200 (it set 9600)";
    QTest::newRow("parity refused")
        << int(FakeServer::Mode::RefuseParity)
        << "the serial device server refused the parity none (it set even)";
    QTest::newRow("no serial port option")
        << int(FakeServer::Mode::NoOption)
        << "the server refuses the serial port option (RFC 2217): is the port set up for RFC "
           "2217, not raw TCP?";
    QTest::newRow("raw port, no Telnet")
        << int(FakeServer::Mode::Silent)
        << "the serial device server did not take the serial port settings within 3 s (does it "
           "speak RFC 2217 on this port?)";
}

void TestRfc2217Port::openFails() {
    QFETCH(int, mode);
    QFETCH(QString, reason);
    TestHome home;
    FakeServer server(static_cast<FakeServer::Mode>(mode));
    enterAddress(home, server.peer.address("rfc2217"));
    const PortMap map(home.portMapDir(), home.devDir());
    SerialPort port(map);
    port.setPort(kPortNumber);
    QString error;
    try {
        port.open();
    } catch (const KtrError& e) {
        error = e.message();
    }
    QVERIFY(!port.isOpen());
    QCOMPARE(error, QStringLiteral("COM7 (%1): %2")
                        .arg(QString::fromLatin1(server.peer.address("rfc2217")), reason));
}

QTEST_GUILESS_MAIN(TestRfc2217Port)
#include "tst_rfc2217port.moc"
