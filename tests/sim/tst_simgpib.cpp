// The simulated GPIB library as the program sees it: loaded with dlopen and called through the
// NI-488.2 names.

#include <QElapsedTimer>
#include <QTest>

#include <dlfcn.h>
#include <thread>

namespace {

// Status bits and error codes matching the NI-488.2 ibsta and iberr values; T3s and T10s are
// timeout codes for ibtmo and ibdev, and IbcTMO is the ibconfig option that sets the timeout.
constexpr int ERR = 0x8000;
constexpr int TMO = 0x4000;
constexpr int END = 0x2000;
constexpr int CMPL = 0x0100;
constexpr int EDVR = 0;
constexpr int ENOL = 2;
constexpr int EARG = 4;
constexpr int EABO = 6;
constexpr int ECFG = 252;
constexpr int T3s = 12;
constexpr int T10s = 13;
constexpr int IbcTMO = 3;

// Function pointers filled from the loaded library by dlsym; api_ is value-initialized, so any
// entry left unbound stays null.
struct Api {
    int (*ibdev)(int, int, int, int, int, int);
    int (*ibfind)(const char*);
    int (*ibfindA)(const char*);
    int (*ibwrt)(int, const void*, long);
    int (*ibrd)(int, void*, long);
    int (*ibclr)(int);
    int (*ibloc)(int);
    int (*ibtmo)(int, int);
    int (*ibconfig)(int, int, int);
    int (*ThreadIbsta)();
    int (*ThreadIberr)();
    int (*ThreadIbcnt)();
    long (*ThreadIbcntl)();
    const char* (*control)(const char*);
};

} // namespace

class TestSimGpib : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void queryByNameAndAddress_data();
    void queryByNameAndAddress();
    void openFailures_data();
    void openFailures();
    void noListener();
    void badHandle();
    void readTimesOut();
    void partialReadTimesOut();
    void silentDevice();
    void lateReply();
    void shortBufferReadsInPieces();
    void timeoutCodes();
    void deviceSettings();
    void meterReadsSourceOutput();
    void receivedAndClear();
    void statusIsPerThread();
    void defaultBus();

private:
    int open(const char* name);
    QByteArray query(int ud, const QByteArray& command);
    // Sends a text request to the library's control entry and returns its text answer, "ok" or an
    // "error ..." message in the cases used here.
    QByteArray control(const QByteArray& request) { return api_.control(request.constData()); }
    void checkStatus(int ibsta, int iberr, long ibcnt);

    // Handle from dlopen, closed in cleanupTestCase; stays null if loading failed.
    void* handle_ = nullptr;
    Api api_{};
};

void TestSimGpib::initTestCase() {
    // Bus description for the library: semicolon-separated entries of kind, address, name and
    // optional key=value settings. defaultBus shows that a reset rebuilds the bus from this
    // variable, so it must be set before the first reset.
    qputenv("KTRSIM_GPIB", "source,1,Device 1,phases=3,options=3P,OT1;meter,5,DMM1;source,9,Spare");
    // The built file itself, so that no other library of that name can stand in for it.
    const QByteArray path = qgetenv("KTR_BIN_DIR") + "/../simgpib/libgpib.so.0";
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here; RTLD_LOCAL keeps
    // the library's symbols out of later lookups.
    handle_ = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(handle_, dlerror());
    // decltype(fn) is a reference to the member pointer, so remove_reference yields the pointer
    // type to cast to. A failing QVERIFY returns only from the lambda, so binding continues, but
    // the test case is still marked failed.
    const auto bind = [this](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
        QVERIFY2(fn, name);
    };
    bind(api_.ibdev, "ibdev");
    bind(api_.ibfind, "ibfind");
    bind(api_.ibfindA, "ibfindA");
    bind(api_.ibwrt, "ibwrt");
    bind(api_.ibrd, "ibrd");
    bind(api_.ibclr, "ibclr");
    bind(api_.ibloc, "ibloc");
    bind(api_.ibtmo, "ibtmo");
    bind(api_.ibconfig, "ibconfig");
    bind(api_.ThreadIbsta, "ThreadIbsta");
    bind(api_.ThreadIberr, "ThreadIberr");
    bind(api_.ThreadIbcnt, "ThreadIbcnt");
    bind(api_.ThreadIbcntl, "ThreadIbcntl");
    bind(api_.control, "ktrsim_gpib_control");
    // Only the C entry points may be exported; finding this C++ model symbol would mean the model
    // classes leak out of the library.
    QVERIFY(
        !dlsym(handle_, "_ZN3ktr3sim11SourceModelC1ENS0_12SourceConfigE")); // models stay hidden
}

