// The results database on SQLite and on a throw-away PostgreSQL server:
//  - rows recorded per second through the recorder (worker thread, outbox, database);
//  - on a database of RUNS runs with 20 rows each (made by the database itself), the time to list
//    the runs of one serial number and to count the failed rows of one step over a month.
// Usage: bench_results [RUNS [queries [postgresql]]] (RUNS default 100000; 1000000 for the full
// size, 2*10^7 rows; "queries" leaves out the recording rate, "postgresql" the searches on SQLite)

#include "support/PgServer.h"

#include "link/KtrError.h"
#include "results/ResultsRecorder.h"
#include "results/ResultsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ktr;

namespace {

constexpr qint64 kT0 = 1767225600000LL; // 2026-01-01 UTC
// Run i of the filled database starts at kT0 + i * 30000 ms, so 100000 runs span 3,000,000 s,
// about 34.7 days, which is more than the month that the step count searches.
constexpr qint64 kRunSpacingMs = 30000;
// Each filled run gets report rows 1 to 20, and each row's step equals its report row, so one step
// matches one row per run.
constexpr int kRowsPerRun = 20;
// recordRate sends these rows as 1000 runs of 100 rows, and storeRate sends them as 100 runs of
// 1000 rows.
constexpr int kRecordedRows = 100000;
// An odd count gives medianMs a single middle element, index 10 of the 21 sorted times.
constexpr int kRepeats = 21;

// The first sync happens before the clock starts, so setting up the recorder is not timed. The
// last sync is timed, so the rate covers handing the rows over and delivering them. Each run is
// put twice: once open, and once more with its end.
double recordRate(const QString& target, const QString& outbox) {
    ResultsRecorder recorder({target, outbox, "bench", "bench", std::chrono::hours(1)});
    recorder.sync();
    QElapsedTimer clock;
    clock.start();
    int runNo = 0;
    for (int done = 0; done < kRecordedRows; done += 100, ++runNo) {
        RunRecord run;
        run.info = {QUuid::createUuid().toString(QUuid::WithoutBraces), "bench", "b.tst", "h",
                    "U", QString::number(runNo), "R", "bench", kT0 + runNo};
        recorder.putRun(run);
        ResultRows rows;
        for (int i = 1; i <= 100; ++i)
            rows.push_back({i, i, "step", "1.000", "1.500", "2.000", "", "1.5", i * 0.1,
                            kT0 + runNo + i, {}});
        // One row at a time, as a test run hands them over.
        for (const ResultRow& r : rows)
            recorder.putRows(run.info.runId, {r});
        // The run ends 1000 ms after it starts, later than its last row at +100 ms.
        run.end = {kT0 + runNo + 1000, Verdict::Passed, ""};
        recorder.putRun(run);
    }
    recorder.sync();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // This only warns, and the rate is returned either way.
    if (recorder.waitingRuns() != 0)
        std::fprintf(stderr, "warning: %d runs still wait\n", recorder.waitingRuns());
    return kRecordedRows / seconds;
}

// Rows per second written straight into the store, 1000 rows to a transaction as the outbox
// sends them (without the recorder's outbox on the way).
double storeRate(const QString& target) {
    ResultsStore store(ResultsTarget::parse(target));
    // The step is i % 40, so the written rows cycle through steps 0 to 39.
    constexpr int kBatch = 1000;
    QElapsedTimer clock;
    clock.start();
    for (int runNo = 0; runNo < kRecordedRows / kBatch; ++runNo) {
        RunRecord run;
        run.info = {QUuid::createUuid().toString(QUuid::WithoutBraces), "bench", "b.tst", "h",
                    "U", QString::number(runNo), "R", "bench", kT0 + runNo};
        ResultRows rows;
        for (int i = 1; i <= kBatch; ++i)
            rows.push_back({i, i % 40, "step", "1.000", "1.500", "2.000", "", "1.5", i * 0.1,
                            kT0 + runNo + i, {}});
        store.writeRun(run, rows);
    }
    return kRecordedRows / (double(clock.nsecsElapsed()) / 1e9);
}

// Builds the large database inside the engine with recursive SQL instead of through the store. Run
// i gets run_id 'run-i' and serial number '0505' followed by i / 3, so runs 6, 7 and 8 share
// '05052'. Every tenth run is marked failed, and each run ends 20000 ms after it starts.
void fill(ResultsStore& store, int runs) {
    QSqlDatabase db = store.database();
    QSqlQuery q(db);
    const auto exec = [&](const QString& sql) {
        if (!q.exec(sql))
            throw KtrError(sql.left(60) + QStringLiteral(": ") + q.lastError().text());
    };
    // Filling takes longer than a statement of the program may.
    if (store.target().engine() == ResultsTarget::Engine::PostgreSQL)
        exec(QStringLiteral("SET statement_timeout = 0"));
    // Every generated run names the station 'bench', so that station row is inserted first.
    exec(QStringLiteral("INSERT INTO stations VALUES ('bench', 0)"));
    // The numbers CTE yields 0 through %1 inclusive, so passing runs - 1 produces exactly runs
    // numbers.
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1"
                                           " FROM n WHERE i < %1) ");
    // The CAST to BIGINT keeps i * 30000 in 64-bit arithmetic. At i = 10^6 the product is 3 *
    // 10^10, which is too large for a 32-bit integer.
    exec(QStringLiteral("INSERT INTO runs (run_id, station, test_file, test_file_hash, unit,"
                        " serial_number, reporter, started_ms, ended_ms, verdict, reason,"
                        " program_version) ") +
         numbers.arg(runs - 1) +
         QStringLiteral("SELECT 'run-' || i, 'bench', 'line.tst', 'h', 'KTR 3000',"
                        " '0505' || (i / 3), 'R', %1 + i * CAST(%2 AS BIGINT), %1 + i * CAST(%2 AS BIGINT) + 20000,"
                        " CASE WHEN i % 10 = 0 THEN 'failed' ELSE 'passed' END, '', 'bench' FROM n")
             .arg(kT0)
             .arg(kRunSpacingMs));
    // The rows are every run crossed with steps 1 to 20. A row is failed, with mark 'Error!',
    // where (i + j) % 50 == 0, e.g. run 48 with step 2. Its at_ms is the run's start plus j
    // seconds.
    exec(QStringLiteral("INSERT INTO result_rows (run_id, report_row, step, comment, lower_limit,"
                        " reading, upper_limit, mark, reply, seconds, at_ms, failed, step_cell) ") +
         numbers.arg(runs - 1) +
         QStringLiteral(", s(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM s WHERE j < %1)"
                        " SELECT 'run-' || i, j, j, 'step', '1.000', '1.500', '2.000',"
                        " CASE WHEN (i + j) % 50 = 0 THEN 'Error!' ELSE '' END, '1.5', j * 0.1,"
                        " %2 + i * CAST(%3 AS BIGINT) + j * 1000, CASE WHEN (i + j) % 50 = 0 THEN 1 ELSE 0 END,"
                        " '' FROM n CROSS JOIN s")
             .arg(kRowsPerRun)
             .arg(kT0)
             .arg(kRunSpacingMs));
    // ANALYZE gives the planner statistics for the new tables before the timed searches run.
    exec(QStringLiteral("ANALYZE"));
}

