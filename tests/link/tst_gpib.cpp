/*
 * Tests the GPIB side of InstrumentLink against a simulated GPIB library that is loaded as
 * libgpib.so.0 and steered through its own control entry point. Each test builds a Bus, which
 * resets the simulation, then drives the link to open, exchange, read or release, and checks the
 * comm log's error lines, the link's handle and the call counts the simulation reports.
 * initTestCase must run first: it sets the timeout scale before the simulated bus is first used
 * and stops the run if the library found is not the simulated one. Status decoding is checked as a
 * pure function of bit masks and error codes.
 */
#include "support/TestHome.h"

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/PortMap.h"

#include <QTest>

#include <dlfcn.h>
#include <memory>

using namespace ktr;

// Needed so GpibStatus can be a QTest data column in decodeGpibStatus_data.
Q_DECLARE_METATYPE(GpibStatus)

namespace {

// Where the simulated bus keeps its source (KTRSIM_GPIB is not set: "source,1,Device 1").
constexpr int kSourceAddress = 1;
// An address with no device on the simulated bus; writeWithoutListener expects a write there to
// fail with ENOL.
constexpr int kEmptyAddress = 5;

// The test requests of the simulated library, reached through the copy that the link loaded.
std::string simControl(const std::string& request) {
    // RTLD_NOLOAD hands back a handle only if the library is already loaded, so requests reach the
    // copy GpibLibrary opened, with its state, and nothing new is ever loaded here.
    void* handle = ::dlopen("libgpib.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return "error library not loaded";
    using Control = const char* (*)(const char*);
    // A library without this symbol gives "error no control" instead of a call through a null
    // pointer.
    const auto control = reinterpret_cast<Control>(::dlsym(handle, "ktrsim_gpib_control"));
    // The answer is copied into a std::string before dlclose drops the reference this dlopen
    // added.
    std::string answer = control ? control(request.c_str()) : "error no control";
    ::dlclose(handle);
    return answer;
}

// std::stoi throws if the answer is not a number, for example "error library not loaded", so a
// count request never passes silently on a missing simulation.
int simCount(const char* what) {
    return std::stoi(simControl(std::string("count ") + what));
}

// A link in GPIB mode on the simulated bus.
struct Bus {
    // Members are built in declaration order and destroyed in reverse: the link, declared last,
    // holds references to settings, log, the library and map, so it goes before any of them.
    TestHome home;
    PortMap map{home.portMapDir(), home.devDir()};
    IoSettings settings;
    CommLog log;
    std::unique_ptr<GpibLibrary> gpib;
    std::unique_ptr<InstrumentLink> link;

    // The default file names find the simulated library; a list naming only a missing file gives
    // an unavailable library, as unavailableLibraryFailsAsNoBoard uses.
    explicit Bus(const QStringList& files = GpibLibrary::defaultFileNames())
        : gpib(std::make_unique<GpibLibrary>(files)),
          link(std::make_unique<InstrumentLink>(settings, log, *gpib, map)) {
        // False puts the link in GPIB mode rather than serial.
        link->setSerialMode(false);
        link->setDeviceName(QStringLiteral("Device 1"));
        // Reset only when the library loaded, since the control call would otherwise just return
        // an error; openOnce counting exactly one open relies on counts starting from zero.
        if (gpib->available())
            simControl("reset");
    }
};

// Builds the four lines the log gets for a failed GPIB call; status and error carry their own
// leading space, so report("IBRD failed", " ERR TMO", " EABO <Operation aborted>", 5) gives "
// IBSTA= ERR TMO" and "   IBCNT=5".
QStringList report(const QString& first, const QString& status, const QString& error, long count) {
    return {first, QStringLiteral("   IBSTA=") + status, QStringLiteral("   IBERR=") + error,
            QStringLiteral("   IBCNT=") + QString::number(count)};
}

} // namespace

class TestGpib : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void decodeGpibStatus_data();
    void decodeGpibStatus();
    void libraryLoading_data();
    void libraryLoading();
    void unavailableLibraryFailsAsNoBoard();
    void openOnce_data();
    void openOnce();
    void openFailure_data();
    void openFailure();
    void exchangeWithTheSource();
    void writeWithoutListener();
    void failedRead_data();
    void failedRead();
    void readWithoutHandleCallsNothing();
    void release_data();
    void release();
    void busyLinkSkipsTheExchange();
    void sendToSourceOverGpibDoesNotRead();
};

