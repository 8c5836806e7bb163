// Poll benchmark: the 60 ms poll of a three-phase source served by ktrsim on a pseudo-terminal.
//
//   bench_poll window [seconds]     the real main window (offscreen unless QT_QPA_PLATFORM says
//                                   otherwise), wired as the program wires it; default 60 s.
//                                   Tick timing, drift, CPU share, reply latency, memory.
//   bench_poll nowindow [seconds]   poll cycle, reply handler and serial port only, same pace;
//                                   default 20 s. CPU time per query, and the reply latency
//                                   without the window's share.
//   bench_poll sketch [seconds]     a sketch, for its figure only: the main window fed by a poll
//                                   whose serial I/O runs on a thread of its own (see
//                                   runThreadSketch); --handoff N hands the lines to the window
//                                   every N ticks (default 4).
//
// Options after the seconds: --varying has ktrsim change the last digit of every reading at
// every query, as a real source does (so every reading field shows a new value at every poll);
// --tool opens the Tool window beside the main window, so the log shows every reply as it comes.
// With --tool the figures are named "tool.*" instead of "window.*".
//
// Each run starts its own ktrsim ($KTRSIM, else the one beside this program) in a private home:
// a temporary XDG_CONFIG_HOME with its port map folder, an empty device folder for automatic
// numbering and the temporary folder as working directory, so no real serial device and no file
// of the user is touched. The reply latency compares ktrsim's trace (the monotonic clock just
// before each write of a reply) with the moment the program has handled the line (same clock):
// the k-th reply line written is matched with the k-th line handled.
//
// Figures are printed as readable lines and as "figure <name> <value>" lines for
// run_poll_bench.sh. The exit code is non-zero when the run could not be measured as asked.

#include "BenchLoop.h"
#include "ProcessFigures.h"
#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/PortMap.h"
#include "panel/AppState.h"
#include "panel/ControlPanel.h"
#include "panel/ErrorReport.h"
#include "panel/MainWindow.h"
#include "panel/PanelLayout.h"
#include "panel/PanelModel.h"
#include "panel/PollCycle.h"
#include "panel/ReplyHandler.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <vector>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr double kTickMs =
    std::chrono::duration<double, std::milli>(ktr::PollCycle::kTickInterval).count();
// Time for the window to come up before the measurement starts.
constexpr auto kSettleTime = 500ms;
// Time for the replies to the last queries to arrive after the poll stopped.
constexpr auto kDrainTime = 300ms;
// Memory is judged from this point of the run on: the first read-back and measurement cycle
// (about 3.2 s) fill every field and the log once.
constexpr auto kWarmUp = 5s;
constexpr int kSourceCom = 2;

// Options of the run (see the head of this file).
bool gVarying = false;
bool gTool = false;


// User and system time of the whole process (all threads), in ns.
struct CpuTime {
    qint64 userNs = 0;
    qint64 sysNs = 0;

    static CpuTime now() {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        const auto ns = [](const timeval& tv) {
            return qint64(tv.tv_sec) * 1000000000 + qint64(tv.tv_usec) * 1000;
        };
        return {ns(ru.ru_utime), ns(ru.ru_stime)};
    }
    qint64 totalNs() const { return userNs + sysNs; }
    CpuTime operator-(const CpuTime& o) const { return {userNs - o.userNs, sysNs - o.sysNs}; }
};


// Nearest-rank percentile, p in 0..100.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * double(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

