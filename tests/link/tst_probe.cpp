/*
 * Drives InstrumentLink and PortMap against pseudo-terminals placed in a temporary port map
 * folder. Bench builds the whole link over one TestHome; its tests run setupPorts() and then
 * probeSerialPorts(), after which the found ports, the log lines and the open state of each port
 * slot are checked. Other tests look at PortMap alone: which entries enumerate() leaves out
 * because they are held, are no terminal or point nowhere, with the reason openProblem() gives,
 * and how devicePath() numbers the nodes of the device folder around the map's own entries.
 */
#include "PtyEnd.h"
#include "support/TestHome.h"

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/KtrError.h"
#include "link/PortMap.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <memory>
#include <sys/ioctl.h>
#include <vector>

using namespace ktr;

namespace {

// Copies log.lines() into a QStringList for comparison with the expected lines.
QStringList logLines(const CommLog& log) {
    QStringList lines;
    for (const QString& line : log.lines())
        lines.append(line);
    return lines;
}

// Creates an empty file or empties an existing one; the file is closed when f goes out of scope.
void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// A link whose port map holds pseudo-terminals at the given numbers; the device folder is
// empty, so only they are present.
struct Bench {
    TestHome home;
    // Built from home's folders, so home must be declared before it.
    PortMap map{home.portMapDir(), home.devDir()};
    std::vector<std::unique_ptr<PtyEnd>> ptys;
    IoSettings settings;
    CommLog log;
    GpibLibrary gpib{QStringList{QStringLiteral("libdoesnotexist.so")}};
    // Members are built in declaration order, so settings, log, gpib and map all exist before link
    // takes them; the pseudo-terminals are added afterwards, in the constructor body.
    InstrumentLink link{settings, log, gpib, map};

    explicit Bench(const QList<int>& present) {
        for (int n : present)
            ptys.push_back(std::make_unique<PtyEnd>(home.portMapDir(), n));
    }
    // Indexes follow the order of the list given to the constructor, not port numbers: for
    // Bench({3, 4}), pty(1) is number 4.
    PtyEnd& pty(int index) { return *ptys.at(static_cast<size_t>(index)); }
};

} // namespace

class TestProbe : public QObject {
    Q_OBJECT
private slots:
    void probeLogsAndOpensTheSourcePort_data();
    void probeLogsAndOpensTheSourcePort();
    void setupGivesPortNumbers();
    void setupRejectsAPortThatIsNoNumber();
    void linesCarryTheirPortIndex();
    void sendToSourceInSerialMode();
    void heldPortsAreNotPresent();
    void enumerateSkipsWhatIsNoTerminal();
    void automaticNumbering_data();
    void automaticNumbering();
    void mapFolderFollowsTheConfigHome();
};

void TestProbe::probeLogsAndOpensTheSourcePort_data() {
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<QString>("sourcePort");
    QTest::addColumn<bool>("serialMode");
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<bool>("opened");

    // Ports are created as 4, 1, 3 but logged in ascending order; each line gives the count of
    // found ports, and the open line follows the source's own found line.
    QTest::newRow("COM1, COM3, COM4 with the source on COM3")
        << QList<int>{4, 1, 3} << QStringLiteral("3") << true
        << QStringList{"> COM1: port found - Ports: 3", "> COM3: port found - Ports: 3",
                       "> COM3: port opend", "> COM4: port found - Ports: 3"}
        << true;
    // With its port absent the source is neither opened nor logged as opened, and the link is not
    // ready.
    QTest::newRow("source port absent") << QList<int>{1} << QStringLiteral("3") << true
                                        << QStringList{"> COM1: port found - Ports: 1"} << false;
    // Serial mode off: the ports are still listed, but the source is not opened.
    QTest::newRow("GPIB mode lists the ports and opens none")
        << QList<int>{1, 3, 4} << QStringLiteral("3") << false
        << QStringList{"> COM1: port found - Ports: 3", "> COM3: port found - Ports: 3",
                       "> COM4: port found - Ports: 3"}
        << false;
    // Numbers are neither padded nor limited to one digit, and 256 sorts after 12 as a number.
    QTest::newRow("numbers above nine")
        << QList<int>{12, 256} << QStringLiteral("12") << true
        << QStringList{"> COM12: port found - Ports: 2", "> COM12: port opend",
                       "> COM256: port found - Ports: 2"}
        << true;
    // No port gives no log line at all.
    QTest::newRow("no port at all")
        << QList<int>{} << QStringLiteral("2") << true << QStringList{} << false;
}

