/*
 * Checks how network addresses are parsed and how port map entry files that hold them are read.
 * parse() rows give accepted text with its normalised form, host and port, or rejected text with a
 * part of the reason. Entry-file rows write one com<N> file and check what PortMap makes of it: a
 * Network entry that is enumerated without any connection, or a Malformed one whose problem names
 * the file and which is left out of the list. The last two tests put such entries beside
 * pseudo-terminal entries and follow a bad one through probing, the error log and a failed open.
 */
#include "PtyEnd.h"
#include "support/TestHome.h"

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/KtrError.h"
#include "link/PortAddress.h"
#include "link/PortMap.h"
#include "link/SerialPort.h"

#include <QFile>
#include <QTest>

using namespace ktr;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Entry files are named com followed by the port number, so 7 gives com7.
QString mapFile(const TestHome& home, int n) {
    return home.portMapDir() + QStringLiteral("/com") + QString::number(n);
}

} // namespace

// Addresses of instruments on the network in the port map: what an entry file may hold, and how
// a bad one shows.
class TestPortAddress : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void entryFile_data();
    void entryFile();
    void malformedEntryIsMissingAndReported();
    void deviceLinkBesideAnAddress();
};

void TestPortAddress::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // the address as text() writes it; empty when malformed
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("reason"); // a part of the reason when malformed

    // Accepted rows: text() writes the address back in its normalised form.
    QTest::newRow("raw socket, IPv4") << "tcp://127.0.0.1:5025" << "tcp://127.0.0.1:5025"
                                      << "127.0.0.1" << 5025 << "";
    QTest::newRow("device server by name") << "rfc2217://ts-lab3.example.com:2217"
                                           << "rfc2217://ts-lab3.example.com:2217"
                                           << "ts-lab3.example.com" << 2217 << "";
    // The scheme is matched without regard to case and written back in lower case.
    QTest::newRow("scheme in capitals") << "TCP://localhost:1" << "tcp://localhost:1"
                                        << "localhost" << 1 << "";
    // The host is kept without brackets; text() puts them back around an IPv6 host.
    QTest::newRow("IPv6 in brackets") << "tcp://[::1]:5025" << "tcp://[::1]:5025" << "::1"
                                      << 5025 << "";
    QTest::newRow("full IPv6") << "rfc2217://[2001:db8::17]:65535"
                               << "rfc2217://[2001:db8::17]:65535" << "2001:db8::17" << 65535
                               << "";

    // Rejected rows: shown is empty, and the reason column is a substring expected in the
    // explanation.
    QTest::newRow("no scheme") << "127.0.0.1:5025" << "" << "" << 0 << "tcp://HOST:PORT";
    QTest::newRow("unknown scheme") << "http://127.0.0.1:80" << "" << "" << 0
                                    << "unknown kind of address 'http'";
    QTest::newRow("missing port") << "tcp://127.0.0.1" << "" << "" << 0 << "no port";
    QTest::newRow("empty port") << "tcp://127.0.0.1:" << "" << "" << 0 << "no port";
    QTest::newRow("port 0") << "tcp://127.0.0.1:0" << "" << "" << 0
                            << "port 0 out of range 1 to 65535";
    QTest::newRow("port 65536") << "tcp://127.0.0.1:65536" << "" << "" << 0
                                << "port 65536 out of range 1 to 65535";
    // Twenty digits overflow any integer width, and the reason still speaks of range rather than
    // of a missing number.
    QTest::newRow("huge port") << "tcp://h:99999999999999999999" << "" << "" << 0
                               << "out of range";
    // A sign is not a digit, so -1 reads as no port number rather than as out of range; a path
    // after the port fails the same way.
    QTest::newRow("negative port") << "tcp://h:-1" << "" << "" << 0 << "no port number";
    QTest::newRow("path after port") << "tcp://h:5025/x" << "" << "" << 0 << "no port number";
    QTest::newRow("no host") << "tcp://:5025" << "" << "" << 0 << "no host";
    // Unbracketed colons leave host and port ambiguous, so an IPv6 host must be in brackets.
    QTest::newRow("IPv6 without brackets") << "tcp://::1:5025" << "" << "" << 0
                                           << "in brackets";
    QTest::newRow("IPv6 bracket not closed") << "tcp://[::1:5025" << "" << "" << 0 << "']'";
    QTest::newRow("IPv6 without port") << "tcp://[::1]" << "" << "" << 0 << "no port";
    // Brackets are only for IPv6, so an IPv4 literal inside them is refused.
    QTest::newRow("IPv4 in brackets") << "tcp://[10.0.0.1]:5025" << "" << "" << 0
                                      << "no IPv6 address";
    // 300 is above 255 and 10.0.0 has three parts, so neither passes as an IPv4 address or as a
    // host name.
    QTest::newRow("bad IPv4") << "tcp://300.1.1.1:5025" << "" << "" << 0
                              << "no host name or IPv4";
    QTest::newRow("short IPv4") << "tcp://10.0.0:5025" << "" << "" << 0
                                << "no host name or IPv4";
    // The underscore, and the user part before @, fall outside the characters a host name may
    // have.
    QTest::newRow("bad name") << "tcp://lab_3:5025" << "" << "" << 0 << "no host name";
    QTest::newRow("user part") << "tcp://me@host:5025" << "" << "" << 0 << "no host name";
}