// The repeat index is passed to f so that each repeat can search for a different value.
template <typename F> double medianMs(F&& f) {
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer t;
        t.start();
        f(i);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void queries(const QString& engine, const QString& target, int runs) {
    ResultsStore store(ResultsTarget::parse(target));
    QElapsedTimer clock;
    clock.start();
    fill(store, runs);
    std::printf("%s: filled %d runs, %lld rows in %.1f s\n", qPrintable(engine), runs,
                qint64(runs) * kRowsPerRun, double(clock.elapsed()) / 1000);
    std::size_t found = 0;
    const double serialMs = medianMs([&](int i) {
        RunFilter f;
        // Multiplying by 7919 modulo runs / 3 spreads the 21 searches over different serial
        // numbers. With runs = 100000 there are 33333 serials, and i = 1 looks for '05057919'.
        f.serialNumber = QStringLiteral("0505") + QString::number((i * 7919) % (runs / 3));
        found = store.findRuns(f, 0, 100).size();
    });
    qint64 failed = 0;
    // A month is 2,592,000,000 ms. The searched window starts a quarter month after kT0 and lasts
    // one month.
    const qint64 month = 30LL * 24 * 3600 * 1000;
    const double stepMs = medianMs([&](int i) {
        // The step cycles through 1 to 20 across the repeats.
        failed = store.countFailedRows(1 + i % kRowsPerRun, kT0 + month / 4, kT0 + month / 4 + month);
    });
    // The results window's list: its count, and a page deep down read after the run before it,
    // with the end of the time span that the window's list always has (the time of its search).
    RunFilter listed;
    // The upper bound is one millisecond past the current time, as the results window's list sets
    // it.
    listed.toMs = QDateTime::currentMSecsSinceEpoch() + 1;
    qint64 counted = 0;
    const double countMs = medianMs([&](int) { counted = store.countRuns(listed); });
    // This is the single run at offset runs / 2. Its key marks where the timed page begins, so
    // that page is read after it rather than by offset.
    const std::vector<RunRecord> before = store.findRuns(listed, runs / 2, 1);
    std::size_t paged = 0;
    const double pageMs = medianMs([&](int) {
        paged = store.findRunsAfter(listed, RunKey::of(before.front()), 200).size();
    });
    std::printf("%s: count of all runs: %.2f ms (median of %d, %lld runs)\n", qPrintable(engine),
                countMs, kRepeats, counted);
    std::printf("%s: a page of 200 runs in the middle of the list: %.2f ms (median of %d, %zu runs)\n",
                qPrintable(engine), pageMs, kRepeats, paged);
    std::printf("%s: runs of one serial number: %.2f ms (median of %d, %zu runs)\n",
                qPrintable(engine), serialMs, kRepeats, found);
    std::printf("%s: failed rows of one step over a month: %.2f ms (median of %d, last count %lld)\n",
                qPrintable(engine), stepMs, kRepeats, failed);
    std::printf("figure %s_serial_ms %.2f\nfigure %s_failed_step_month_ms %.2f\n",
                qPrintable(engine), serialMs, qPrintable(engine), stepMs);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Forcing runs to at least 3 keeps runs / 3 at 1 or more, so the serial-number modulo in
    // queries never divides by zero.
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 100000;
    // This directory holds every SQLite file and outbox, and all of them are removed when it goes
    // out of scope.
    QTemporaryDir dir;
    try {
        PgServer pg;
        if (!pg.available())
            std::fprintf(stderr, "PostgreSQL left out: %s\n", qPrintable(pg.whyNot()));
        struct Engine {
            QString name;
            QString target;
        };
        // SQLite is always measured, and PostgreSQL is added only when the server could be
        // started.
        std::vector<Engine> engines{{"sqlite", dir.filePath("rate.sqlite")}};
        if (pg.available())
            engines.push_back({"postgresql", pg.createDatabase()});
        // With "queries", the loop breaks before the first engine, so no rates are measured.
        const bool onlyQueries = argc > 2 && QByteArray(argv[2]) == "queries";
        for (const Engine& e : engines) {
            if (onlyQueries)
                break;
            const double rate = recordRate(e.target, dir.filePath(e.name + "-outbox.sqlite"));
            std::printf("%s: %d rows recorded through the recorder at %.0f rows/s\n",
                        qPrintable(e.name), kRecordedRows, rate);
            std::printf("figure %s_rows_per_second %.0f\n", qPrintable(e.name), rate);
            // storeRate gets a fresh database, a new SQLite file or a new PostgreSQL database, so
            // its rows do not add to those the recorder wrote.
            const double direct = storeRate(e.name == QLatin1String("sqlite")
                                                ? dir.filePath("direct.sqlite")
                                                : pg.createDatabase());
            std::printf("%s: %d rows written straight into the database at %.0f rows/s"
                        " (%zu rows to a statement)\n",
                        qPrintable(e.name), kRecordedRows, direct, ResultsStore::kRowsPerStatement);
            std::printf("figure %s_store_rows_per_second %.0f\n", qPrintable(e.name), direct);
        }
        // "queries postgresql": the searches on PostgreSQL only.
        if (!(argc > 3 && QByteArray(argv[3]) == "postgresql"))
            queries("sqlite", dir.filePath("large.sqlite"), runs);
        // PostgreSQL is filled in yet another fresh database.
        if (pg.available())
            queries("postgresql", pg.createDatabase(), runs);
    } catch (const KtrError& e) {
        // A KtrError from filling, searching or the stores ends the benchmark with exit status 1.
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