void TestProbe::probeLogsAndOpensTheSourcePort() {
    QFETCH(QList<int>, present);
    QFETCH(QString, sourcePort);
    QFETCH(bool, serialMode);
    QFETCH(QStringList, expectedLog);
    QFETCH(bool, opened);

    Bench bench(present);
    bench.settings.serialPort = sourcePort;
    bench.link.setSerialMode(serialMode);
    bench.link.setupPorts();
    bench.link.probeSerialPorts();

    // foundPorts() is expected as text in ascending numeric order.
    QList<int> sorted = present;
    std::sort(sorted.begin(), sorted.end());
    QStringList found;
    for (int n : sorted)
        found.append(QString::number(n));
    QCOMPARE(bench.link.foundPorts(), found);
    QCOMPARE(logLines(bench.log), expectedLog);
    QCOMPARE(bench.link.sourcePort().isOpen(), opened);
    // linkReady() follows exactly whether the source port opened.
    QCOMPARE(bench.link.linkReady(), opened);
    // Probing opens only slot 1; every other slot up to kPortCount stays closed.
    for (int i = 2; i <= InstrumentLink::kPortCount; ++i)
        QVERIFY(!bench.link.port(i).isOpen());
}

void TestProbe::setupGivesPortNumbers() {
    Bench bench({});
    bench.settings.serialPort = QStringLiteral("-5");
    bench.link.setupPorts();
    // A negative number is stored as it is; setup does not check that the port exists.
    QCOMPARE(bench.link.port(1).port(), -5);
    // Every slot other than the source starts at kMeterPortStartNumber.
    for (int i = 2; i <= InstrumentLink::kPortCount; ++i)
        QCOMPARE(bench.link.port(i).port(), InstrumentLink::kMeterPortStartNumber);
}

void TestProbe::setupRejectsAPortThatIsNoNumber() {
    Bench bench({});
    bench.settings.serialPort = QStringLiteral("COM2");
    try {
        // Setup parses the port text and throws with the same message that save gives.
        bench.link.setupPorts();
        QFAIL("a port text without a number was taken");
    } catch (const KtrError& e) {
        QCOMPARE(e.message(), QStringLiteral("'COM2' is not a valid integer value"));
    }
}

void TestProbe::linesCarryTheirPortIndex() {
    Bench bench({3, 4});
    bench.settings.serialPort = QStringLiteral("3");
    bench.link.setupPorts();
    bench.link.probeSerialPorts();
    // Slot 11 is pointed at port 4 and opened by hand, since probing opens only the source.
    bench.link.port(11).setPort(4);
    bench.link.port(11).open();
    QSignalSpy lines(&bench.link, &InstrumentLink::lineReceived);

    bench.pty(0).write("source\r\n");
    // QTRY_COMPARE runs the event loop until the line arrives or the timeout ends.
    QTRY_COMPARE(lines.count(), 1);
    bench.pty(1).write("meter\r\n");
    QTRY_COMPARE(lines.count(), 2);
    // Each signal carries the slot index and the line with its CR LF: 1 for the source, and 11
    // rather than 4 for the slot on port 4.
    QCOMPARE(lines.at(0), (QVariantList{1, QByteArray("source\r\n")}));
    QCOMPARE(lines.at(1), (QVariantList{11, QByteArray("meter\r\n")}));
}

void TestProbe::sendToSourceInSerialMode() {
    Bench bench({2});
    bench.link.setupPorts();
    try {
        // After setup alone the source port is still closed, so sending throws.
        bench.link.sendToSource("*idn?\n");
        QFAIL("sent on a closed port");
    } catch (const KtrError& e) {
        QCOMPARE(e.message(), QStringLiteral("Port not open"));
    }
    // Probing opens the source, after which the same text reaches the pseudo-terminal unchanged.
    bench.link.probeSerialPorts();
    bench.link.sendToSource("*idn?\n");
    QTRY_COMPARE(bench.pty(0).received(), QByteArray("*idn?\n"));
}

// A port that a program holds is not listed: one that marks it for exclusive use (the
// superuser could open it all the same), and one that only keeps the device's lock file.
void TestProbe::heldPortsAreNotPresent() {
    Bench bench({1, 2, 3});
    bench.pty(1).holdExclusive(true);

    QSerialPort lockOnly;
    lockOnly.setPortName(bench.pty(2).path());
    QVERIFY(lockOnly.open(QIODevice::ReadWrite));
    // TIOCNXCL clears exclusive use on this open port, so port 3 stays held only through its lock
    // file.
    QVERIFY(::ioctl(lockOnly.handle(), TIOCNXCL) == 0);

    // Only port 1 is listed: 2 drops out through exclusive use and 3 through its lock file.
    QCOMPARE(bench.map.enumerate(), QStringList{QStringLiteral("1")});
    QVERIFY(!PortMap::canOpenExclusive(bench.pty(1).path()));
    QVERIFY(!PortMap::canOpenExclusive(bench.pty(2).path()));
    // The operator is told why.
    QCOMPARE(PortMap::openProblem(bench.pty(1).path()), QStringLiteral("held by another program"));
    QCOMPARE(PortMap::openProblem(bench.pty(2).path()), QStringLiteral("held by another program"));

    bench.pty(1).holdExclusive(false);
    lockOnly.close();
    // Once released, both come back.
    QCOMPARE(bench.map.enumerate(), (QStringList{"1", "2", "3"}));
    // A port that can be opened has an empty problem.
    QCOMPARE(PortMap::openProblem(bench.pty(1).path()), QString());

    // Our own open port is held as well.
    SerialPort ours(bench.map);
    ours.setPort(3);
    // An open SerialPort of this program holds port 3 as well, so it drops out of the list.
    ours.open();
    QCOMPARE(bench.map.enumerate(), (QStringList{"1", "2"}));
}

