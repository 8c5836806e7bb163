// A port whose port map entry is the address of an instrument on the network: line mode over a
// raw socket (IPv4 and IPv6, the socket's options), the errors of connecting, and a peer that
// goes away.
#include "SocketPeer.h"
#include "support/EventLoopStill.h"
#include "support/TestHome.h"

#include "link/KtrError.h"
#include "link/PortMap.h"
#include "link/SerialPort.h"
#include "link/TcpTransport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace ktr;

namespace {

constexpr int kPortNumber = 7;
constexpr int kWaitMs = 5000;
// How long the event loop may stand still while a port connects: far less than an attempt that
// blocked would take (the whole 3 s), with room for a machine whose cores are busy with other
// tests. How short the pauses really are is a figure for a benchmark, not for this test.
constexpr qint64 kMaxStillMs = 1000;

void enterAddress(const TestHome& home, const QByteArray& address) {
    QFile f(home.portMapDir() + QStringLiteral("/com") + QString::number(kPortNumber));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(address + '\n');
}

// An option of the socket of this process whose own port is `localPort` (-1: no such socket).
int socketOption(quint16 localPort, int level, int option) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = name.toInt();
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            continue;
        quint16 port = 0;
        if (addr.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
        else if (addr.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
        else
            continue;
        if (port != localPort)
            continue;
        int value = 0;
        socklen_t size = sizeof value;
        if (::getsockopt(fd, level, option, &value, &size) == 0)
            return value;
    }
    return -1;
}

QString openError(SerialPort& port) {
    try {
        port.open();
    } catch (const KtrError& e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestTcpPort : public QObject {
    Q_OBJECT
private slots:
    void linesBothWays_data();
    void linesBothWays();
    void connectFails_data();
    void connectFails();
    void peerGoesAway_data();
    void peerGoesAway();
};

void TestTcpPort::linesBothWays_data() {
    QTest::addColumn<QHostAddress>("host");
    QTest::newRow("IPv4") << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("IPv6") << QHostAddress(QHostAddress::LocalHostIPv6);
}

void TestTcpPort::linesBothWays() {
    QFETCH(QHostAddress, host);
    if (QTcpServer probe; !probe.listen(host, 0))
        QSKIP(qPrintable(QStringLiteral("This machine has no %1").arg(host.toString())));
    TestHome home;
    SocketPeer peer(host);
    enterAddress(home, peer.address());
    const PortMap map(home.portMapDir(), home.devDir());
    SerialPort port(map);
    port.setPort(kPortNumber);
    QList<QByteArray> lines;
    QObject::connect(&port, &SerialPort::lineReceived,
                     [&](const QByteArray& line) { lines.append(line); });
    QCOMPARE(port.devicePath(), QString::fromLatin1(peer.address()));
    port.open();
    QVERIFY(port.isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(peer.connections(), 1, kWaitMs);
    // Replies go out at once (no waiting to fill a packet), and a peer that vanished without a
    // word is found out even on a quiet link.
    const quint16 ours = peer.client()->peerPort();
    QTRY_COMPARE_WITH_TIMEOUT(socketOption(ours, IPPROTO_TCP, TCP_NODELAY), 1, kWaitMs);
    QCOMPARE(socketOption(ours, SOL_SOCKET, SO_KEEPALIVE), 1);

    port.send("meas:volt?\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(peer.received(), QByteArray("meas:volt?\r\n"), kWaitMs);
    // Split across packets, two in one, Latin-1 and byte 255 unchanged.
    peer.send("230.0");
    QTest::qWait(20);
    peer.send("000\r\nOK \xb0\xff\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 2, kWaitMs);
    QCOMPARE(lines, (QList<QByteArray>{"230.0000\r\n", "OK \xb0\xff\r\n"}));

    // A line whose bytes arrived while the thread was busy is handed out on request.
    peer.send("late\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(port.bytesWaiting() > 0 || lines.size() == 3, kWaitMs);
    port.readArrived();
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 3, kWaitMs);

    port.close();
    QVERIFY(!port.isOpen());
    QVERIFY_THROWS_EXCEPTION(KtrError, port.send("x\r\n"));
    port.open(); // connects again
    QTRY_COMPARE_WITH_TIMEOUT(peer.connections(), 2, kWaitMs);
}

void TestTcpPort::connectFails_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // after "COM7 (<address>): "

    QTest::newRow("refused") << "refused"
                             << "Connection refused";
    QTest::newRow("unreachable") << "black hole"
                                 << "Connection timed out (no answer within 3 s)";
    QTest::newRow("name that does not resolve") << "no name"
                                                << "";
}

// The attempt ends with the port's number, its address and the system's reason, and the event
// loop turns all the while.
void TestTcpPort::connectFails() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    TestHome home;
    std::unique_ptr<BlackHole> hole;
    QByteArray address;
    if (kind == QStringLiteral("refused")) {
        SocketPeer closed; // a port that was free a moment ago
        address = closed.address();
    } else if (kind == QStringLiteral("black hole")) {
        hole = std::make_unique<BlackHole>();
        address = "tcp://127.0.0.1:" + QByteArray::number(hole->port());
    } else {
        address = "tcp://no-such-host.invalid:5025";
    }
    enterAddress(home, address);
    const PortMap map(home.portMapDir(), home.devDir());
    SerialPort port(map);
    port.setPort(kPortNumber);

    QString error;
    QElapsedTimer took;
    took.start();
    const qint64 still = longestStill([&] { error = openError(port); });
    QVERIFY(!port.isOpen());
    const QString prefix = QStringLiteral("COM7 (%1): ").arg(QString::fromLatin1(address));
    QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
    if (!reason.isEmpty())
        QCOMPARE(error, prefix + reason);
    QVERIFY2(still < kMaxStillMs, qPrintable(QStringLiteral("still for %1 ms").arg(still)));
    QVERIFY(took.elapsed() < TcpTransport::kConnectTimeout.count() + 2000);
}

void TestTcpPort::peerGoesAway_data() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("closed") << false;
    QTest::newRow("reset") << true;
}

// The instrument is switched off: the port closes itself and says so once, like an adapter
// pulled out; connecting again works once the instrument listens.
void TestTcpPort::peerGoesAway() {
    QFETCH(bool, reset);

    TestHome home;
    SocketPeer peer;
    enterAddress(home, peer.address());
    const PortMap map(home.portMapDir(), home.devDir());
    SerialPort port(map);
    port.setPort(kPortNumber);
    QSignalSpy closed(&port, &SerialPort::closedByError);
    port.open();
    QTRY_VERIFY_WITH_TIMEOUT(peer.client() != nullptr, kWaitMs);

    peer.hangUp(reset);
    QTRY_VERIFY_WITH_TIMEOUT(!port.isOpen(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kWaitMs);
    const QString reason = closed.at(0).at(0).toString();
    QVERIFY2(reason.startsWith(QStringLiteral("the connection is gone")), qPrintable(reason));
    QVERIFY_THROWS_EXCEPTION(KtrError, port.send("x\r\n"));
    QTest::qWait(50);
    QCOMPARE(closed.count(), 1);

    port.open();
    QVERIFY(port.isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(peer.connections(), 2, kWaitMs);
}

QTEST_GUILESS_MAIN(TestTcpPort)
#include "tst_tcpport.moc"