// The scale is only set when the environment leaves it empty, so a value given by whoever runs the
// tests wins.
void TestGpib::initTestCase() {
    // The simulated bus reads its timeout scale when it is first used.
    if (qEnvironmentVariableIsEmpty("KTRSIM_TIMEOUT_SCALE"))
        qputenv("KTRSIM_TIMEOUT_SCALE", "0.01");
    // The probe loads the default file names; its problem text says why loading failed.
    const GpibLibrary probe;
    QVERIFY2(probe.available(),
             qPrintable(probe.problem() + " (LD_LIBRARY_PATH must name the simulated library)"));
    // Only the simulated library answers the reset request with "ok".
    QVERIFY2(simControl("reset") == "ok", "the GPIB library found is not the simulated one");
}

void TestGpib::decodeGpibStatus_data() {
    QTest::addColumn<GpibStatus>("status");
    QTest::addColumn<QStringList>("expected");

    // Names in order from bit 15 down to bit 0.
    const char* const bitNames[] = {"ERR", "TMO", "END", "SRQI", "RQS",  "SPOLL", "EVENT", "CMPL",
                                    "LOK", "REM", "CIC", "ATN",  "TACS", "LACS",  "DTAS",  "DCAS"};
    for (int i = 0; i < 16; ++i) {
        // For i = 0 the mask is 0x8000 (ERR), for i = 15 it is 0x0001 (DCAS); error code 99 has no
        // text, so IBERR stays bare.
        const int mask = 0x8000 >> i;
        QTest::addRow("bit %s", bitNames[i])
            << GpibStatus{mask, 99, 0}
            << QStringList{QStringLiteral("   IBSTA= ") + QLatin1String(bitNames[i]),
                           QStringLiteral("   IBERR="), QStringLiteral("   IBCNT=0")};
    }
    // With every bit set the names come highest bit first, each after one space.
    QTest::newRow("all bits in order")
        << GpibStatus{0xffff, 99, 0}
        << QStringList{"   IBSTA= ERR TMO END SRQI RQS SPOLL EVENT CMPL LOK REM CIC ATN TACS "
                       "LACS DTAS DCAS",
                       "   IBERR=", "   IBCNT=0"};
    QTest::newRow("no bits") << GpibStatus{0, 99, 0}
                             << QStringList{"   IBSTA=", "   IBERR=", "   IBCNT=0"};

    // Known codes decode to " NAME <text>"; gaps such as 8, 9 and 13, and codes out of range such
    // as -1 and 253, decode to nothing.
    const struct {
        int code;
        const char* text;
    } errors[] = {
        {0, " EDVR <DOS Error>"},
        {1, " ECIC <Not CIC>"},
        {2, " ENOL <No Listener>"},
        {3, " EADR <Address Error>"},
        {4, " EARG <Invalid Arguments>"},
        {5, " ESAC <Not System Controller>"},
        {6, " EABO <Operation aborted>"},
        {7, " ENEB <No GPIB board>"},
        {10, " EOIP <Async I/I in progress>"},
        {11, " ECAP <No Capability>"},
        {12, " EFSO <File Error>"},
        {14, " EBUS <Command error>"},
        {15, " ESTB <Status byte lost>"},
        {16, " ESRQ <SRQ Stuck On>"},
        {20, " ETAB <Table Overflow>"},
        {252, " ECFG <Incorrect board>"},
        {8, ""},
        {9, ""},
        {13, ""},
        {-1, ""},
        {253, ""},
    };
    // IBSTA is 0 in each row, so the error text must come from the code alone, and the count 7 is
    // printed as it is.
    for (const auto& e : errors) {
        // The error text follows the code whether or not ERR is set.
        QTest::addRow("error %d", e.code)
            << GpibStatus{0, e.code, 7}
            << QStringList{QStringLiteral("   IBSTA="),
                           QStringLiteral("   IBERR=") + QLatin1String(e.text),
                           QStringLiteral("   IBCNT=7")};
    }
    // A count beyond 16 bits is printed whole.
    QTest::newRow("large count") << GpibStatus{0x8000, 6, 123456}
                                 << QStringList{"   IBSTA= ERR",
                                                "   IBERR= EABO <Operation aborted>",
                                                "   IBCNT=123456"};
}