void TestPortAddress::parse() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, reason);

    PortAddress address;
    QString why;
    // why is only read when parse() fails.
    const bool ok = PortAddress::parse(text, address, why);
    // A non-empty shown column marks a row that must parse.
    QCOMPARE(ok, !shown.isEmpty());
    if (ok) {
        QCOMPARE(address.text(), shown);
        QCOMPARE(address.host, host);
        QCOMPARE(int(address.port), port);
    } else {
        QVERIFY2(why.contains(reason), qPrintable(why));
    }
}

void TestPortAddress::entryFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("path");   // devicePath(); empty when the entry is malformed
    QTest::addColumn<QString>("reason"); // a part of the problem when malformed

    // Valid entry rows: devicePath() returns the address text itself.
    QTest::newRow("one line") << QByteArray("tcp://127.0.0.1:5025\n") << "tcp://127.0.0.1:5025"
                              << "";
    QTest::newRow("no line end") << QByteArray("rfc2217://[::1]:2217")
                                 << "rfc2217://[::1]:2217" << "";
    // Surrounding blanks and the CR LF line end are trimmed before parsing.
    QTest::newRow("CR LF and blanks") << QByteArray("  tcp://lab:5025 \r\n")
                                      << "tcp://lab:5025" << "";
    QTest::newRow("empty") << QByteArray() << "" << "empty";
    // A second line makes the entry malformed even though both lines are valid addresses.
    QTest::newRow("two lines") << QByteArray("tcp://a:1\ntcp://b:2\n") << ""
                               << "more than one line";
    // 9 + 600 = 609 bytes, above the 512-byte limit.
    QTest::newRow("too long") << QByteArray("tcp://a:1") + QByteArray(600, ' ') << ""
                              << "longer than 512 bytes";
    // The explicit length 11 keeps the NUL inside the array; without it the constructor would stop
    // at the NUL.
    QTest::newRow("binary") << QByteArray("tcp://a\0b:1", 11) << "" << "control characters";
    // The file itself is well formed, so the parse error of the address is carried into the
    // problem.
    QTest::newRow("port out of range") << QByteArray("tcp://127.0.0.1:65536\n") << ""
                                       << "port 65536 out of range";
}

void TestPortAddress::entryFile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, path);
    QFETCH(QString, reason);

    TestHome home;
    writeFile(mapFile(home, 7), content);
    const PortMap map(home.portMapDir(), home.devDir());
    QCOMPARE(map.devicePath(7), path);
    const PortMap::MapEntry entry = map.mapEntry(7);
    if (path.isEmpty()) {
        QCOMPARE(entry.kind, PortMap::MapEntry::Kind::Malformed);
        // The problem starts with the entry file's path and a colon, so the operator can find the
        // file.
        QVERIFY2(entry.problem.startsWith(mapFile(home, 7) + QStringLiteral(": ")),
                 qPrintable(entry.problem));
        QVERIFY2(entry.problem.contains(reason), qPrintable(entry.problem));
        // The same problem is listed once among the map's entry problems.
        QCOMPARE(map.entryProblems(), QStringList{entry.problem});
        // A malformed entry is not offered as a port.
        QCOMPARE(map.enumerate(), QStringList());
    } else {
        QCOMPARE(entry.kind, PortMap::MapEntry::Kind::Network);
        QCOMPARE(map.entryProblems(), QStringList());
        // Present without connecting anywhere.
        QCOMPARE(map.enumerate(), QStringList{QStringLiteral("7")});
    }
}

