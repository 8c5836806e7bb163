// The poll's timing under a stalled window thread, with the real poll timer: against ktrsim in a
// process of its own (so its replies keep coming while this thread is blocked) and against the
// simulated GPIB library with a device that stops answering.
#include "PanelFixture.h"

#include "panel/TickSchedule.h"

#include <QProcess>
#include <QTest>
#include <chrono>
#include <ctime>
#include <dlfcn.h>
#include <thread>

using namespace ktr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSourceCom = 2;

// ktrsim serving a single-phase source on COM2 of the fixture's port map, answering each query
// after `delayMs`.
struct SimProcess {
    QProcess process;

    bool start(const QString& portMapDir, int delayMs, const QString& tracePath = {}) {
        QStringList args{"--port", QString::number(kSourceCom), "--portmap", portMapDir,
                         "--delay", QString::number(delayMs)};
        if (!tracePath.isEmpty())
            args << "--trace" << tracePath;
        process.start(qEnvironmentVariable("KTR_BIN_DIR") + "/ktrsim", args);
        if (!process.waitForStarted(5000))
            return false;
        QByteArray out;
        while (!out.contains("ready\n") && process.waitForReadyRead(5000))
            out += process.readAllStandardOutput();
        return out.contains("ready\n");
    }
    void command(const QByteArray& line) { process.write(line + '\n'); }
    void stop() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
    ~SimProcess() { stop(); }
};

// One stall of the window's thread: `afterMs` after the tick that sent the query of `marker`,
// for `stallMs`.
struct Stall {
    int marker;
    int afterMs;
    int stallMs;
};

// Stalls around the status query (marker 1): some cover the moment it is due, so it goes out
// late; others fall while its reply is on the way.
constexpr Stall kStalls[] = {
    {29, 20, 50}, {29, 35, 50}, {29, 50, 50}, {29, 20, 70}, {29, 35, 70}, {29, 50, 70},
    {1, 0, 50},   {1, 10, 70},  {1, 30, 50},  {1, 30, 70},  {1, 45, 70},  {2, 0, 70},
};

void stallFor(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Whether ktrsim's trace (one "<monotonic ns> <bytes>" line per write) has a write between
// `fromNs` and `toNs`.
bool wroteBetween(const QString& tracePath, qint64 fromNs, qint64 toNs) {
    QFile f(tracePath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& record : f.readAll().split('\n')) {
        const qint64 ns = record.left(record.indexOf(' ')).toLongLong();
        if (ns >= fromNs && ns <= toNs)
            return true;
    }
    return false;
}

} // namespace

class TestPollStall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void stallsDoNotDisconnectAnAnsweringSource();
    void silentSourceIsDisconnectedAtTheNextStatusCheck();
    void silentGpibDeviceIsDisconnectedAndTicksLeaveRoom();
};

void TestPollStall::initTestCase() {
    // GPIB timeouts here last a tenth of their nominal time: the 3 s read of a silent device
    // takes 300 ms, longer than a tick period, as on a real bus.
    qputenv("KTRSIM_TIMEOUT_SCALE", "0.1");
}

// 100 status queries, each with the window's thread stalled for 50 or 70 ms at a chosen moment
// around it, against a source that answers in 20 ms: it is never taken for silent. Should a
// disconnect come all the same, ktrsim's trace tells whether the source really answered within a
// tick period (a false disconnect: the test fails) or was itself held up longer by a machine too
// busy to judge the run (the test is skipped).
void TestPollStall::stallsDoNotDisconnectAnAnsweringSource() {
    PanelFixture f({});
    SimProcess sim;
    const QString trace = f.home.file(QStringLiteral("replies.trace"));
    QVERIFY(sim.start(f.home.portMapDir(), 20, trace));
    f.start();
    QVERIFY(f.link.sourcePort().isOpen());
    f.panel.connectLink();
    QVERIFY(f.panel.pollRunning());

    constexpr int kTrials = 100;
    // A cycle runs from the command places (28, 29) through the status query to the last
    // reading; each gets one stall.
    int cycle = -1;
    int placedCycle = -1;
    int trial = 0;
    qint64 statusSentNs = 0;
    QObject::connect(&f.panel.pollTimer(), &QTimer::timeout, &f.panel, [&] {
        const int marker = f.state.poll.queryMarker;
        if (marker == 1)
            statusSentNs = monotonicNs(); // the query has just been written
        if (marker == PollState::kAutoCommandIndex)
            ++cycle;
        if (cycle < 0 || trial >= kTrials || placedCycle == cycle)
            return;
        const Stall& s = kStalls[size_t(cycle) % std::size(kStalls)];
        if (marker != s.marker)
            return;
        placedCycle = cycle;
        ++trial;
        if (s.afterMs == 0)
            stallFor(s.stallMs);
        else
            QTimer::singleShot(s.afterMs, Qt::PreciseTimer, &f.panel,
                               [ms = s.stallMs] { stallFor(ms); });
    });
    QTRY_VERIFY_WITH_TIMEOUT(cycle > kTrials || !f.panel.pollRunning(), 200000);
    if (!f.panel.pollRunning()) {
        sim.stop(); // writes out the trace
        const qint64 periodNs = qint64(PollCycle::kTickInterval.count()) * 1000000;
        if (!wroteBetween(trace, statusSentNs, statusSentNs + periodNs))
            QSKIP("the simulator took longer than a tick period to answer: too busy to judge");
        QFAIL(qPrintable(QStringLiteral("disconnected after %1 stalls although the source "
                                        "answered within a tick period")
                             .arg(trial)));
    }
    QCOMPARE(trial, kTrials);
    QVERIFY(f.errors.messages.isEmpty());
}

