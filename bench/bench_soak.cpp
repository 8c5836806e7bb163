// Soak benchmark: the program under real conditions for a long run.
//
//   bench_soak [seconds]     default 1800 (30 minutes)
//
// For the whole run:
//  - the main window (offscreen unless QT_QPA_PLATFORM says otherwise) is connected to a
//    three-phase source served by ktrsim on COM2 that answers after 30 ms, give or take 10 ms,
//    with readings that change at every query;
//  - a test table loops against a second source of the same kind on COM5: ktrcon-run runs a
//    table of one-tick query steps again and again, each run writing its report;
//  - another process keeps both cores busy (two spinning threads at normal priority).
//
// Printed at the end, each with its goal:
//  - disconnects of the main window that the operator did not ask for (the watchdog, a lost
//    port); after each the window connects again, as an operator would, and the run goes on;
//  - replies shown in a wrong field: every line the main window took is checked against
//    ktrsim's record of which query each of its replies answered (--answers; the n-th line
//    received is the n-th reply written);
//  - report rows lost: rows each ktrcon-run report holds against the query steps it judged (its
//    progress lines "step 1: SOUR:VOLTAC? -> <reading>").
//
// Everything runs in a private home (temporary XDG_CONFIG_HOME, port map folder, empty device
// folder, working directory), so no real serial device and no file of the user is touched.
// The exit code is non-zero when the run could not be set up.

#include "BenchLoop.h"
#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/PortMap.h"
#include "link/QueryQueue.h"
#include "panel/AppState.h"
#include "panel/ControlPanel.h"
#include "panel/MainWindow.h"
#include "sim/SimText.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kWindowCom = 2;
constexpr int kRunnerCom = 5;
constexpr const char* kReplyDelayMs = "30";
constexpr const char* kJitterMs = "10";
// Steps of one ktrcon-run: about a minute of query steps, so that a lost row is told per run.
// Each step gives its reply half a second, so a busy machine does not stop the run.
constexpr int kStepsPerRun = 120;
constexpr double kStepS = 0.5;
// Time for the last replies to arrive once the poll has stopped.
constexpr auto kDrainTime = 500ms;
constexpr int kSimNice = -10; // the simulated sources' priority

// A process that keeps both cores busy until it is ended.
pid_t startBurner() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the benchmark
        std::atomic<bool> spin{true};
        std::thread other([&] {
            while (spin.load(std::memory_order_relaxed)) {
            }
        });
        while (spin.load(std::memory_order_relaxed)) {
        }
        other.join();
        ::_exit(0);
    }
    return child;
}

bool startSim(QProcess& sim, const QString& bin, int com, const QString& portMap,
              const QStringList& more) {
    sim.start(bin + QStringLiteral("/ktrsim"),
              QStringList{QStringLiteral("--port"), QString::number(com),
                          QStringLiteral("--portmap"), portMap, QStringLiteral("--reply-delay-ms"),
                          QString::fromLatin1(kReplyDelayMs), QStringLiteral("--jitter-ms"),
                          QString::fromLatin1(kJitterMs)} +
                  more);
    bool ready = sim.waitForStarted();
    // The source is a machine of its own: its stand-in runs before the busy work, so the figures
    // measure this program, not a starved simulator. Needs the right to raise a priority (root);
    // without it the stand-in shares the cores like everything else, and the line below says so.
    if (ready && ::setpriority(PRIO_PROCESS, id_t(sim.processId()), kSimNice) != 0)
        std::printf("note: the simulator runs at normal priority (%s)\n", std::strerror(errno));
    while (ready && !sim.readAll().contains("ready"))
        ready = sim.waitForReadyRead(10000);
    return ready;
}