double maximum(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void figure(const QByteArray& name, double value) {
    std::printf("figure %s %.6g\n", name.constData(), value);
}

using bench::CountingErrorSink;
using bench::runFor;

// ktrsim as a separate process serving a three-phase source on COM2. It is ended when this
// object goes, and by the kernel when this process dies first.
class Simulator {
public:
    ~Simulator() { stop(); }

    bool start(const QString& portMapDir, const QString& tracePath) {
        const QString program = qEnvironmentVariable(
            "KTRSIM", QCoreApplication::applicationDirPath() + QStringLiteral("/ktrsim"));
        QStringList args{QStringLiteral("--phases"),  QStringLiteral("3"),
                         QStringLiteral("--options"), QStringLiteral("3P"),
                         QStringLiteral("--port"),    QString::number(kSourceCom),
                         QStringLiteral("--portmap"), portMapDir};
        if (!tracePath.isEmpty())
            args << QStringLiteral("--trace") << tracePath;
        if (gVarying)
            args << QStringLiteral("--varying");
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(program, args);
        if (!process_.waitForStarted(5000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
            return false;
        }
        const QDeadlineTimer deadline(10s);
        QByteArray out;
        while (!out.contains("ready\n")) {
            if (!process_.waitForReadyRead(int(deadline.remainingTime()))) {
                std::fprintf(stderr, "ktrsim did not come up: %s\n", out.constData());
                return false;
            }
            out += process_.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("COM" + QByteArray::number(kSourceCom) + ' '))
                devicePath_ = QString::fromLocal8Bit(line.mid(line.indexOf(' ') + 1));
        return true;
    }

    // Ends ktrsim the way an operator would (SIGTERM), so it removes its port map entry and
    // finishes its trace file.
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

    const QString& devicePath() const { return devicePath_; }

private:
    QProcess process_;
    QString devicePath_;
};

struct StampedLine {
    qint64 ns;
    QByteArray line;
};

QByteArray unescaped(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < text.size()) {
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

// The reply lines of ktrsim's trace, each stamped with the write that completed it.
std::vector<StampedLine> readTrace(const QString& path) {
    std::vector<StampedLine> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    QByteArray pending;
    for (const QByteArray& record : f.readAll().split('\n')) {
        const qsizetype space = record.indexOf(' ');
        if (space <= 0)
            continue;
        const qint64 ns = record.left(space).toLongLong();
        pending += unescaped(record.mid(space + 1));
        qsizetype end;
        while ((end = pending.indexOf("\r\n")) >= 0) {
            lines.push_back({ns, pending.left(end + 2)});
            pending.remove(0, end + 2);
        }
    }
    return lines;
}

// Matches the k-th reply line written with the k-th line handled and prints the latency between
// them. Returns how many matched pairs differ in content (they should not).
size_t printLatency(const char* mode, const std::vector<StampedLine>& written,
                    const std::vector<StampedLine>& handled) {
    std::vector<double> latencyUs;
    size_t mismatched = 0;
    const size_t matched = std::min(written.size(), handled.size());
    for (size_t k = 0; k < matched; ++k) {
        if (written[k].line != handled[k].line)
            ++mismatched;
        latencyUs.push_back((handled[k].ns - written[k].ns) / 1e3);
    }
    std::printf("reply latency, ktrsim write to line handled: median %.1f us, p99 %.1f us, "
                "max %.1f us (%zu replies written, %zu lines handled, %zu of them differ)\n",
                percentile(latencyUs, 50), percentile(latencyUs, 99), maximum(latencyUs),
                written.size(), handled.size(), mismatched);
    const QByteArray m(mode);
    figure(m + ".latency_median_us", percentile(latencyUs, 50));
    figure(m + ".latency_p99_us", percentile(latencyUs, 99));
    figure(m + ".latency_max_us", maximum(latencyUs));
    return mismatched;
}

// Tick intervals, their error against 60 ms and the drift of the whole run.
struct TickFigures {
    double medianMs = 0, p99Ms = 0, maxMs = 0, errorP99Ms = 0, errorMaxMs = 0, driftPct = 0;
};

TickFigures tickFigures(qint64 startNs, const std::vector<qint64>& ticks) {
    TickFigures f;
    if (ticks.empty())
        return f;
    std::vector<double> intervals;
    std::vector<double> errors;
    for (size_t i = 1; i < ticks.size(); ++i) {
        intervals.push_back((ticks[i] - ticks[i - 1]) / 1e6);
        errors.push_back(std::abs(intervals.back() - kTickMs));
    }
    f.medianMs = percentile(intervals, 50);
    f.p99Ms = percentile(intervals, 99);
    f.maxMs = maximum(intervals);
    f.errorP99Ms = percentile(errors, 99);
    f.errorMaxMs = maximum(errors);
    // The first tick is due one interval after the timer started.
    const double expectedMs = double(ticks.size()) * kTickMs;
    f.driftPct = ((ticks.back() - startNs) / 1e6 - expectedMs) / expectedMs * 100.0;
    return f;
}

void printTicks(const char* mode, const TickFigures& f, size_t ticks) {
    std::printf("tick interval: median %.3f ms, p99 %.3f ms, max %.3f ms (%zu ticks)\n", f.medianMs,
                f.p99Ms, f.maxMs, ticks);
    std::printf("tick error |interval - %.0f ms|: p99 %.3f ms, max %.3f ms\n", kTickMs,
                f.errorP99Ms, f.errorMaxMs);
    std::printf("drift of elapsed time against ticks x %.0f ms: %+.4f %%\n", kTickMs, f.driftPct);
    const QByteArray m(mode);
    figure(m + ".tick_median_ms", f.medianMs);
    figure(m + ".tick_p99_ms", f.p99Ms);
    figure(m + ".tick_max_ms", f.maxMs);
    figure(m + ".tick_error_p99_ms", f.errorP99Ms);
    figure(m + ".drift_pct", f.driftPct);
}

// CPU time and queries at one moment of a run.
struct CpuMark {
    CpuTime cpu;
    long queries = 0;
};

// The whole run's CPU, and the CPU per query of steady polling: from `warm` (kWarmUp into the
// run, after the connect, the read-back of the setpoints and the first paint of every field)
// to the end. The comparison scripts take the steady figure, as the floor and the script do.
void printCpu(const char* mode, const CpuTime& cpu, qint64 wall, long queries,
              const CpuMark& warm, const CpuMark& end) {
    const double share = 100.0 * double(cpu.totalNs()) / double(wall);
    const double perQueryUs = queries > 0 ? cpu.totalNs() / 1e3 / double(queries) : 0;
    const long steadyQueries = end.queries - warm.queries;
    const double steadyUs =
        steadyQueries > 0 ? (end.cpu - warm.cpu).totalNs() / 1e3 / double(steadyQueries) : 0;
    std::printf("CPU: %.3f s user+sys over %.1f s = %.3f %% of one core; %ld queries, "
                "%.1f us per query\n",
                cpu.totalNs() / 1e9, wall / 1e9, share, queries, perQueryUs);
    std::printf("CPU in steady polling (after the first %lld s): %.1f us per query over %ld "
                "queries\n",
                qint64(kWarmUp.count()), steadyUs, steadyQueries);
    const QByteArray m(mode);
    figure(m + ".cpu_share_pct", share);
    figure(m + ".queries", double(queries));
    figure(m + ".cpu_per_query_all_us", perQueryUs);
    figure(m + ".steady_queries", double(steadyQueries));
    figure(m + ".cpu_per_query_us", steadyUs);
}

// The CPU time that one sleep and wake-up of a thread costs on this machine, with nothing else
// done: a floor under every per-query figure, since a poll query needs at least two (the tick
// and the reply). On virtual machines it is far above the cost of the work itself.
double wakeupCpuUs() {
    constexpr int kWakeups = 200;
    const timespec nap{0, 5'000'000};
    const CpuTime start = CpuTime::now();
    for (int i = 0; i < kWakeups; ++i)
        nanosleep(&nap, nullptr);
    return (CpuTime::now() - start).totalNs() / 1e3 / kWakeups;
}

// A private home with the simulator serving COM2 in it, and the link to it: the parts both runs
// share, created in the order the program creates them.
struct LinkRig {
    TestHome home;
    QString tracePath = home.file(QStringLiteral("replies.trace"));
    Simulator sim;
    CountingErrorSink errors;
    ktr::AppState state;
    ktr::CommLog log;
    ktr::GpibLibrary gpib;
    ktr::PortMap portMap{home.portMapDir(), home.devDir()};
    ktr::InstrumentLink link{state.io, log, gpib, portMap};

    bool start() { return sim.start(home.portMapDir(), tracePath); }
};

// The main window on a rig's link, wired, set up and shown as the program does it.
struct ShownWindow {
    ktr::ControlPanel panel;
    const QString settingsPath = ktr::IoSettingsFile::defaultPath(); // in the private home
    ktr::MainWindow window;

    explicit ShownWindow(LinkRig& rig)
        : panel(rig.state, rig.link, rig.errors), window(panel, rig.errors, settingsPath) {
        panel.initialise(settingsPath);
        window.show();
    }
};

int runWindow(int argc, char** argv, int seconds) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LinkRig rig;
    if (!rig.start())
        return 2;
    auto& [home, tracePath, sim, errors, state, log, gpib, portMap, link] = rig;
    ShownWindow shown(rig);
    auto& [panel, settingsPath, window] = shown;
    if (gTool)
        window.showToolWindow();
    const char* mode = gTool ? "tool" : "window";
    if (!link.linkReady()) {
        std::fprintf(stderr, "COM%d (%s) was not opened\n", kSourceCom,
                     qPrintable(sim.devicePath()));
        return 2;
    }
    runFor(kSettleTime);

    // Room for every stamp, reserved now so that recording does not grow the memory measured.
    const size_t expectedTicks = size_t(seconds * 1000.0 / kTickMs) + 100;
    std::vector<qint64> ticks;
    ticks.reserve(expectedTicks);
    std::vector<StampedLine> handled;
    handled.reserve(expectedTicks + 100);
    std::vector<long> rssKb;
    rssKb.reserve(size_t(seconds) + 10);
    long queries = 0;

    // Connected after the panel's own tick, so the query marker is the one just sent.
    QObject::connect(&panel.pollTimer(), &QTimer::timeout, &panel, [&] {
        ticks.push_back(bench::monotonicNs());
        if (!state.poll.pollTable[state.poll.queryMarker].isEmpty())
            ++queries;
    });
    QObject::connect(&panel, &ktr::ControlPanel::lineHandled, &panel,
                     [&](int, const QByteArray& line) {
                         handled.push_back({bench::monotonicNs(), line});
                     });
    QTimer memorySampler;
    memorySampler.setInterval(1s);
    QObject::connect(&memorySampler, &QTimer::timeout, [&] { rssKb.push_back(bench::residentKb()); });

    const int errorsBefore = errors.count;
    const long rssStart = bench::residentKb();
    const CpuTime cpuStart = CpuTime::now();
    const qint64 wallStart = bench::monotonicNs();
    CpuMark warm;
    QTimer::singleShot(kWarmUp, Qt::PreciseTimer, &panel,
                       [&] { warm = {CpuTime::now(), queries}; });
    panel.connectLink();
    memorySampler.start();
    runFor(std::chrono::seconds(seconds));
    const qint64 wall = bench::monotonicNs() - wallStart;
    const CpuTime cpuEnd = CpuTime::now();
    const CpuTime cpu = cpuEnd - cpuStart;
    const CpuMark end{cpuEnd, queries};
    const long rssEnd = bench::residentKb();
    const bool stillPolling = panel.pollRunning();
    memorySampler.stop();

    panel.disconnectLink();
    runFor(kDrainTime);
    window.close();
    sim.stop();
    const std::vector<StampedLine> written = readTrace(tracePath);

    std::printf("== main window%s, %s platform, %d s against ktrsim on %s%s\n",
                gTool ? " and Tool window" : "", qgetenv("QT_QPA_PLATFORM").constData(), seconds,
                qPrintable(sim.devicePath()), gVarying ? ", readings changing at every query" : "");
    const TickFigures tf = tickFigures(wallStart, ticks);
    printTicks(mode, tf, ticks.size());
    printCpu(mode, cpu, wall, queries, warm, end);

    const size_t mismatched = printLatency(mode, written, handled);

    const auto warmIndex = size_t(std::chrono::seconds(kWarmUp).count()) - 1;
    const long rssWarm = rssKb.size() > warmIndex ? rssKb[warmIndex] : rssStart;
    const long rssMax = rssKb.empty() ? rssEnd : *std::max_element(rssKb.begin(), rssKb.end());
    std::printf("resident memory: start %.1f MB, after %lld s %.1f MB, end %.1f MB, "
                "max %.1f MB; growth after %lld s: %+ld kB\n",
                rssStart / 1024.0, qint64(kWarmUp.count()), rssWarm / 1024.0, rssEnd / 1024.0,
                rssMax / 1024.0, qint64(kWarmUp.count()), rssEnd - rssWarm);
    const QByteArray m(mode);
    figure(m + ".rss_start_mb", rssStart / 1024.0);
    figure(m + ".rss_warm_mb", rssWarm / 1024.0);
    figure(m + ".rss_end_mb", rssEnd / 1024.0);
    figure(m + ".rss_growth_kb", double(rssEnd - rssWarm));

    const int runErrors = errors.count - errorsBefore;
    std::printf("errors reported during the run: %d; poll still running at the end: %s\n",
                runErrors, stillPolling ? "yes" : "no");
    if (!stillPolling || runErrors > 0 || written.empty() || mismatched > 0) {
        std::fprintf(stderr, "the run was not clean: see above\n");
        return 1;
    }
    return 0;
}

int runWithoutWindow(int argc, char** argv, int seconds) {
    QCoreApplication app(argc, argv);
    LinkRig rig;
    if (!rig.start())
        return 2;
    auto& [home, tracePath, sim, errors, state, log, gpib, portMap, link] = rig;
    ktr::PanelModel model;
    ktr::ReplyHandler replies(state, model, log);
    QTimer timer;
    bool watchdogFired = false;
    ktr::PollCycle poll(state, link, replies, [&] {
        watchdogFired = true;
        timer.stop();
    });
    ktr::PanelLayout::resetReadings(model);
    ktr::PanelLayout::showSinglePhaseLayout(model, state.poll);
    ktr::PollCycle::fillTable(state.poll);
    const size_t expectedTicks = size_t(seconds * 1000.0 / kTickMs) + 100;
    std::vector<StampedLine> handled;
    handled.reserve(expectedTicks + 100);
    QObject::connect(&link, &ktr::InstrumentLink::lineReceived, [&](int, const QByteArray& line) {
        replies.handleReply(line);
        handled.push_back({bench::monotonicNs(), line});
    });
    state.io.serialPort = QString::number(kSourceCom);
    link.setSerialMode(true);
    const bool opened = ktr::runReported(errors, [&] {
        link.setupPorts();
        link.sourcePort().open();
    });
    if (!opened)
        return 2;

    std::vector<qint64> ticks;
    ticks.reserve(expectedTicks);
    long queries = 0;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(ktr::PollCycle::kTickInterval);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ticks.push_back(bench::monotonicNs());
        ktr::runReported(errors, [&] { poll.tick(); });
        if (!state.poll.pollTable[state.poll.queryMarker].isEmpty())
            ++queries;
    });

    const long rssStart = bench::residentKb();
    const CpuTime cpuStart = CpuTime::now();
    const qint64 wallStart = bench::monotonicNs();
    CpuMark warm;
    QTimer::singleShot(kWarmUp, Qt::PreciseTimer, &timer,
                       [&] { warm = {CpuTime::now(), queries}; });
    state.poll.pollIndex = ktr::PollState::kConnectIndex;
    timer.start();
    runFor(std::chrono::seconds(seconds));
    const qint64 wall = bench::monotonicNs() - wallStart;
    const CpuTime cpuEnd = CpuTime::now();
    const CpuTime cpu = cpuEnd - cpuStart;
    const CpuMark end{cpuEnd, queries};
    const long rssEnd = bench::residentKb();
    timer.stop();
    runFor(kDrainTime);
    sim.stop();
    const std::vector<StampedLine> written = readTrace(tracePath);

    std::printf("== poll cycle, reply handler and serial port without windows, %d s\n", seconds);
    printTicks("nowindow", tickFigures(wallStart, ticks), ticks.size());
    printCpu("nowindow", cpu, wall, queries, warm, end);
    const size_t mismatched = printLatency("nowindow", written, handled);
    std::printf("errors reported: %d; watchdog disconnect: %s\n", errors.count,
                watchdogFired ? "yes" : "no");
    std::printf("resident memory: start %.1f MB, end %.1f MB (%+ld kB)\n", rssStart / 1024.0,
                rssEnd / 1024.0, rssEnd - rssStart);
    figure("nowindow.rss_growth_kb", double(rssEnd - rssStart));
    const double wakeupUs = wakeupCpuUs();
    std::printf("for reference, CPU of one bare sleep and wake-up of a thread here: %.1f us\n",
                wakeupUs);
    figure("nowindow.wakeup_cpu_us", wakeupUs);
    return watchdogFired || errors.count > 0 || written.empty() || mismatched > 0 ? 1 : 0;
}

