// Start-up benchmark: the time from process start to the main window being shown (the splash's
// hold is not waited for) and to its first painted frame, the same for a bare Qt main window of
// the same size built the same way (the floor) and of one with a line of text, the time of the
// serial port probe over the numbers 1 to 256, and the resident memory once the window is up.
//
// The parent process starts a copy of itself as the program and reads the moment the window was
// exposed from it; both use the same monotonic clock, so the figure includes process creation,
// loading of the libraries and the creation of every start-up window.
//
//   bench_startup [runs]          (default 10; uses $QT_QPA_PLATFORM, e.g. offscreen or xcb)

#include "ProcessFigures.h"
#include "link/PortMap.h"
#include "panel/Program.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace {



// Prints "shown-ns <time>" and the resident memory when the widget's window is first exposed,
// and "painted-ns <time>" once its first frame has been painted; then ends the event loop.
class StartWatcher : public QObject {
public:
    explicit StartWatcher(QWidget& widget) {
        widget.installEventFilter(this);
        if (QWindow* handle = widget.windowHandle()) {
            handle->installEventFilter(this);
            if (handle->isExposed())
                reportShown();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched) &&
            static_cast<QWindow*>(watched)->isExposed())
            reportShown();
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // After this paint event and the flush of the frame that follows it.
            QTimer::singleShot(0, [this] {
                reportShown();
                std::printf("painted-ns %lld\n", static_cast<long long>(bench::monotonicNs()));
                std::fflush(stdout);
                // exit, not quit: quit asks the windows to close, and the main window may
                // decline (it asks the operator first).
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    void reportShown() {
        if (shown_)
            return;
        shown_ = true;
        std::printf("shown-ns %lld\nrss-kb %ld\n", static_cast<long long>(bench::monotonicNs()),
                    bench::residentKb());
        std::fflush(stdout);
    }
    bool shown_ = false;
    bool painted_ = false;
};

int runChild(int argc, char** argv) {
    QApplication app(argc, argv);
    ktr::Program program;
    StartWatcher watcher(program.window());
    return app.exec();
}

// The floor: a bare main window of the program's size with an empty central widget.
int runBareChild(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QWidget(&window));
    window.resize(851, 763);
    window.show();
    StartWatcher watcher(window);
    return app.exec();
}

// The same bare window with one line of text in its central widget: the text brings the font
// set-up (the font configuration read and the font database filled) that every window with text
// pays once, and that the bare window above leaves out.
int runBareTextChild(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("KTR-Control"), &window));
    window.resize(851, 763);
    window.show();
    StartWatcher watcher(window);
    return app.exec();
}

// Times enumerate(1, 256) over `map`, 20 times.
std::vector<double> timeProbe(const ktr::PortMap& map, QStringList* found) {
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        const QStringList ports = map.enumerate(1, 256);
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (found)
            *found = ports;
    }
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return runChild(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--bare-child")
        return runBareChild(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--bare-text-child")
        return runBareTextChild(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    struct Start {
        std::vector<double> shownMs, paintedMs, rssMb;
    };
    // Starts `runs` copies of this program in the given child mode.
    const auto measure = [&](const QString& mode, Start& out) {
        for (int i = 0; i < runs; ++i) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const qint64 t0 = bench::monotonicNs();
            child.start(QCoreApplication::applicationFilePath(), {mode});
            if (!child.waitForFinished(30000))
                return false;
            for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                if (line.startsWith("shown-ns "))
                    out.shownMs.push_back((line.mid(9).toLongLong() - t0) / 1e6);
                else if (line.startsWith("painted-ns "))
                    out.paintedMs.push_back((line.mid(11).toLongLong() - t0) / 1e6);
                else if (line.startsWith("rss-kb "))
                    out.rssMb.push_back(line.mid(7).toLong() / 1024.0);
            }
        }
        return !out.shownMs.empty() && !out.paintedMs.empty();
    };
    Start program, bare, bareText;
    if (!measure(QStringLiteral("--child"), program) ||
        !measure(QStringLiteral("--bare-child"), bare) ||
        !measure(QStringLiteral("--bare-text-child"), bareText)) {
        std::fprintf(stderr, "the program did not come up\n");
        return 1;
    }
    const std::vector<double>& startMs = program.shownMs;
    const std::vector<double>& rssMb = program.rssMb;

    // This machine's ports as the program sees them.
    QStringList found;
    const std::vector<double> probeMs = timeProbe(ktr::PortMap(), &found);
    std::printf("ports found on this machine: %s\n", qPrintable(found.join(QLatin1Char(' '))));

    // The worst case: every number from 1 to 256 is a terminal that opens (pseudo-terminals
    // entered in a private port map folder).
    QTemporaryDir dir;
    std::vector<int> masters;
    for (int n = 1; n <= 256; ++n) {
        const int fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0)
            break;
        masters.push_back(fd);
        QFile::link(QString::fromLocal8Bit(ptsname(fd)), dir.filePath(QStringLiteral("com%1").arg(n)));
    }
    QStringList all;
    const std::vector<double> fullMs =
        timeProbe(ktr::PortMap(dir.path(), dir.filePath(QStringLiteral("nodev"))), &all);
    for (int fd : masters)
        ::close(fd);

    std::printf("platform: %s, runs: %d\n", qgetenv("QT_QPA_PLATFORM").constData(), runs);
    std::printf("start to main window shown: median %.1f ms, max %.1f ms (goal < 300 ms)\n",
                median(startMs), *std::max_element(startMs.begin(), startMs.end()));
    std::printf("probe of COM1..COM256:      median %.2f ms, max %.2f ms (goal < 50 ms)\n",
                median(probeMs), *std::max_element(probeMs.begin(), probeMs.end()));
    std::printf("probe with %lld terminals:  median %.2f ms, max %.2f ms (goal < 50 ms)\n",
                static_cast<long long>(all.size()), median(fullMs),
                *std::max_element(fullMs.begin(), fullMs.end()));
    std::printf("resident memory after start: median %.1f MB (goal < 80 MB)\n", median(rssMb));
    const double paintedMs = median(program.paintedMs);
    const double barePaintedMs = median(bare.paintedMs);
    std::printf("start to first painted frame: median %.1f ms; bare Qt main window: median %.1f "
                "ms (shown at %.1f ms); ratio %.2f (goal <= 1.3)\n",
                paintedMs, barePaintedMs, median(bare.shownMs),
                barePaintedMs > 0 ? paintedMs / barePaintedMs : 0.0);
    const double textPaintedMs = median(bareText.paintedMs);
    std::printf("bare Qt main window with one line of text: first painted frame at median %.1f "
                "ms; program / that: %.2f\n",
                textPaintedMs, textPaintedMs > 0 ? paintedMs / textPaintedMs : 0.0);
    return 0;
}