// The GOTO row carries the time too: the row a GOTO reaches runs with the GOTO row's time, and
// a one-tick query step is shorter than a 30 ms reply on a machine whose cores are busy.
QByteArray loopTable(int steps) {
    // Row 1 queries and is judged, row 2 jumps back steps - 1 times: one query per tick.
    return "Test-File:\r\nReporter:;Soak\r\nUnit:;KTR\r\nSerial #:;1\r\n\r\n"
           "1;00.00.00.500;SOUR:VOLTAC?;;;;0;1000;Loop;\r\n"
           "2;00.00.00.500;GOTO;1;;" +
           QByteArray::number(steps - 1) +
           ";;;;\r\n"
           "3;00.00.00.000;END;;;;;;;\r\n";
}

// The report rows of a report file: the lines after its seven header lines.
int reportRows(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int lines = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            ++lines;
    constexpr int kHeaderLinesWithText = 6; // the seventh is the empty line
    return std::max(0, lines - kHeaderLinesWithText);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1800;
    const QString bin = QCoreApplication::applicationDirPath();

    TestHome home;
    qputenv("KTRCON_DEVICE_DIR", home.devDir().toLocal8Bit());
    const QString answersPath = home.file(QStringLiteral("answers.txt"));
    QProcess windowSim;
    QProcess runnerSim;
    if (!startSim(windowSim, bin, kWindowCom, home.portMapDir(),
                  {QStringLiteral("--phases"), QStringLiteral("3"), QStringLiteral("--varying"),
                   QStringLiteral("--answers"), answersPath}) ||
        !startSim(runnerSim, bin, kRunnerCom, home.portMapDir(), {})) {
        std::fprintf(stderr, "ktrsim did not start\n");
        return 1;
    }
    QFile table(home.file(QStringLiteral("loop.tst")));
    if (!table.open(QIODevice::WriteOnly) || table.write(loopTable(kStepsPerRun)) < 0 ||
        !table.flush())
        return 1;
    table.close();

    bench::CountingErrorSink errors;
    ktr::AppState state;
    ktr::CommLog log;
    ktr::GpibLibrary gpib;
    ktr::PortMap portMap{home.portMapDir(), home.devDir()};
    ktr::InstrumentLink link{state.io, log, gpib, portMap};
    ktr::IoSettings io;
    io.serialPort = QString::number(kWindowCom);
    const QString settingsPath = ktr::IoSettingsFile::defaultPath();
    {
        QFile settings(settingsPath);
        if (!settings.open(QIODevice::WriteOnly) ||
            settings.write(ktr::IoSettingsFile::encode(io)) < 0)
            return 1;
    }
    ktr::ControlPanel panel(state, link, errors);
    ktr::MainWindow window(panel, errors, settingsPath);
    panel.initialise(settingsPath);
    window.show();
    if (!link.linkReady()) {
        std::fprintf(stderr, "COM%d was not opened\n", kWindowCom);
        return 1;
    }

    // Every line the window took and the query it was matched to.
    std::vector<std::pair<QByteArray, int>> taken;
    taken.reserve(size_t(seconds) * 40);
    panel.poll().setLineObserver(
        [&](const QByteArray& line, int marker) { taken.emplace_back(line, marker); });
    int disconnects = 0;
    bool stopping = false;
    QElapsedTimer clock;
    QObject::connect(&panel, &ktr::ControlPanel::statusChanged, &panel, [&] {
        using State = ktr::LinkStatus::State;
        const State s = panel.status().state();
        if (stopping || panel.pollRunning() || (s != State::NoReply && s != State::PortLost))
            return;
        ++disconnects;
        std::printf("disconnect at %.1f s: %s\n", double(clock.elapsed()) / 1000.0,
                    qPrintable(panel.status().stateText()));
        std::fflush(stdout);
        QTimer::singleShot(0, &panel, [&] {
            if (!stopping)
                panel.connectLink();
        });
    });

    const pid_t burner = startBurner();
    clock.start();
    panel.connectLink();

    // The test table, run after run until the time is up.
    int runs = 0;
    int stepsRun = 0;
    int rowsFound = 0;
    int failedRuns = 0;
    QProcess runner;
    runner.setWorkingDirectory(home.path());
    runner.setProcessChannelMode(QProcess::MergedChannels);
    std::function<void()> nextRun = [&] {
        const qint64 leftMs = seconds * 1000LL - clock.elapsed();
        const int steps = int(std::min<qint64>(kStepsPerRun, qint64(leftMs / 1000.0 / kStepS)));
        if (steps < 10) {
            QCoreApplication::quit();
            return;
        }
        QFile t(home.file(QStringLiteral("loop.tst")));
        if (t.open(QIODevice::WriteOnly))
            t.write(loopTable(steps));
        t.close();
        const QString report = home.file(QStringLiteral("run%1.rpt").arg(runs));
        runner.setProperty("steps", steps);
        runner.setProperty("report", report);
        runner.start(bin + QStringLiteral("/ktrcon-run"),
                     {QStringLiteral("loop.tst"), QStringLiteral("--port"),
                      QString::number(kRunnerCom), QStringLiteral("--report"), report});
    };
    QObject::connect(&runner, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus) {
        const QByteArray output = runner.readAll();
        const int judged = int(output.count("-> "));
        const int rows = reportRows(runner.property("report").toString());
        ++runs;
        stepsRun += judged;
        rowsFound += rows;
        if (code != 0) {
            ++failedRuns;
            std::printf("ktrcon-run %d ended with %d: %s\n", runs, code,
                        output.right(200).constData());
        }
        if (rows != judged)
            std::printf("run %d: %d report rows for %d steps judged\n", runs, rows, judged);
        std::fflush(stdout);
        nextRun();
    });
    nextRun();
    app.exec();

    stopping = true;
    panel.disconnectLink();
    bench::runFor(kDrainTime);
    ::kill(burner, SIGKILL);
    ::waitpid(burner, nullptr, 0);
    windowSim.terminate();
    runnerSim.terminate();
    windowSim.waitForFinished();
    runnerSim.waitForFinished();

    // The simulator's record: "<query>\t<reply>" per reply line, in the order they went out.
    QFile answers(answersPath);
    QByteArrayList record;
    if (answers.open(QIODevice::ReadOnly))
        record = answers.readAll().split('\n');
    int wrong = 0;
    int shown = 0;
    for (size_t i = 0; i < taken.size(); ++i) {
        const int marker = taken[i].second;
        if (marker == ktr::QueryQueue::kLogOnly)
            continue;
        ++shown;
        const QByteArray expected =
            ktr::sim::text::escaped(state.poll.pollTable[marker].chopped(1)) + '\t' +
            ktr::sim::text::escaped(taken[i].first);
        if (i >= size_t(record.size()) || record[qsizetype(i)] != expected) {
            if (wrong < 5)
                std::printf(
                    "wrong field: line %zu \"%s\" shown for \"%s\", record says \"%s\"\n", i,
                    ktr::sim::text::escaped(taken[i].first).constData(),
                    ktr::sim::text::escaped(state.poll.pollTable[marker].chopped(1)).constData(),
                    record.value(qsizetype(i)).constData());
            ++wrong;
        }
    }

    const double wallS = double(clock.elapsed()) / 1000.0;
    std::printf("soak %.0f s: the main window on COM%d, a test table looping on COM%d, sources "
                "answering after %s ms (jitter %s ms), both cores kept busy by another process\n",
                wallS, kWindowCom, kRunnerCom, kReplyDelayMs, kJitterMs);
    std::printf("disconnects                 %d  (goal 0)\n", disconnects);
    std::printf("replies in a wrong field    %d of %d shown, %zu lines taken  (goal 0)\n", wrong,
                shown, taken.size());
    std::printf("report rows lost            %d of %d steps judged in %d runs, %d runs stopped  "
                "(goal 0)\n",
                stepsRun - rowsFound, stepsRun, runs, failedRuns);
    std::printf("errors reported             %d\n", errors.count);
    return 0;
}