// A sketch for measurement, not the program's design: what the main window would cost if the
// poll's serial I/O ran on a thread of its own. The window is set up as in runWindow and
// connected; after the read-back (on the event loop, as the program does it) the poll timer is
// stopped, the source's port is closed and a plain thread takes over the device: once per tick
// it reads the reply that came, sends the next query of the measurement cycle and, every
// `handoffTicks` ticks, hands the lines to the window's thread, which gives each to the reply
// handler with the query it answers, as the program does. No watchdog, no queued commands.
int runThreadSketch(int argc, char** argv, int seconds, int handoffTicks) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LinkRig rig;
    if (!rig.start())
        return 2;
    auto& [home, tracePath, sim, errors, state, log, gpib, portMap, link] = rig;
    ShownWindow shown(rig);
    auto& [panel, settingsPath, window] = shown;
    if (!link.linkReady()) {
        std::fprintf(stderr, "COM%d was not opened\n", kSourceCom);
        return 2;
    }
    runFor(kSettleTime);
    panel.connectLink();
    runFor(3s); // the read-back names the source three-phase: the window shows three phases
    // The program's own poll stops here; the window keeps its connected look.
    const_cast<QTimer&>(panel.pollTimer()).stop();
    link.sourcePort().close();
    const int fd = ::open(qPrintable(sim.devicePath()), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror("open");
        return 2;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B19200);
    cfsetospeed(&tio, B19200);
    tcsetattr(fd, TCSANOW, &tio);

    const ktr::PollState cycle = state.poll; // the table and the cycle's end, read once
    std::mutex lock;
    std::vector<std::pair<int, QByteArray>> received; // (query index, line), under `lock`
    std::atomic<bool> stop{false};
    std::atomic<long> queries{0};
    const auto handOver = [&] {
        std::vector<std::pair<int, QByteArray>> lines;
        {
            const std::lock_guard guard(lock);
            lines.swap(received);
        }
        for (const auto& [index, line] : lines) {
            state.poll.queryMarker = index;
            panel.replies().handleReply(line);
        }
    };
    std::thread poller([&] {
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        int index = 0;
        int sent = 0;
        long tick = 0;
        QByteArray pending;
        while (!stop) {
            due.tv_nsec += std::chrono::nanoseconds(ktr::PollCycle::kTickInterval).count();
            if (due.tv_nsec >= 1'000'000'000) {
                due.tv_nsec -= 1'000'000'000;
                ++due.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
            }
            char chunk[512];
            ssize_t n = 0;
            while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
                pending.append(chunk, n);
            for (qsizetype end; (end = pending.indexOf("\r\n")) >= 0;) {
                const std::lock_guard guard(lock);
                received.emplace_back(sent, pending.left(end + 2));
                pending.remove(0, end + 2);
            }
            if (++index == cycle.measEnd + 1)
                index = ktr::PollState::kAutoCommandIndex;
            if (index > ktr::PollState::kUserCommandIndex)
                index = 1;
            const QByteArray& query = cycle.pollTable[index];
            if (!query.isEmpty() && ::write(fd, query.constData(), size_t(query.size())) > 0)
                ++queries;
            sent = index;
            if (++tick % handoffTicks == 0)
                QMetaObject::invokeMethod(&panel, handOver, Qt::QueuedConnection);
        }
    });

    const quint64 handledBefore = panel.replies().repliesHandled();
    const CpuTime cpuStart = CpuTime::now();
    const qint64 wallStart = bench::monotonicNs();
    CpuMark warm;
    QTimer::singleShot(kWarmUp, Qt::PreciseTimer, &panel,
                       [&] { warm = {CpuTime::now(), queries.load()}; });
    runFor(std::chrono::seconds(seconds));
    const qint64 wall = bench::monotonicNs() - wallStart;
    const CpuTime cpuEnd = CpuTime::now();
    const CpuMark end{cpuEnd, queries.load()};
    stop = true;
    poller.join();
    ::close(fd);

    std::printf("== sketch: poll I/O on a thread of its own, lines to the main window every %d "
                "ticks, %d s, readings changing at every query\n",
                handoffTicks, seconds);
    printCpu("sketch", cpuEnd - cpuStart, wall, end.queries, warm, end);
    std::printf("replies handled by the window's thread: %llu\n",
                static_cast<unsigned long long>(panel.replies().repliesHandled() - handledBefore));
    return errors.count > 0 ? 1 : 0;
}

int usage() {
    std::fprintf(stderr, "usage: bench_poll window|nowindow|sketch [seconds] [--varying] [--tool] "
                         "[--handoff TICKS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const QByteArray mode(argv[1]);
    const int defaultSeconds = mode == "window" ? 60 : 20;
    const int seconds = argc > 2 && argv[2][0] != '-' ? QByteArray(argv[2]).toInt() : defaultSeconds;
    int handoffTicks = 4;
    for (int i = 2; i < argc; ++i) {
        const QByteArray option(argv[i]);
        if (option == "--handoff" && i + 1 < argc)
            handoffTicks = std::max(1, QByteArray(argv[++i]).toInt());
        else if (option == "--varying")
            gVarying = true;
        else if (option == "--tool")
            gTool = true;
        else if (option.startsWith('-'))
            return usage();
    }
    if (seconds < 10)
        return usage(); // too short for the warm-up and a fair share of a core
    // Line-buffered, so the figures reach a pipe as they are printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (mode == "window")
        return runWindow(argc, argv, seconds);
    if (mode == "sketch")
        return runThreadSketch(argc, argv, seconds, handoffTicks);
    if (mode == "nowindow")
        return runWithoutWindow(argc, argv, seconds);
    return usage();
}
