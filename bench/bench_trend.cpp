// Trend benchmark: what the trend window and the readings log cost the poll.
//
//   bench_trend plain [seconds]   the real main window polling a three-phase ktrsim source
//                                 (offscreen unless QT_QPA_PLATFORM says otherwise); default 60 s
//   bench_trend trend [seconds]   the same with the trend window open and readings logged to a
//                                 CSV file
//   bench_trend ring              the sample ring: memory of a day of samples, and the time to
//                                 reduce a full day to a plot's width
//
// run_trend_bench.sh alternates plain and trend runs and sums them up. Each run starts its own
// ktrsim ($KTRSIM, else the one beside this program) in a private home (temporary
// XDG_CONFIG_HOME, port map folder, working directory), so nothing of the user is touched.
// Figures are printed as "figure <name> <value>" lines as well.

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
#include "panel/PollCycle.h"
#include "panel/TrendWindow.h"
#include "support/TestHome.h"
#include "trend/Decimator.h"
#include "trend/SampleRing.h"

#include <QAction>
#include <QApplication>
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
#include <sys/prctl.h>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double kTickMs =
    std::chrono::duration<double, std::milli>(ktr::PollCycle::kTickInterval).count();
constexpr int kSourceCom = 2;
// The connection's read-back and first measurement cycles before the measurement starts.
constexpr auto kSettleTime = 5s;

void figure(const char* name, double value) { std::printf("figure %s %.6g\n", name, value); }

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * double(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

qint64 cpuNs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const auto ns = [](const timeval& tv) {
        return qint64(tv.tv_sec) * 1000000000 + qint64(tv.tv_usec) * 1000;
    };
    return ns(ru.ru_utime) + ns(ru.ru_stime);
}

using bench::CountingErrorSink;
using bench::runFor;

// ktrsim serving a three-phase source on COM2 in `portMapDir`; ended with this object, and by the
// kernel when this process dies first.
class Simulator {
public:
    ~Simulator() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    bool start(const QString& portMapDir) {
        const QString program = qEnvironmentVariable(
            "KTRSIM", QCoreApplication::applicationDirPath() + QStringLiteral("/ktrsim"));
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(program, {QStringLiteral("--phases"), QStringLiteral("3"),
                                 QStringLiteral("--port"), QString::number(kSourceCom),
                                 QStringLiteral("--portmap"), portMapDir});
        const QDeadlineTimer deadline(10s);
        QByteArray out;
        while (!out.contains("ready\n")) {
            if (!process_.waitForReadyRead(int(deadline.remainingTime()))) {
                std::fprintf(stderr, "ktrsim did not come up: %s\n", out.constData());
                return false;
            }
            out += process_.readAllStandardOutput();
        }
        return true;
    }

private:
    QProcess process_;
};