void TestSimGpib::init() {
    // Each test starts from a fresh bus: reset drops every handle and clears call counters,
    // recorded input and per-device settings.
    QCOMPARE(control("reset"), QByteArray("ok"));
}

void TestSimGpib::cleanupTestCase() {
    if (handle_)
        dlclose(handle_);
}

int TestSimGpib::open(const char* name) {
    const int ud = api_.ibfindA(name);
    return ud;
}

QByteArray TestSimGpib::query(int ud, const QByteArray& command) {
    // Reads up to 200 bytes into a zeroed 201-byte buffer; ThreadIbcnt gives the count of that
    // read, so a timeout with nothing read yields an empty array.
    api_.ibwrt(ud, command.constData(), command.size());
    char buffer[201] = {};
    api_.ibrd(ud, buffer, 200);
    return QByteArray(buffer, api_.ThreadIbcnt());
}

void TestSimGpib::checkStatus(int ibsta, int iberr, long ibcnt) {
    // Compared as hex text so a mismatch shows the status bits readably. iberr has meaning only
    // with ERR set, so it is checked only then; the count is checked through both the long and the
    // int export.
    QCOMPARE(QString::number(api_.ThreadIbsta(), 16), QString::number(ibsta, 16));
    if (ibsta & ERR)
        QCOMPARE(api_.ThreadIberr(), iberr);
    QCOMPARE(api_.ThreadIbcntl(), ibcnt);
    QCOMPARE(long(api_.ThreadIbcnt()), ibcnt);
}

void TestSimGpib::queryByNameAndAddress_data() {
    QTest::addColumn<bool>("byName");
    QTest::newRow("ibfindA") << true;
    QTest::newRow("ibdev") << false;
}

void TestSimGpib::queryByNameAndAddress() {
    QFETCH(bool, byName);
    // ibdev arguments: board 0, primary address 1, no secondary address, 10 s timeout, EOI on the
    // last byte, no end-of-string character.
    const int ud = byName ? api_.ibfindA("Device 1") : api_.ibdev(0, 1, 0, T10s, 1, 0);
    QVERIFY(ud > 0);
    // A successful open reports CMPL with a count of zero.
    checkStatus(CMPL, 0, 0);
    QCOMPARE(api_.ibtmo(ud, T3s), CMPL);

    const QByteArray command("*idn?\n");
    QCOMPARE(api_.ibwrt(ud, command.constData(), command.size()), CMPL);
    checkStatus(CMPL, 0, command.size());
    char buffer[201] = {};
    // The whole reply fits in 200 bytes, so the read completes with END set.
    QCOMPARE(api_.ibrd(ud, buffer, 200), CMPL | END);
    const QByteArray idn("Zelbor Electronic GmbH,KTR-1600-PS,100234,V2.00\r\n");
    checkStatus(CMPL | END, 0, idn.size());
    QCOMPARE(QByteArray(buffer), idn);
    QCOMPARE(query(ud, "*opt?\n"), QByteArray("3P,OT1\r\n"));
    // Phases are spaced 120 degrees apart, so phase 3 reads 240.
    QCOMPARE(query(ud, "Sour3:phas?\n"), QByteArray("240.00000\r\n"));

    QCOMPARE(api_.ibclr(ud), CMPL);
    QCOMPARE(api_.ibloc(ud), CMPL);
    // names are found case-insensitively, both exports alike
    QVERIFY(api_.ibfind("device 1") > 0);
}

