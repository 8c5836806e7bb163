// The step timer while the results are recorded into a PostgreSQL server that stalls: the test
// window's step timer (StepTicker, 100 ms) ticks on the GUI thread and at each tick hands its
// share of ROWS report rows to the recorder, one row at a time, as a recording run does. Every
// 3 s the server's processes (postmaster and backends) are stopped with SIGSTOP for 2 s and go
// on with SIGCONT. The same ticks without any recording come first. Printed for both: the
// error of the ticks against their grid (median, p99, max) and, for the recording, how many rows
// reached the database and how long the recorder's end took.
//
//   bench_results_stall [ROWS [seconds [steady]]]   (default 100000 rows in 60 s per phase;
//   "steady": the server is never stopped)

#include "support/PgServer.h"

#include "link/KtrError.h"
#include "results/ResultsRecorder.h"
#include "results/ResultsStore.h"
#include "testrun/window/StepTicker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <signal.h>
#include <thread>
#include <vector>

using namespace ktr;

namespace {

constexpr std::chrono::milliseconds kInterval{100};
constexpr std::chrono::milliseconds kStallEvery{3000};
constexpr std::chrono::milliseconds kStallFor{2000};
constexpr qint64 kT0 = 1767225600000LL;

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

struct Phase {
    std::vector<double> errorsMs; // against the grid from the first tick
    std::vector<double> lengthErrorsMs; // |time since the tick before - interval|
    int rows = 0;
};

// Ticks for `seconds`; each tick calls `hand(tick number)`.
Phase tickFor(int seconds, const std::function<int(int)>& hand) {
    Phase phase;
    int n = 0;
    qint64 origin = 0;
    qint64 last = 0;
    const int ticks = seconds * 1000 / int(kInterval.count());
    StepTicker ticker(kInterval, [&] {
        ++n;
        const qint64 now = StepTicker::nowNs();
        phase.errorsMs.push_back(double(now - (origin + n * qint64(kInterval.count()) * 1000000)) / 1e6);
        if (last)
            phase.lengthErrorsMs.push_back(
                std::abs(double(now - last) / 1e6 - double(kInterval.count())));
        last = now;
        phase.rows += hand(n);
        if (n >= ticks)
            QCoreApplication::quit();
    });
    origin = StepTicker::nowNs();
    ticker.startAt(origin);
    QCoreApplication::exec();
    ticker.stop();
    return phase;
}

void print(const char* name, const Phase& p) {
    double sum = 0;
    for (double e : p.errorsMs)
        sum += e;
    std::printf("%s: %zu ticks, tick error against the grid median %.3f ms, p99 %.3f ms, max %.3f ms;"
                " step length error median %.3f ms, p99 %.3f ms, max %.3f ms\n", name,
                p.errorsMs.size(), percentile(p.errorsMs, 0.5), percentile(p.errorsMs, 0.99),
                percentile(p.errorsMs, 1.0), percentile(p.lengthErrorsMs, 0.5),
                percentile(p.lengthErrorsMs, 0.99), percentile(p.lengthErrorsMs, 1.0));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 60;
    // "steady": the same recording into a server that is never stopped.
    const bool stall = !(argc > 3 && QByteArray(argv[3]) == "steady");
    const int ticks = seconds * 1000 / int(kInterval.count());
    const int perTick = (rows + ticks - 1) / ticks;
    PgServer pg;
    if (!pg.available()) {
        std::fprintf(stderr, "no PostgreSQL: %s\n", qPrintable(pg.whyNot()));
        return 1;
    }
    const QString target = pg.createDatabase();
    QTemporaryDir dir;
    try {
        const Phase quiet = tickFor(seconds, [](int) { return 0; });
        print("without recording", quiet);

        std::atomic<bool> stalling{true};
        std::atomic<int> stalls{0};
        std::thread staller([&] {
            while (stalling) {
                for (auto waited = std::chrono::milliseconds(0); stalling && waited < kStallEvery;
                     waited += std::chrono::milliseconds(50))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (!stalling)
                    break;
                if (!stall)
                    continue;
                const std::vector<pid_t> pids = pg.serverPids();
                for (pid_t p : pids)
                    ::kill(p, SIGSTOP);
                ++stalls;
                std::this_thread::sleep_for(kStallFor);
                for (pid_t p : pids)
                    ::kill(p, SIGCONT);
            }
        });
        auto recorder = std::make_unique<ResultsRecorder>(ResultsRecorder::Options{
            target, dir.filePath("outbox.sqlite"), "bench", "bench", std::chrono::seconds(1)});
        recorder->sync();
        RunRecord run;
        run.info = {QUuid::createUuid().toString(QUuid::WithoutBraces), "bench", "b.tst", "h", "U",
                    "0505", "R", "bench", kT0};
        recorder->putRun(run);
        int reportRow = 0;
        const Phase recording = tickFor(seconds, [&](int n) {
            for (int i = 0; i < perTick && reportRow < rows; ++i) {
                ++reportRow;
                recorder->putRows(run.info.runId,
                                  {{reportRow, 1 + reportRow % 20, "step", "1.000", "1.500", "2.000",
                                    reportRow % 50 ? "" : "Error!", "1.5", n * 0.1,
                                    kT0 + n * 100, {}}});
            }
            return perTick;
        });
        run.end = {kT0 + seconds * 1000, Verdict::Passed, ""};
        recorder->putRun(run);
        stalling = false;
        staller.join();
        for (pid_t p : pg.serverPids())
            ::kill(p, SIGCONT);
        print(stall ? "recording, server stalled" : "recording, server steady", recording);
        std::printf("server stalled %d times for %lld ms\n", stalls.load(),
                    qlonglong(kStallFor.count()));
        QElapsedTimer ending;
        ending.start();
        const bool synced = recorder->sync() && recorder->retryNow();
        std::printf("recorder's last send %s after %.0f ms, %d run(s) wait\n",
                    synced ? "done" : "given up", double(ending.elapsed()), recorder->waitingRuns());
        recorder.reset();
        ResultsStore store(ResultsTarget::parse(target));
        std::printf("rows handed over %d, in the database %zu\n", reportRow,
                    store.rows(run.info.runId).size());
        std::printf("figure tick_p99_ms_without %.3f\nfigure tick_p99_ms_recording_stalled %.3f\n",
                    percentile(quiet.errorsMs, 0.99), percentile(recording.errorsMs, 0.99));
    } catch (const KtrError& e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