void TestPortAddress::malformedEntryIsMissingAndReported() {
    TestHome home;
    // A pseudo-terminal entry at number 2 serves as the source port.
    PtyEnd source(home.portMapDir(), 2);
    // Entry 4 has no port and is malformed; entry 5 is a valid network address.
    writeFile(mapFile(home, 4), "tcp://127.0.0.1\n");
    writeFile(mapFile(home, 5), "tcp://127.0.0.1:5025\n");
    // A node in the device folder must not take the number of the bad entry.
    writeFile(home.devDir() + QStringLiteral("/ttyS0"), "");
    // The plain file ttyS0 takes number 1, while 4 stays taken by the malformed entry and maps to
    // nothing.
    const PortMap map(home.portMapDir(), home.devDir());
    QCOMPARE(map.devicePath(4), QString());
    QCOMPARE(map.devicePath(1), home.devDir() + QStringLiteral("/ttyS0"));

    IoSettings settings;
    settings.serialPort = QStringLiteral("2");
    CommLog log;
    GpibLibrary gpib{QStringList{QStringLiteral("libdoesnotexist.so")}};
    InstrumentLink link{settings, log, gpib, map};
    link.setupPorts();
    link.probeSerialPorts();
    // The other numbers still work: the source's port is open, the network entry is found.
    QVERIFY(link.sourcePort().isOpen());
    // ttyS0 is a plain file and no terminal and 4 is malformed, so only the pseudo-terminal at 2
    // and the network entry at 5 are found.
    QCOMPARE(link.foundPorts(), (QStringList{"2", "5"}));
    // Exactly one error is logged, naming the entry file and the parse reason.
    QCOMPARE(log.errors(),
             QStringList{QStringLiteral("Port map entry ignored: ") + mapFile(home, 4) +
                         QStringLiteral(": no port after the host")});

    // A SerialPort opened through the same map meets the entry's problem at open time.
    SerialPort port(map);
    port.setPort(4);
    try {
        port.open();
        QFAIL("a malformed entry opened");
    } catch (const KtrError& e) {
        // The open error quotes the entry path as the port name and then repeats the whole entry
        // problem, path included.
        QCOMPARE(e.message(), QStringLiteral("Cannot open port '") + mapFile(home, 4) +
                                  QStringLiteral("': the port map entry holds no valid address: ") +
                                  mapFile(home, 4) + QStringLiteral(": no port after the host"));
    }
}

void TestPortAddress::deviceLinkBesideAnAddress() {
    TestHome home;
    // A pseudo-terminal entry at 3 stands beside a network entry at 4.
    PtyEnd meter(home.portMapDir(), 3);
    writeFile(mapFile(home, 4), "rfc2217://[fe80::1]:2217\n");
    const PortMap map(home.portMapDir(), home.devDir());
    // A device entry resolves to the pseudo-terminal's path, a network entry to its address text.
    QCOMPARE(map.mapEntry(3).kind, PortMap::MapEntry::Kind::Device);
    QCOMPARE(map.devicePath(3), meter.path());
    QCOMPARE(map.mapEntry(4).kind, PortMap::MapEntry::Kind::Network);
    QCOMPARE(map.mapEntry(4).address.scheme, PortAddress::Scheme::Rfc2217);
    QCOMPARE(map.devicePath(4), QStringLiteral("rfc2217://[fe80::1]:2217"));
    // Both kinds are enumerated, in number order.
    QCOMPARE(map.enumerate(), (QStringList{"3", "4"}));
}

QTEST_GUILESS_MAIN(TestPortAddress)
#include "tst_portaddress.moc"