void TestSimGpib::openFailures_data() {
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("iberr");
    // board sets how the simulated board behaves: ecfg makes opens fail with ECFG both by name and
    // by address. Address 31 lies outside the GPIB primary range of 0 to 30 and fails with EARG.
    QTest::newRow("unknown name") << QByteArray("ok") << true << QByteArray("Device 7") << 0
                                  << EDVR;
    QTest::newRow("empty name") << QByteArray("ok") << true << QByteArray("") << 0 << EDVR;
    QTest::newRow("board ecfg, by name")
        << QByteArray("ecfg") << true << QByteArray("Device 1") << 0 << ECFG;
    QTest::newRow("board ecfg, by address")
        << QByteArray("ecfg") << false << QByteArray() << 1 << ECFG;
    QTest::newRow("address 31") << QByteArray("ok") << false << QByteArray() << 31 << EARG;
}

void TestSimGpib::openFailures() {
    QFETCH(QByteArray, board);
    QFETCH(bool, byName);
    QFETCH(QByteArray, name);
    QFETCH(int, address);
    QFETCH(int, iberr);
    QCOMPARE(control("board " + board), QByteArray("ok"));
    const int ud = byName ? api_.ibfindA(name.constData()) : api_.ibdev(0, address, 0, T10s, 1, 0);
    QCOMPARE(ud, -1);
    checkStatus(ERR, iberr, 0);
    QCOMPARE(control("board ok"), QByteArray("ok"));
    QVERIFY(api_.ibdev(0, 1, 0, T10s, 1, 0) > 0);
    // Counters include failed calls, and ibfindA counts as ibfind: by name there was one failed
    // ibfindA; by address there were a failed and a successful ibdev, hence 1 and 2.
    QCOMPARE(control(byName ? "count ibfind" : "count ibdev"), QByteArray(byName ? "1" : "2"));
}

void TestSimGpib::noListener() {
    const int ud = api_.ibdev(0, 7, 0, T10s, 1, 0);
    QVERIFY(ud > 0); // opening an empty address succeeds, as on a real bus
    // Writing to an address with no device fails with ENOL and moves no bytes.
    QCOMPARE(api_.ibwrt(ud, "*idn?\n", 6), ERR);
    checkStatus(ERR, ENOL, 0);
}

void TestSimGpib::badHandle() {
    char buffer[8];
    QCOMPARE(api_.ibwrt(-1, "*idn?\n", 6), ERR);
    checkStatus(ERR, EDVR, 0);
    QCOMPARE(api_.ibrd(4711, buffer, 8), ERR);
    checkStatus(ERR, EDVR, 0);
    QCOMPARE(api_.ibtmo(4711, T3s), ERR);
    QCOMPARE(api_.ibclr(4711), ERR);
    QCOMPARE(api_.ibloc(4711), ERR);
    const int ud = open("Device 1");
    // The handle opened just before is dropped too, so it now reads as an unknown descriptor.
    control("reset"); // drops every handle
    QCOMPARE(api_.ibwrt(ud, "*idn?\n", 6), ERR);
    checkStatus(ERR, EDVR, 0);
}

void TestSimGpib::readTimesOut() {
    const int ud = open("Device 1");
    QCOMPARE(api_.ibtmo(ud, T3s), CMPL);
    char buffer[201];
    QElapsedTimer clock;
    clock.start();
    // Nothing was written, so the read waits the full timeout and fails with TMO and EABO.
    QCOMPARE(api_.ibrd(ud, buffer, 200), ERR | TMO);
    checkStatus(ERR | TMO, EABO, 0);
    // 3 s scaled by KTRSIM_TIMEOUT_SCALE (0.01 under ctest)
    const double scale = qEnvironmentVariable("KTRSIM_TIMEOUT_SCALE", "1").toDouble();
    // With the scale 0.01 the 3 s become 30 ms; the 1 ms slack covers rounding of the scaled
    // value.
    QVERIFY(clock.elapsed() >= qint64(3000 * scale) - 1);

    // a command without reply leaves nothing to read either
    QCOMPARE(api_.ibwrt(ud, "OUTP,1\n", 7), CMPL);
    // OUTP,1 produces no reply, so there is still nothing to read.
    QCOMPARE(api_.ibrd(ud, buffer, 200), ERR | TMO);
}