void TestGpib::decodeGpibStatus() {
    QFETCH(GpibStatus, status);
    QFETCH(QStringList, expected);
    QCOMPARE(InstrumentLink::decodeGpibStatus(status), expected);
}

// A missing file is skipped for the next name; a library lacking the GPIB calls names itself and
// each missing call in the problem text.
void TestGpib::libraryLoading_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QStringList>("problemMentions");

    QTest::newRow("the simulated library")
        << GpibLibrary::defaultFileNames() << true << QStringList{};
    QTest::newRow("missing file, then the simulated library")
        << QStringList{"libdoesnotexist.so", "libgpib.so.0"} << true << QStringList{};
    QTest::newRow("missing file") << QStringList{"libdoesnotexist.so"} << false
                                  << QStringList{"libdoesnotexist.so"};
    QTest::newRow("library without the GPIB calls")
        << QStringList{"libm.so.6"} << false
        << QStringList{"libm.so.6", "ibdev", "ibfind",      "ibwrt",       "ibrd",       "ibclr",
                       "ibloc",     "ibtmo", "ThreadIbsta", "ThreadIberr", "ThreadIbcnt"};
    QTest::newRow("no file names") << QStringList{} << false << QStringList{};
}

void TestGpib::libraryLoading() {
    QFETCH(QStringList, files);
    QFETCH(bool, available);
    QFETCH(QStringList, problemMentions);

    const GpibLibrary gpib(files);
    QCOMPARE(gpib.available(), available);
    // The problem text is empty exactly when the library is available, so an empty file list still
    // reports a problem.
    QCOMPARE(gpib.problem().isEmpty(), available);
    for (const QString& word : problemMentions)
        QVERIFY2(gpib.problem().contains(word), qPrintable(gpib.problem()));
}

// With no library each call returns -1 and leaves ERR, ENEB and a count of 0, as a missing board
// would.
void TestGpib::unavailableLibraryFailsAsNoBoard() {
    Bus bus({QStringLiteral("libdoesnotexist.so")});
    GpibLibrary& gpib = *bus.gpib;
    QCOMPARE(gpib.ibdev(0, 1, 0, 13, 1, 0), -1);
    QCOMPARE(gpib.ibfind("Device 1"), -1);
    char buffer[8];
    QCOMPARE(gpib.ibrd(1, buffer, sizeof buffer), -1);
    QCOMPARE(gpib.status().ibsta, gpib::ERR);
    QCOMPARE(gpib.status().iberr, gpib::ENEB);
    QCOMPARE(gpib.status().ibcnt, 0L);

    // What the operator then sees: no open block (the error is neither EDVR nor ECFG), but
    // every exchange reports a missing board.
    bus.link->openGpibDevice(kSourceAddress, IoSettings::GpibAddress);
    QCOMPARE(bus.log.errors(), QStringList{});
    QVERIFY(bus.link->gpibHandle() < 0);
    QByteArray reply = "untouched";
    // The exchange still returns true, since the link was not busy, but the reply is emptied and
    // the read is marked failed.
    QVERIFY(bus.link->gpibExchange("*idn?\n", &reply));
    QCOMPARE(reply, QByteArray());
    QVERIFY(bus.link->lastReadFailed());
    // The query did not go out, so no read is tried.
    QCOMPARE(bus.log.errors(),
             report("IBWRT failed while writing *idn?\n", " ERR", " ENEB <No GPIB board>", 0));
}

