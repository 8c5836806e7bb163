// ktrcon-run benchmark: a looping table of one-tick query steps against ktrsim on a
// pseudo-terminal. The 100 ms step timer should be the only limit: N steps take N ticks.
//
//   bench_headless [steps]     default 1000 steps (100 s)
//
// Starts ktrsim and ktrcon-run (both beside this program) in a private home: a temporary
// XDG_CONFIG_HOME with its port map folder, an empty device folder for automatic numbering, the
// temporary folder as working directory. Prints the wall time of ktrcon-run, the span from the
// first to the last query as ktrsim received them (its --trace-in clock), the CPU time of
// ktrcon-run from the kernel's accounting, and how each compares with its goal.

#include "ProcessFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double kTickS = 0.1;

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// The monotonic times (ns) of the lines of ktrsim's --trace-in file that carry `command`.
std::vector<qint64> traceTimes(const QString& path, const QByteArray& command) {
    std::vector<qint64> times;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return times;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.contains(command))
            times.push_back(line.left(line.indexOf(' ')).toLongLong());
    return times;
}

// One run of ktrcon-run on `testFile` in `home`: its wall time, exit status and resource use.
struct Run {
    double wallS = 0;
    int status = 0;
    rusage usage{};
};

Run runKtrconRun(const QString& bin, const QTemporaryDir& home, const char* testFile) {
    Run run;
    const qint64 startNs = bench::monotonicNs();
    const pid_t child = ::fork();
    if (child == 0) {
        ::chdir(home.path().toLocal8Bit().constData());
        ::setenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit().constData(), 1);
        ::setenv("KTRCON_DEVICE_DIR", home.filePath(QStringLiteral("dev")).toLocal8Bit().constData(), 1);
        // The progress lines go to a file, as on a production line that keeps them.
        const int progress = ::open("progress.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (progress >= 0)
            ::dup2(progress, 2);
        const QByteArray program = (bin + QStringLiteral("/ktrcon-run")).toLocal8Bit();
        ::execl(program.constData(), "ktrcon-run", testFile, "--port", "2", "--report",
                "loop.rpt", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::wait4(child, &run.status, 0, &run.usage);
    run.wallS = double(bench::monotonicNs() - startNs) / 1e9;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int steps = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    const QString bin = QCoreApplication::applicationDirPath();

    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("config/ktrcon/ports"));
    QDir(home.path()).mkpath(QStringLiteral("dev"));
    const QString portMap = home.filePath(QStringLiteral("config/ktrcon/ports"));
    const QString trace = home.filePath(QStringLiteral("trace-in"));

    QProcess sim;
    sim.start(bin + QStringLiteral("/ktrsim"),
              {QStringLiteral("--portmap"), portMap, QStringLiteral("--trace-in"), trace});
    bool ready = sim.waitForStarted();
    while (ready && !sim.readAll().contains("ready"))
        ready = sim.waitForReadyRead(10000);
    if (!ready) {
        std::fprintf(stderr, "ktrsim did not start\n");
        return 1;
    }

    // Row 1 queries, row 2 jumps back steps - 1 times within the same tick: one query per tick.
    const QByteArray table = "Test-File:\r\nReporter:;Bench\r\nUnit:;KTR\r\nSerial #:;1\r\n\r\n"
                             "1;00.00.00.000;SOUR:VOLTAC?;;;;0;1000;Loop;\r\n"
                             "2;00.00.00.000;GOTO;1;;" + QByteArray::number(steps - 1) + ";;;;\r\n"
                             "3;00.00.00.000;END;;;;;;;\r\n";
    if (!writeFile(home.filePath(QStringLiteral("loop.tst")), table))
        return 1;

    // An END-only table first: what starting and ending ktrcon-run costs without any step.
    const QByteArray endOnly = "Test-File:\r\nReporter:;Bench\r\nUnit:;KTR\r\nSerial #:;1\r\n\r\n"
                               "1;00.00.00.000;END;;;;;;;\r\n";
    if (!writeFile(home.filePath(QStringLiteral("end.tst")), endOnly))
        return 1;
    const Run fixed = runKtrconRun(bin, home, "end.tst");
    const Run run = runKtrconRun(bin, home, "loop.tst");
    const double wallS = run.wallS;
    const rusage& usage = run.usage;
    const int status = run.status;
    ::kill(pid_t(sim.processId()), SIGTERM);
    sim.waitForFinished();

    const double cpuS = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const std::vector<qint64> queries = traceTimes(trace, "SOUR:VOLTAC?");
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const QByteArray progress = [&] {
        QFile f(home.filePath(QStringLiteral("progress.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    std::printf("ktrcon-run: %s", progress.mid(progress.lastIndexOf('\n', -2) + 1).constData());
    std::printf("ktrcon-run exit status %d, %zu queries received by ktrsim (asked %d)\n", exitCode,
                queries.size(), steps);
    if (queries.size() < 2 || exitCode != 0)
        return 1;
    const double spanS = double(queries.back() - queries.front()) / 1e9;
    const double idealSpanS = (int(queries.size()) - 1) * kTickS;
    // The whole run: the first step goes at once, END is one more tick after the last step.
    const double idealWallS = steps * kTickS;
    std::printf("first to last query  %.3f s  (%d ticks: %.3f s, off by %+.3f %%)\n", spanS,
                int(queries.size()) - 1, idealSpanS, 100.0 * (spanS - idealSpanS) / idealSpanS);
    std::printf("wall time            %.3f s  (%d steps and END, a tick each: %.3f s, "
                "off by %+.3f %%, start and exit included)\n",
                wallS, steps, idealWallS, 100.0 * (wallS - idealWallS) / idealWallS);
    std::printf("start and exit       %.3f s  (wall time of an END-only table)\n", fixed.wallS);
    const double steppedS = wallS - fixed.wallS;
    std::printf("wall without them    %.3f s  (off by %+.3f %%; goal within 0.1 %%)\n", steppedS,
                100.0 * (steppedS - idealWallS) / idealWallS);
    std::printf("CPU time             %.3f s  (%.3f %% of the wall time; goal under 1 %%)\n",
                cpuS, 100.0 * cpuS / wallS);
    std::printf("max resident         %ld kB\n", usage.ru_maxrss);
    return 0;
}