void TestSimGpib::partialReadTimesOut() {
    const int ud = open("Device 1");
    // partial 5 cuts the next read after five bytes and then lets it time out.
    QCOMPARE(control("set 1 partial 5"), QByteArray("ok"));
    api_.ibwrt(ud, "*idn?\n", 6);
    char buffer[201] = {};
    QCOMPARE(api_.ibrd(ud, buffer, 200), ERR | TMO);
    // The count reports the five bytes delivered, which the zeroed buffer turns into the string
    // compared below.
    checkStatus(ERR | TMO, EABO, 5);
    QCOMPARE(QByteArray(buffer), QByteArray("Zelbo"));
    // only the next read is cut short
    QCOMPARE(query(ud, "*opt?\n"), QByteArray("3P,OT1\r\n"));
}

void TestSimGpib::silentDevice() {
    const int ud = open("Device 1");
    QCOMPARE(control("set 1 silent 1"), QByteArray("ok"));
    QCOMPARE(api_.ibwrt(ud, "OUTP,1\n", 7), CMPL); // it still listens
    // A silent device takes the query but never answers, so the read times out with nothing read.
    QCOMPARE(query(ud, "outp:stat?\n"), QByteArray());
    checkStatus(ERR | TMO, EABO, 0);
    QCOMPARE(control("set 1 silent 0"), QByteArray("ok"));
    QCOMPARE(query(ud, "outp:stat?\n"), QByteArray("1\r\n"));
}