void TestGpib::openOnce_data() {
    QTest::addColumn<int>("ioType");
    QTest::addColumn<QString>("openCall");
    QTest::newRow("by device name") << int(IoSettings::GpibDeviceName) << QStringLiteral("ibfind");
    QTest::newRow("by primary address") << int(IoSettings::GpibAddress) << QStringLiteral("ibdev");
}

// A second open while the handle is live reuses it: both the open call and ibtmo are counted once.
void TestGpib::openOnce() {
    QFETCH(int, ioType);
    QFETCH(QString, openCall);
    Bus bus;

    bus.link->openGpibDevice(kSourceAddress, ioType);
    const int handle = bus.link->gpibHandle();
    QVERIFY(handle > 0);
    bus.link->openGpibDevice(kSourceAddress, ioType);
    QCOMPARE(bus.link->gpibHandle(), handle);

    QCOMPARE(simCount(qPrintable(openCall)), 1);
    QCOMPARE(simCount("ibtmo"), 1);
    QCOMPARE(bus.log.errors(), QStringList{});

    // The handle reaches the source.
    QByteArray reply;
    QVERIFY(bus.link->gpibExchange("*idn?\n", &reply));
    QVERIFY2(!reply.trimmed().isEmpty(), reply.constData());
    QCOMPARE(bus.log.errors(), QStringList{});

    // Dropped, the next open opens anew.
    bus.link->dropGpibDevice();
    QCOMPARE(bus.link->gpibHandle(), 0);
    bus.link->openGpibDevice(kSourceAddress, ioType);
    QVERIFY(bus.link->gpibHandle() > 0);
    QCOMPARE(simCount(qPrintable(openCall)), 2);
    QCOMPARE(simCount("ibtmo"), 2);
}

// "board" is the simulation's board mode: "ecfg" makes either open call fail with ECFG and yields
// the board-type block, while an unknown name yields the IBFIND block naming it twice.
void TestGpib::openFailure_data() {
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<int>("ioType");
    QTest::addColumn<bool>("negativeHandle");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("unknown device name")
        << QByteArray("ok") << QStringLiteral("Meter 7") << int(IoSettings::GpibDeviceName) << true
        << QStringList{"IBFIND Couldn't find device Meter 7",
                       "   Make sure that you have assigned the name Meter 7",
                       "   to the meter with the CBCONF.EXE program.  Make sure that",
                       "   the meter is configured for the address that you specified",
                       "   with CBCONF.EXE.",
                       ""};
    const QStringList boardBlock{
        "Board type is incorrect",
        "   The board type specified in GPIB.CFG does not match the installed",
        "   board.  Run CBCONF.EXE and check the board type that is set there.",
        "   Make sure that it matches the type of board that is installed in",
        "   your system.",
        ""};
    QTest::newRow("wrong board, by address") << QByteArray("ecfg") << QStringLiteral("Device 1")
                                             << int(IoSettings::GpibAddress) << true << boardBlock;
    QTest::newRow("wrong board, by name") << QByteArray("ecfg") << QStringLiteral("Device 1")
                                          << int(IoSettings::GpibDeviceName) << true << boardBlock;
    QTest::newRow("serial IoType opens nothing")
        << QByteArray("ok") << QStringLiteral("Device 1") << int(IoSettings::Serial) << false
        << QStringList{};
}