void TestProbe::enumerateSkipsWhatIsNoTerminal() {
    Bench bench({5});
    touch(bench.home.file(QStringLiteral("plain")));
    // com2 links to a regular file and com3 to a path that does not exist, so neither is a
    // terminal.
    QVERIFY(QFile::link(bench.home.file(QStringLiteral("plain")),
                        bench.home.portMapDir() + QStringLiteral("/com2")));
    QVERIFY(QFile::link(bench.home.file(QStringLiteral("missing")),
                        bench.home.portMapDir() + QStringLiteral("/com3")));
    QCOMPARE(bench.map.enumerate(), QStringList{QStringLiteral("5")});
    // The bounds are inclusive: 1 to 4 finds nothing, and 5 to 5 finds port 5.
    QCOMPARE(bench.map.enumerate(1, 4), QStringList{});
    QCOMPARE(bench.map.enumerate(5, 5), QStringList{QStringLiteral("5")});
    QCOMPARE(PortMap::openProblem(bench.home.file(QStringLiteral("plain"))),
             QStringLiteral("not a terminal"));
    // A dangling link reports the system's text for ENOENT.
    QCOMPARE(PortMap::openProblem(bench.home.file(QStringLiteral("missing"))),
             qt_error_string(ENOENT));
}

void TestProbe::automaticNumbering_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected"); // a node of the device folder, or "map:<target>"

    // Device folder: ttyS0, ttyS1, ttyS3 (after a gap), ttyUSB0, ttyACM0, ttyACM1.
    // Port map: com2 -> /somewhere/ttyX, com5 -> /somewhere/ttyY.
    QTest::newRow("first node") << 1 << QStringLiteral("ttyS0");
    QTest::newRow("map entry takes its number") << 2 << QStringLiteral("map:/somewhere/ttyX");
    QTest::newRow("numbering goes on after the map entry") << 3 << QStringLiteral("ttyS1");
    QTest::newRow("a run ends at its first gap") << 4 << QStringLiteral("ttyUSB0");
    QTest::newRow("second map entry") << 5 << QStringLiteral("map:/somewhere/ttyY");
    QTest::newRow("ACM run") << 6 << QStringLiteral("ttyACM0");
    QTest::newRow("last node") << 7 << QStringLiteral("ttyACM1");
    QTest::newRow("nothing beyond") << 8 << QString();
    // Numbers below 1 map to no path.
    QTest::newRow("zero") << 0 << QString();
    QTest::newRow("negative") << -5 << QString();
}

void TestProbe::automaticNumbering() {
    QFETCH(int, number);
    QFETCH(QString, expected);

    TestHome home;
    // devicePath() only names paths, so plain empty files are enough here; ttyS3 and ttyX get no
    // number in these rows.
    for (const char* node : {"ttyS0", "ttyS1", "ttyS3", "ttyUSB0", "ttyACM0", "ttyACM1", "ttyX"})
        touch(home.devDir() + QStringLiteral("/") + QLatin1String(node));
    // The link targets do not exist, and devicePath() returns the target text all the same.
    QVERIFY(QFile::link(QStringLiteral("/somewhere/ttyX"), home.portMapDir() + "/com2"));
    QVERIFY(QFile::link(QStringLiteral("/somewhere/ttyY"), home.portMapDir() + "/com5"));
    touch(home.portMapDir() + QStringLiteral("/com02")); // not an entry: leading zero
    // A file name that is not com<N> is ignored.
    touch(home.portMapDir() + QStringLiteral("/readme"));

    const PortMap map(home.portMapDir(), home.devDir());
    QString path = map.devicePath(number);
    if (expected.startsWith(QStringLiteral("map:")))
        QCOMPARE(path, expected.mid(4));
    else if (expected.isEmpty())
        QCOMPARE(path, QString());
    else
        QCOMPARE(path, home.devDir() + QStringLiteral("/") + expected);

    // Without a port map folder the nodes number straight through.
    const PortMap noMap(home.file(QStringLiteral("no/such/folder")), home.devDir());
    QCOMPARE(noMap.devicePath(2), home.devDir() + QStringLiteral("/ttyS1"));
    QCOMPARE(noMap.devicePath(5), home.devDir() + QStringLiteral("/ttyACM1"));
    QCOMPARE(noMap.devicePath(6), QString());
}

void TestProbe::mapFolderFollowsTheConfigHome() {
    TestHome home;
    // The default map folder is the one TestHome gives as portMapDir(), and the device folder
    // defaults to /dev.
    QCOMPARE(PortMap::defaultMapFolder(), home.portMapDir());
    QCOMPARE(PortMap().mapFolder(), home.portMapDir());
    QCOMPARE(PortMap().deviceFolder(), QStringLiteral("/dev"));
}

QTEST_GUILESS_MAIN(TestProbe)
#include "tst_probe.moc"
