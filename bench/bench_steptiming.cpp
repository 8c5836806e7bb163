// Step timing benchmark: a test table of 1 s steps run by the real test window (offscreen unless
// QT_QPA_PLATFORM says otherwise) against ktrsim on a pseudo-terminal. ktrsim stamps every
// command it takes from the terminal with the monotonic clock (--trace-in); the k-th step should
// start k seconds after the first. Printed: drift of the mean step length, and the error of the
// step starts against the ideal 1 s grid (its phase the median of all steps') and of each step's
// length (median, p99, max).
//
//   bench_steptiming [seconds]     (default 660: eleven minutes of steps)
//
// The table: row 1 queries the source ("sour:freq?", judged against 49 ... 51), row 2 jumps back
// to row 1 with the time of 1 s, so every step is one command and one second; row 3 "END".
// Runs in a private home (temporary XDG_CONFIG_HOME, port map, working folder).

#include "ProcessFigures.h"
#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/PortMap.h"
#include "panel/AppState.h"
#include "panel/ControlPanel.h"
#include "panel/ErrorReport.h"
#include "support/TestHome.h"
#include "testrun/window/TestWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

class PrintingSink : public ktr::ErrorSink {
public:
    void showError(const QString& message) override {
        ++count;
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
    }
    int count = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size())) - 1));
    return v[i];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 660;
    TestHome home;
    const QString trace = home.file(QStringLiteral("in.trace"));

    QProcess sim;
    const QString simPath = qEnvironmentVariableIsSet("KTRSIM")
                                ? qEnvironmentVariable("KTRSIM")
                                : QCoreApplication::applicationDirPath() + QStringLiteral("/ktrsim");
    sim.start(simPath, {QStringLiteral("--portmap"), home.portMapDir(), QStringLiteral("--trace-in"),
                        trace});
    QElapsedTimer wait;
    wait.start();
    QByteArray out;
    while (!out.contains("ready") && wait.elapsed() < 10000) {
        sim.waitForReadyRead(100);
        out += sim.readAllStandardOutput();
    }
    if (!out.contains("ready")) {
        std::fprintf(stderr, "ktrsim did not start (%s)\n", qPrintable(simPath));
        return 1;
    }

    ktr::AppState state;
    ktr::CommLog log;
    ktr::GpibLibrary gpib;
    ktr::PortMap map(home.portMapDir(), home.devDir());
    ktr::InstrumentLink link(state.io, log, gpib, map);
    PrintingSink errors;
    ktr::ControlPanel panel(state, link, errors);
    const QString settings = home.file(QStringLiteral("KTRCON.cfg"));
    {
        ktr::IoSettings s;
        s.serialPort = QStringLiteral("2");
        QFile f(settings);
        if (!f.open(QIODevice::WriteOnly) || f.write(ktr::IoSettingsFile::encode(s)) < 0)
            return 1;
    }
    panel.initialise(settings);

    ktr::TestWindow window({link, state.reportHeader, state.testVariables, state.startDate,
                            state.programFolder,
                            [&errors](const QString& m) { errors.showError(m); }});
    QObject::connect(&panel, &ktr::ControlPanel::lineHandled, &window,
                     [&window](int, const QByteArray& line) { window.evaluateReply(line); });
    window.setCloseQuestion([](const QString&) { return ktr::TestWindow::CloseChoice::Discard; });
    window.openLink();
    window.show();
    using C = ktr::TestTable::Column;
    ktr::TestTable& table = window.session().table();
    table.setCell(1, C::Time, QStringLiteral("00.00.01.000"));
    table.setCell(1, C::Command, QStringLiteral("sour:freq?"));
    table.setCell(1, C::LowerLimit, QStringLiteral("49"));
    table.setCell(1, C::UpperLimit, QStringLiteral("51"));
    table.setCell(1, C::Comment, QStringLiteral("F"));
    table.setCell(2, C::Time, QStringLiteral("00.00.01.000"));
    table.setCell(2, C::Command, QStringLiteral("GOTO"));
    table.setCell(2, C::Value1, QStringLiteral("1"));
    table.setCell(2, C::Value3, QString::number(seconds - 1));
    window.tableReplaced();

    std::printf("step timing: %d steps of 1 s against ktrsim, test window %s\n", seconds,
                qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    const qint64 cpuStart = std::clock();
    window.Button3Click();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
            std::fprintf(stderr, "step %d timer %d\n", window.runner().state().currentStep,
                         int(window.runner().timerOn()));
        if (!window.runner().timerOn())
            app.exit(0);
    });
    watch.start(500);
    app.exec();
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;

    sim.write("quit\n");
    sim.waitForFinished(5000);
    QFile f(trace);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    std::vector<qint64> starts;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.endsWith(" COM2 sour:freq?"))
            starts.push_back(line.left(line.indexOf(' ')).toLongLong());
    if (starts.size() < 3) {
        std::fprintf(stderr, "only %zu steps seen\n", starts.size());
        return 1;
    }
    const std::size_t n = starts.size();
    const double meanNs = double(starts.back() - starts.front()) / double(n - 1);
    // The ideal grid: one step per second from the first step's phase, taken as the median of
    // all steps' offsets, so one late first step does not shift every other step's error.
    std::vector<double> offsetNs;
    for (std::size_t k = 0; k < n; ++k)
        offsetNs.push_back(double(starts[k] - starts[0]) - double(k) * 1e9);
    std::vector<double> sorted = offsetNs;
    std::sort(sorted.begin(), sorted.end());
    const double phase = sorted[n / 2];
    std::vector<double> gridMs;
    std::vector<double> lengthMs;
    for (std::size_t k = 0; k < n; ++k) {
        gridMs.push_back(std::abs(offsetNs[k] - phase) / 1e6);
        if (k > 0)
            lengthMs.push_back(std::abs(double(starts[k] - starts[k - 1]) - 1e9) / 1e6);
    }
    // Where the worst steps were: a stall of the machine shows as one long and, after the
    // ticks were made up, one short step.
    std::vector<std::size_t> worst(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k)
        worst[k] = k + 1;
    std::sort(worst.begin(), worst.end(),
              [&](std::size_t a, std::size_t b) { return lengthMs[a - 1] > lengthMs[b - 1]; });
    const long over5 = std::count_if(gridMs.begin(), gridMs.end(), [](double e) { return e > 5; });
    std::printf("steps off the grid by > 5 ms %ld\n", over5);
    for (std::size_t i = 0; i < std::min<std::size_t>(5, worst.size()); ++i)
        std::printf("  step %zu at %.1f s: length %.3f ms, start off the grid by %.3f ms\n",
                    worst[i], double(starts[worst[i]] - starts[0]) / 1e9,
                    double(starts[worst[i]] - starts[worst[i] - 1]) / 1e6, gridMs[worst[i]]);
    const int reportRows = window.runner().reportTable().rowCount() - 1;
    std::printf("steps seen on the wire      %zu (report rows %d, errors %d)\n", n, reportRows,
                errors.count);
    std::printf("mean step length            %.4f ms\n", meanNs / 1e6);
    std::printf("drift                       %+.5f %%\n", (meanNs - 1e9) / 1e9 * 100);
    std::printf("step start vs ideal grid    median %.3f ms  p99 %.3f ms  max %.3f ms\n",
                percentile(gridMs, 0.5), percentile(gridMs, 0.99), percentile(gridMs, 1.0));
    std::printf("step length error           median %.3f ms  p99 %.3f ms  max %.3f ms\n",
                percentile(lengthMs, 0.5), percentile(lengthMs, 0.99), percentile(lengthMs, 1.0));
    std::printf("CPU                         %.2f s for %.0f s (%.3f %%)\n", cpuSeconds,
                double(starts.back() - starts.front()) / 1e9,
                cpuSeconds / (double(starts.back() - starts.front()) / 1e9) * 100);
    std::printf("figure drift_percent %.6f\nfigure p99_start_error_ms %.3f\n",
                (meanNs - 1e9) / 1e9 * 100, percentile(gridMs, 0.99));
    window.close();
    return 0;
}