void TestGpib::openFailure() {
    QFETCH(QByteArray, board);
    QFETCH(QString, deviceName);
    QFETCH(int, ioType);
    QFETCH(bool, negativeHandle);
    QFETCH(QStringList, expected);

    Bus bus;
    QCOMPARE(simControl("board " + board.toStdString()), std::string("ok"));
    bus.link->setDeviceName(deviceName);
    bus.link->openGpibDevice(kSourceAddress, ioType);

    QCOMPARE(bus.log.errors(), expected);
    // Together with the next check this pins the handle to a negative value after a failed open
    // and to exactly 0 when nothing was opened.
    QCOMPARE(bus.link->gpibHandle() < 0, negativeHandle);
    QCOMPARE(bus.link->gpibHandle() == 0, !negativeHandle);
    // Timeouts are set only after a successful open.
    QCOMPARE(simCount("ibtmo"), 0);

    // A failed open is tried again by the next one.
    bus.log.clearErrors();
    simControl("board ok");
    bus.link->setDeviceName(QStringLiteral("Device 1"));
    bus.link->openGpibDevice(kSourceAddress, ioType);
    // The rows whose open failed now get a positive handle; the serial row still opens nothing.
    QCOMPARE(bus.link->gpibHandle() > 0, negativeHandle);
    QCOMPARE(bus.log.errors(), QStringList{});
}

void TestGpib::exchangeWithTheSource() {
    Bus bus;
    bus.link->openGpibDevice(kSourceAddress, IoSettings::GpibAddress);
    QByteArray reply;
    // The link is left not busy after a completed exchange.
    QVERIFY(bus.link->gpibExchange("meas:volt?\n", &reply));
    QVERIFY(!bus.link->linkBusy());
    QVERIFY2(reply.endsWith('\n'), reply.constData()); // returned as it came, line end included
    QVERIFY(reply.size() <= InstrumentLink::kReplyMax);
    QCOMPARE(bus.log.errors(), QStringList{});
    // The source at address 1 reports the command it received, without its line end.
    QCOMPARE(simControl("received 1"), std::string("meas:volt?"));
}

void TestGpib::writeWithoutListener() {
    Bus bus;
    bus.link->openGpibDevice(kEmptyAddress, IoSettings::GpibAddress);
    // The open succeeds for any address, so the missing listener only shows on the write: ENOL
    // with a count of 0.
    QVERIFY(bus.link->gpibHandle() > 0); // the bus opens any address
    bus.link->sendCommand("SOUR:VOLTAC,230\n");
    QCOMPARE(bus.log.errors(), report("IBWRT failed while writing SOUR:VOLTAC,230\n", " ERR",
                                      " ENOL <No Listener>", 0));
}

// partial is the byte count the source delivers before timing out, -1 leaves the source as it is,
// and an expected reply of "?" stands for the first partial bytes of the full reply.
void TestGpib::failedRead_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("partial");
    QTest::addColumn<QByteArray>("expectedReply");
    QTest::addColumn<QStringList>("expectedErrors");

    QTest::newRow("timeout after 5 bytes")
        << QByteArray("*idn?\n") << 5 << QByteArray("?")
        << report("IBRD failed", " ERR TMO", " EABO <Operation aborted>", 5);
    QTest::newRow("timeout with nothing to read")
        << QByteArray() << -1 << QByteArray()
        << report("IBRD failed", " ERR TMO", " EABO <Operation aborted>", 0);
}

void TestGpib::failedRead() {
    QFETCH(QByteArray, query);
    QFETCH(int, partial);
    QFETCH(QByteArray, expectedReply);
    QFETCH(QStringList, expectedErrors);

    Bus bus;
    bus.link->openGpibDevice(kSourceAddress, IoSettings::GpibAddress);
    QByteArray full;
    if (!query.isEmpty()) {
        QVERIFY(bus.link->gpibExchange(query, &full)); // the whole reply, for comparison
        QCOMPARE(bus.log.errors(), QStringList{});
    }
    // Asks the source at address 1 to deliver only this many bytes of its next reply, then time
    // out.
    if (partial >= 0)
        simControl("set 1 partial " + std::to_string(partial));
    if (!query.isEmpty())
        bus.link->sendCommand(query);

    // The read fails with TMO and EABO, yet returns the bytes IBCNT counted: 5 bytes in the first
    // row, none in the second, where no query was sent.
    const QByteArray reply = bus.link->readReply();
    QCOMPARE(bus.log.errors(), expectedErrors);
    // The bytes counted as received come back.
    QCOMPARE(reply, expectedReply == "?" ? full.left(partial) : expectedReply);
}

