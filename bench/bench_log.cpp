// Log benchmark: the communication log and its view in the Tool window.
//
//   bench_log [seconds]     (default 10; offscreen unless QT_QPA_PLATFORM says otherwise)
//
// 1. Memory: resident memory before and after 20 MB of noise without a line end, logged as the
//    serial port hands it over (runs of a full 8 kB receive buffer), and after 100 000 ordinary
//    reply lines; compared with the bound the log states for itself. Measured first, while the
//    heap is still fresh.
// 2. Cost of a new line while the view is shown: lines arrive every 5 ms (twelve times the pace
//    of the poll) for the given time, once into a log of 1 000 lines and once into one of
//    100 000 lines (the line bound, so the oldest lines are being dropped as well). Prints the
//    CPU time per line, the paints of the view, and whether the view followed the newest line;
//    then the operator scrolls back and the view must stay where it is while lines arrive.
//
// Figures are printed as readable lines and as "figure log.<name> <value>" lines. The exit code is
// non-zero when the view did not follow or did not hold, or memory passed the bound.

#include "ProcessFigures.h"
#include "link/CommLog.h"
#include "link/SerialPort.h"
#include "support/PaintCounter.h"
#include "tool/LogView.h"

#include <QApplication>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

using ktr::CommLog;
using ktr::LogView;

qint64 cpuNs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (qint64(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000000000 +
           (qint64(ru.ru_utime.tv_usec) + ru.ru_stime.tv_usec) * 1000;
}

void figure(const char* name, double value) { std::printf("figure log.%s %.6g\n", name, value); }

// Lines every 5 ms for `ms` into the log; returns the number appended.
int feed(CommLog& log, int ms, int& next) {
    QEventLoop loop;
    QTimer lines;
    lines.setTimerType(Qt::PreciseTimer);
    int appended = 0;
    QObject::connect(&lines, &QTimer::timeout, [&] {
        log.logLine(QStringLiteral("%1.0000").arg(next++ % 1000));
        ++appended;
    });
    lines.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return appended;
}

struct ViewRun {
    double cpuPerLineUs = 0;
    int paints = 0;
    bool followed = false;
    bool held = false;
};

ViewRun runView(int startLines, int seconds) {
    CommLog log;
    int next = 0;
    for (int i = 0; i < startLines; ++i)
        log.logLine(QStringLiteral("%1.0000").arg(next++ % 1000));
    LogView view(log);
    view.resize(490, 420);
    view.show();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    const qint64 cpu0 = cpuNs();
    const int appended = feed(log, seconds * 1000, next);
    const qint64 cpu = cpuNs() - cpu0;
    view.refresh();
    ViewRun r;
    r.cpuPerLineUs = appended > 0 ? cpu / 1e3 / appended : 0;
    r.paints = counter.paints;
    r.followed = view.lastVisibleRow() == view.lineCount() - 1;

    // The operator scrolls back a few pages; lines keep coming.
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->maximum() - 5 * bar->pageStep());
    const QString top = view.line(view.firstVisibleRow());
    feed(log, 1000, next);
    view.refresh();
    r.held = view.line(view.firstVisibleRow()) == top && !view.following();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    bool ok = true;

    std::printf("== memory\n");
    {
        auto log = std::make_unique<CommLog>();
        const long before = bench::residentKb();
        QByteArray noise(ktr::SerialPort::kReceiveBufferSize, Qt::Uninitialized);
        quint32 seed = 1;
        for (qint64 fed = 0; fed < 20 * 1024 * 1024; fed += noise.size()) {
            for (char& c : noise) {
                seed = seed * 1103515245u + 12345u;
                c = char(0x21 + (seed >> 16) % 0x5e);
            }
            log->logLine(noise);
        }
        const long afterNoise = bench::residentKb();
        const size_t noiseLines = log->lines().size();
        const long long noiseChars = static_cast<long long>(log->chars());
        for (int i = 0; i < CommLog::kDefaultMaxLines; ++i)
            log->logLine(QByteArray("230.") + QByteArray::number(i % 10000).rightJustified(4, '0') +
                         "\r\n");
        const long afterLines = bench::residentKb();
        const double boundMb = log->maxBytes() / 1048576.0;
        std::printf("resident memory: %.1f MB before, %.1f MB after 20 MB of noise without a line "
                    "end (+%.1f MB; %zu lines kept, %lld characters), %.1f MB after 100 000 reply "
                    "lines more (+%.1f MB from the start); the log's stated bound: %.1f MB\n",
                    before / 1024.0, afterNoise / 1024.0, (afterNoise - before) / 1024.0,
                    noiseLines, noiseChars, afterLines / 1024.0,
                    (afterLines - before) / 1024.0, boundMb);
        figure("noise_growth_mb", (afterNoise - before) / 1024.0);
        figure("lines_growth_mb", (afterLines - before) / 1024.0);
        figure("bound_mb", boundMb);
        ok = ok && (afterNoise - before) / 1024.0 <= boundMb &&
             (afterLines - before) / 1024.0 <= boundMb;
    }
    std::printf("== log view shown, a line every 5 ms for %d s\n", seconds);
    for (int start : {1000, CommLog::kDefaultMaxLines}) {
        const ViewRun r = runView(start, seconds);
        std::printf("log of %6d lines: CPU %.1f us per line, %d paints (%.1f a second), "
                    "followed the newest line: %s; held while scrolled back: %s\n",
                    start, r.cpuPerLineUs, r.paints, r.paints / double(seconds),
                    r.followed ? "yes" : "NO", r.held ? "yes" : "NO");
        const QByteArray key = start == 1000 ? "small" : "full";
        figure(key + "_cpu_per_line_us", r.cpuPerLineUs);
        figure(key + "_paints_per_s", r.paints / double(seconds));
        ok = ok && r.followed && r.held;
    }

    return ok ? 0 : 1;
}