int runPoll(int argc, char** argv, bool withTrend, int seconds) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestHome home;
    Simulator sim;
    if (!sim.start(home.portMapDir()))
        return 2;
    CountingErrorSink errors;
    ktr::AppState state;
    ktr::CommLog log;
    ktr::GpibLibrary gpib;
    ktr::PortMap portMap{home.portMapDir(), home.devDir()};
    ktr::InstrumentLink link{state.io, log, gpib, portMap};
    ktr::ControlPanel panel(state, link, errors);
    const QString settingsPath = ktr::IoSettingsFile::defaultPath(); // in the private home
    ktr::MainWindow window(panel, errors, settingsPath);
    panel.initialise(settingsPath);
    window.show();
    if (!link.linkReady()) {
        std::fprintf(stderr, "COM%d was not opened\n", kSourceCom);
        return 2;
    }
    const QString csv = home.file(QStringLiteral("readings.csv"));
    if (withTrend) {
        window.setSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return csv; });
        window.findChild<QAction*>(QStringLiteral("LogReadings1"))->trigger();
        window.showTrendWindow();
    }
    panel.connectLink();
    runFor(kSettleTime);

    std::vector<qint64> ticks;
    ticks.reserve(size_t(seconds * 1000.0 / kTickMs) + 100);
    QObject::connect(&panel.pollTimer(), &QTimer::timeout, &panel,
                     [&] { ticks.push_back(bench::monotonicNs()); });
    const int redrawsBefore = withTrend ? window.trendWindow()->redrawCount() : 0;
    const qsizetype samplesBefore = panel.readings().samples().size();
    const qint64 cpuStart = cpuNs();
    const qint64 wallStart = bench::monotonicNs();
    runFor(std::chrono::seconds(seconds));
    const qint64 wall = bench::monotonicNs() - wallStart;
    const qint64 cpu = cpuNs() - cpuStart;
    const bool polling = panel.pollRunning();
    const int redraws = withTrend ? window.trendWindow()->redrawCount() - redrawsBefore : 0;
    const qsizetype samples = panel.readings().samples().size() - samplesBefore;
    const qint64 lines = panel.readings().logger().linesWritten();
    panel.disconnectLink();
    window.close();

    std::vector<double> errorsMs;
    for (size_t i = 1; i < ticks.size(); ++i)
        errorsMs.push_back(std::abs((ticks[i] - ticks[i - 1]) / 1e6 - kTickMs));
    const double share = 100.0 * double(cpu) / double(wall);
    std::printf("== main window%s, %d s, three-phase ktrsim\n",
                withTrend ? " + trend window + readings log" : "", seconds);
    std::printf("CPU %.3f %% of one core; tick error p99 %.3f ms, max %.3f ms (%zu ticks)\n",
                share, percentile(errorsMs, 99), percentile(errorsMs, 100), ticks.size());
    std::printf("sets %lld, redraws %d (%.2f per second), lines logged %lld\n",
                qint64(samples), redraws, redraws / (wall / 1e9), lines);
    figure("cpu_share_pct", share);
    figure("tick_error_p99_ms", percentile(errorsMs, 99));
    figure("redraws_per_s", redraws / (wall / 1e9));
    if (!polling || errors.count > 0 || samples == 0 || (withTrend && lines == 0)) {
        std::fprintf(stderr, "the run was not clean\n");
        return 1;
    }
    return 0;
}

int runRing() {
    const long rssStart = bench::residentKb();
    ktr::SampleRing ring;
    ktr::SampleRing::Values values;
    values.fill(230.0f);
    // A full day and a bit more of the fastest cycle: the ring wraps.
    const qsizetype total = ring.capacity() + ring.capacity() / 10;
    for (qsizetype i = 0; i < total; ++i) {
        values[0] = 230.0f + float(i % 100) / 10;
        ring.append(i * ktr::SampleRing::kFastestCycleMs, values);
    }
    const long rssFull = bench::residentKb();
    std::printf("== sample ring: %lld samples (a day at one set per %lld ms), %lld bytes each\n",
                qint64(ring.capacity()), qint64(ktr::SampleRing::kFastestCycleMs),
                qint64(ktr::SampleRing::kBytesPerSample));
    std::printf("memory when full: %.2f MiB computed, %.2f MiB resident growth measured\n",
                ring.fullMemoryBytes() / 1048576.0, (rssFull - rssStart) / 1024.0);
    figure("ring_full_mb", ring.fullMemoryBytes() / 1048576.0);
    figure("ring_rss_growth_mb", (rssFull - rssStart) / 1024.0);

    // What one redraw of a plot zoomed out to the whole day costs: three phases, 800 pixels.
    constexpr int kRepeats = 50;
    std::vector<double> ms;
    size_t points = 0;
    for (int r = 0; r < kRepeats; ++r) {
        const qint64 t0 = bench::monotonicNs();
        for (int phase = 0; phase < 3; ++phase)
            for (const auto& segment :
                 ktr::Decimator::decimate(ring, phase * ktr::kQuantityCount, ring.time(0),
                                          ring.time(ring.size() - 1), 800))
                points += size_t(segment.size());
        ms.push_back((bench::monotonicNs() - t0) / 1e6);
    }
    std::printf("reducing a whole day of three phases to 800 pixels: median %.2f ms, max %.2f ms "
                "(%zu points per plot)\n",
                percentile(ms, 50), percentile(ms, 100), points / kRepeats);
    figure("decimate_day_ms", percentile(ms, 50));
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: bench_trend plain|trend [seconds] | bench_trend ring\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QByteArray mode(argv[1]);
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 60;
    if (mode == "ring")
        return runRing();
    if ((mode != "plain" && mode != "trend") || seconds < 10)
        return usage();
    return runPoll(argc, argv, mode == "trend", seconds);
}