// Opened straight through the library, not the link, to leave a status without ERR while the link
// has no handle.
void TestGpib::readWithoutHandleCallsNothing() {
    Bus bus;
    QVERIFY(bus.gpib->ibdev(0, kSourceAddress, 0, gpib::T10s, 1, 0) > 0); // a clean status
    const GpibStatus before = bus.gpib->status();
    QCOMPARE(before.ibsta & gpib::ERR, 0);
    // With no handle the read returns empty without any library call, which the unchanged status
    // and empty log show.
    QCOMPARE(bus.link->readReply(), QByteArray());
    QCOMPARE(bus.log.errors(), QStringList{});
    QCOMPARE(bus.gpib->status().ibsta, before.ibsta);
    QCOMPARE(bus.gpib->status().iberr, before.iberr);
}

// Only an idle link in GPIB mode clears the device; a running exchange or serial mode skips the
// release.
void TestGpib::release_data() {
    QTest::addColumn<bool>("serialMode");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("GPIB mode, idle") << false << false << true;
    QTest::newRow("GPIB mode, exchange running") << false << true << false;
    QTest::newRow("serial mode") << true << false << false;
}

// Device clear makes the source drop a reply nobody read: whether the next read finds it
// shows whether release reached the device.
void TestGpib::release() {
    QFETCH(bool, serialMode);
    QFETCH(bool, busy);
    QFETCH(bool, cleared);

    Bus bus;
    bus.link->openGpibDevice(kSourceAddress, IoSettings::GpibAddress);
    // Leaves a reply waiting in the source for the release to clear or not.
    bus.link->sendCommand("*idn?\n");
    bus.link->setSerialMode(serialMode);
    bus.link->setLinkBusy(busy);
    bus.link->releaseGpibDevice();
    // Release leaves the busy flag as it found it.
    QCOMPARE(bus.link->linkBusy(), busy);
    if (cleared) {
        // go-to-local came last and succeeded
        QCOMPARE(bus.gpib->status().ibsta & gpib::ERR, 0);
        QCOMPARE(bus.gpib->status().ibcnt, 0L);
    }

    bus.link->setLinkBusy(false);
    // After a clear the read finds nothing and logs "IBRD failed"; otherwise the waiting reply
    // comes back.
    const QByteArray reply = bus.link->readReply();
    QCOMPARE(reply.isEmpty(), cleared);
    // value(0) gives an empty string for an empty log, so rows that were not cleared must log
    // nothing at all.
    QCOMPARE(bus.log.errors().value(0), cleared ? QStringLiteral("IBRD failed") : QString());
}

// A busy link skips both the exchange, which returns false and leaves the reply untouched, and
// sendToSource: nothing reaches the source and nothing is logged.
void TestGpib::busyLinkSkipsTheExchange() {
    Bus bus;
    bus.link->openGpibDevice(kSourceAddress, IoSettings::GpibAddress);
    bus.link->setLinkBusy(true);
    QByteArray reply = "untouched";
    QVERIFY(!bus.link->gpibExchange("*idn?\n", &reply));
    bus.link->sendToSource("OUTP ON\n");
    QCOMPARE(reply, QByteArray("untouched"));
    QVERIFY(bus.link->linkBusy());
    QCOMPARE(simControl("received 1"), std::string());
    QCOMPARE(bus.log.errors(), QStringList{});
}

// sendToSource writes the command without reading and leaves the link not busy.
void TestGpib::sendToSourceOverGpibDoesNotRead() {
    Bus bus;
    bus.link->openGpibDevice(kSourceAddress, IoSettings::GpibAddress);
    bus.link->sendToSource("*idn?\n");
    QVERIFY(!bus.link->linkBusy());
    QCOMPARE(simControl("received 1"), std::string("*idn?"));
    // The reply is still waiting in the device: nothing read it.
    QVERIFY(!bus.link->readReply().isEmpty());
    QCOMPARE(bus.log.errors(), QStringList{});
}

QTEST_GUILESS_MAIN(TestGpib)
#include "tst_gpib.moc"