void TestSimGpib::lateReply() {
    const int ud = open("Device 1");
    QCOMPARE(api_.ibtmo(ud, T10s), CMPL);
    const double scale = qEnvironmentVariable("KTRSIM_TIMEOUT_SCALE", "1").toDouble();
    // Half the 10 s timeout, scaled: 50 ms with a scale of 0.01, so the reply is late but within
    // the timeout.
    const int withinTimeout = int(10000 * scale / 2);
    QCOMPARE(control("set 1 delay " + QByteArray::number(withinTimeout)), QByteArray("ok"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(query(ud, "outp:stat?\n"), QByteArray("0\r\n"));
    QVERIFY(clock.elapsed() >= withinTimeout - 1);
    // later than the timeout: the read times out
    QCOMPARE(control("set 1 delay " + QByteArray::number(int(10000 * scale * 4))),
             QByteArray("ok"));
    QCOMPARE(query(ud, "outp:stat?\n"), QByteArray());
    checkStatus(ERR | TMO, EABO, 0);
}

void TestSimGpib::shortBufferReadsInPieces() {
    const int ud = open("Device 1");
    // The reply is 230.0000 and CR LF, ten bytes: two reads of four without END, then the last two
    // with END.
    api_.ibwrt(ud, "Sour:voltac?\n", 13);
    char buffer[8] = {};
    QCOMPARE(api_.ibrd(ud, buffer, 4), CMPL); // no END: more to come
    checkStatus(CMPL, 0, 4);
    QCOMPARE(api_.ibrd(ud, buffer + 4, 4), CMPL);
    // The third read reuses the start of the eight-byte buffer; only its status and count matter.
    QCOMPARE(api_.ibrd(ud, buffer, 4), CMPL | END);
    checkStatus(CMPL | END, 0, 2);
    // a new command drops an unread reply
    api_.ibwrt(ud, "*idn?\n", 6);
    QCOMPARE(query(ud, "*opt?\n"), QByteArray("3P,OT1\r\n"));
}

void TestSimGpib::timeoutCodes() {
    const int ud = open("Device 1");
    // 18 is outside the valid timeout codes, so ibtmo rejects it with EARG, and ibdev below does
    // the same.
    QCOMPARE(api_.ibtmo(ud, 18), ERR);
    checkStatus(ERR, EARG, 0);
    QCOMPARE(api_.ibconfig(ud, IbcTMO, T3s), CMPL);
    QCOMPARE(api_.ibconfig(ud, 0x0001, 0), CMPL); // another option: accepted
    QCOMPARE(control("count ibtmo"), QByteArray("2"));
    QCOMPARE(api_.ibdev(0, 1, 0, 18, 1, 0), -1);
    checkStatus(ERR, EARG, 0);
}

void TestSimGpib::deviceSettings() {
    const int ud = open("Device 1");
    // set takes an address, a setting name and a value; the setting holds for that device until
    // the next reset.
    QCOMPARE(control("set 1 options 3P,CR2"), QByteArray("ok"));
    QCOMPARE(query(ud, "*opt?\n"), QByteArray("3P,CR2\r\n"));
    QCOMPARE(control("set 1 revision V1.22"), QByteArray("ok"));
    QCOMPARE(query(ud, "*idn?\n"),
             QByteArray("Zelbor Electronic GmbH,KTR-1600-PS,100234,V1.22\r\n"));
    QCOMPARE(control("set 1 phases 1"), QByteArray("ok"));
    // With phases set to 1, phase 2 reads zero even with the output switched on in the same write.
    QCOMPARE(query(ud, "OUTP,1\nmeas2:volt?\n"), QByteArray("0.0000\r\n"));
    QCOMPARE(control("set 1 phases 3"), QByteArray("ok"));
    QCOMPARE(query(ud, "meas2:volt?\n"), QByteArray("230.0000\r\n"));
    // Unknown settings, empty addresses and unknown requests come back as error text.
    QCOMPARE(control("set 1 colour blue"), QByteArray("error unknown setting"));
    QCOMPARE(control("set 4 silent 1"), QByteArray("error no device at that address"));
    QCOMPARE(control("fly"), QByteArray("error unknown request"));
}

void TestSimGpib::meterReadsSourceOutput() {
    const int source = open("Device 1");
    const int meter = api_.ibdev(0, 5, 0, T10s, 1, 0);
    // The meter at address 5 reads the source's output voltage in scientific notation, zero while
    // the output is off.
    QCOMPARE(query(meter, "MEAS:VOLT:AC?\n"), QByteArray("+0.000000E+00\r\n"));
    api_.ibwrt(source, "SOUR:VOLTAC,115\n", 16);
    api_.ibwrt(source, "OUTP,1\n", 7);
    QCOMPARE(query(meter, "MEAS:VOLT:AC?\n"), QByteArray("+1.150000E+02\r\n"));
    // value makes the meter return the given number instead of the source's output.
    QCOMPARE(control("set 5 value 1.5"), QByteArray("ok"));
    QCOMPARE(query(meter, "READ?\n"), QByteArray("+1.500000E+00\r\n"));
}

void TestSimGpib::receivedAndClear() {
    const int ud = open("Device 1");
    api_.ibwrt(ud, "*idn?\n", 6);
    api_.ibwrt(ud, "\n", 1);
    api_.ibwrt(ud, "OUTP,1", 6); // without line feed: the end of the message ends it
    // received returns all bytes written to that address back to back, line feeds included, so the
    // empty line and the unterminated write are both kept.
    QCOMPARE(control("received 1"), QByteArray("*idn?\n\nOUTP,1"));
    // Address 9 holds a device but got no writes, so its log is empty.
    QCOMPARE(control("received 9"), QByteArray(""));
    control("reset");
    QCOMPARE(control("received 1"), QByteArray(""));
}

void TestSimGpib::statusIsPerThread() {
    QVERIFY(open("Device 1") > 0);
    int otherErr = -1;
    int otherSta = 0;
    // The other thread makes its own failing call; its status must not leak into this thread,
    // which still sees the successful open.
    std::thread other([&] {
        api_.ibfindA("nobody");
        otherErr = api_.ThreadIberr();
        otherSta = api_.ThreadIbsta();
    });
    other.join();
    QCOMPARE(otherSta, ERR);
    QCOMPARE(otherErr, EDVR);
    checkStatus(CMPL, 0, 0); // this thread still sees its own last call
}

void TestSimGpib::defaultBus() {
    const QByteArray saved = qgetenv("KTRSIM_GPIB");
    // Clearing the variable before the reset yields the built-in bus; it is restored right away so
    // the resets in init use the configured bus again.
    qunsetenv("KTRSIM_GPIB");
    control("reset");
    qputenv("KTRSIM_GPIB", saved);
    const int ud = open("Device 1");
    QVERIFY(ud > 0);
    // The built-in Device 1 has no options, so *opt? returns an empty line, and there is no DMM1.
    QCOMPARE(query(ud, "*opt?\n"), QByteArray("\r\n"));
    QCOMPARE(api_.ibfindA("DMM1"), -1);
}

QTEST_GUILESS_MAIN(TestSimGpib)
#include "tst_simgpib.moc"