// The source stops answering: the query left without a reply is given up, the status query
// follows, and a later tick that still finds it unanswered disconnects.
void TestPollStall::silentSourceIsDisconnectedAtTheNextStatusCheck() {
    PanelFixture f({});
    SimProcess sim;
    QVERIFY(sim.start(f.home.portMapDir(), 20));
    f.start();
    f.panel.connectLink();
    QTRY_VERIFY_WITH_TIMEOUT(f.state.poll.queryMarker == 5, 10000);
    sim.command("silent 1");
    QTRY_VERIFY_WITH_TIMEOUT(!f.panel.pollRunning(), 10000);
    const int marker = f.state.poll.queryMarker;
    QVERIFY2(marker == 1, qPrintable(QString::number(marker)));
    QCOMPARE(f.state.connectionStatus, QStringLiteral("Disconnected"));
}

// A GPIB device that stops answering: every read waits for the timeout, longer than a tick.
// The next tick still comes a whole period after the slow one has ended, so the window's events
// are handled in between, and the status read that timed out disconnects at the next tick.
void TestPollStall::silentGpibDeviceIsDisconnectedAndTicksLeaveRoom() {
    PanelFixture f({});
    IoSettings settings;
    settings.ioType = IoSettings::GpibAddress;
    settings.gpibAddress = 1;
    f.writeSettings(settings);
    f.start();
    QVERIFY(!f.link.serialMode());

    std::vector<Clock::time_point> starts, ends;
    f.panel.poll().setClock([&] {
        starts.push_back(Clock::now());
        return starts.back();
    });
    using ControlFn = const char* (*)(const char*);
    void* lib = ::dlopen("libgpib.so.0", RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(lib);
    auto control = reinterpret_cast<ControlFn>(::dlsym(lib, "ktrsim_gpib_control"));
    QVERIFY(control);
    size_t silentFrom = 0;
    // The device falls silent right after the read of marker 4 of the first measurement cycle.
    QObject::connect(&f.panel.pollTimer(), &QTimer::timeout, &f.panel, [&] {
        ends.push_back(Clock::now());
        if (silentFrom == 0 && f.state.poll.queryMarker == 4) {
            control("set 1 silent 1");
            silentFrom = starts.size();
        }
    });
    f.panel.connectLink();
    QVERIFY(f.link.gpibHandle() > 0);

    QTRY_VERIFY_WITH_TIMEOUT(!f.panel.pollRunning(), 30000);
    ::dlclose(lib);
    QVERIFY(silentFrom > 0);
    QCOMPARE(f.state.poll.queryMarker, 1);
    // 5 to 9, 28, 29, 1 read or skip; the next tick disconnects without reading again.
    QVERIFY(starts.size() - silentFrom <= 10);
    QCOMPARE(f.link.log().errors().count(QStringLiteral("IBRD failed")), 6);
    // Every slow tick is followed by room for the window's events before the next.
    for (size_t i = silentFrom; i + 1 < starts.size() && i < ends.size(); ++i)
        QVERIFY2(starts[i + 1] - ends[i] >= PollCycle::kTickInterval - TickSchedule::kSlack,
                 qPrintable(QStringLiteral("tick %1 began %2 ms after the one before ended")
                                .arg(i)
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         starts[i + 1] - ends[i])
                                         .count())));
}

QTEST_MAIN(TestPollStall)
#include "tst_pollstall.moc"
