// Memory of the results window scrolled through a list of RUNS runs (default 10^6) in a SQLite
// results database made by the database itself: resident memory before the window, after it
// showed the first page, and after its list was scrolled from top to bottom 150 rows at a time
// (and dragged to a few places after), against the goal of 50 MB more than without it.
//
//   bench_resultswindow [RUNS]      (QT_QPA_PLATFORM=offscreen unless a display is wanted)

#include "../bench/ProcessFigures.h"

#include "link/KtrError.h"
#include "results/ResultsStore.h"
#include "results/RunListModel.h"
#include "results/window/ResultsWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace ktr;

namespace {

constexpr qint64 kT0 = 1767225600000LL;

void fill(const QString& target, int runs) {
    ResultsStore store(ResultsTarget::parse(target));
    QSqlQuery q(store.database());
    const auto exec = [&](const QString& sql) {
        if (!q.exec(sql))
            throw KtrError(sql.left(60) + QStringLiteral(": ") + q.lastError().text());
    };
    exec(QStringLiteral("INSERT INTO stations VALUES ('bench', 0)"));
    exec(QStringLiteral("INSERT INTO runs (run_id, station, test_file, test_file_hash, unit,"
                        " serial_number, reporter, started_ms, ended_ms, verdict, reason,"
                        " program_version) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1"
                        " FROM n WHERE i < %1) SELECT printf('%08d-run', i), 'bench',"
                        " '/tests/line ' || (i % 7) || '.tst', 'h', 'KTR 3000', '0505' || (i / 3), 'R',"
                        " %2 + i * 30000, %2 + i * 30000 + 20000,"
                        " CASE WHEN i % 10 = 0 THEN 'failed' ELSE 'passed' END, '', 'bench' FROM n")
             .arg(runs - 1)
             .arg(kT0));
    exec(QStringLiteral("ANALYZE"));
}

// Lets the window take the pages it asked for.
bool settle(QTableView* view, RunListModel& model) {
    for (int i = 0; i < 2000; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QModelIndex top = view->indexAt(QPoint(1, 1));
        const QModelIndex bottom = view->indexAt(QPoint(1, view->viewport()->height() - 2));
        if ((!top.isValid() || model.run(top.row())) && (!bottom.isValid() || model.run(bottom.row())))
            return true;
        QTest::qWait(1);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(10, atoi(argv[1])) : 1000000;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("large.sqlite"));
    try {
        QElapsedTimer clock;
        clock.start();
        fill(target, runs);
        std::printf("filled %d runs in %.1f s\n", runs, double(clock.elapsed()) / 1000);
        // Everything the window's code needs is loaded and warm before the first reading.
        {
            ResultsWindow warm({target, {}, {}, {}});
            warm.show();
            QTest::qWait(500);
        }
        QCoreApplication::processEvents();
        const long before = bench::residentKb();
        ResultsWindow window({target, [](const QString& m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); },
                              {}, {}});
        window.show();
        auto* view = window.findChild<QTableView*>(QStringLiteral("RunList"));
        RunListModel& model = window.runs();
        clock.restart();
        if (!QTest::qWaitFor([&] { return model.rowCount() == runs; }, 120000)) {
            std::fprintf(stderr, "the count never came (%d)\n", model.rowCount());
            return 1;
        }
        settle(view, model);
        std::printf("count and first page after %.0f ms\n", double(clock.elapsed()));
        const long shown = bench::residentKb();
        QScrollBar* bar = view->verticalScrollBar();
        clock.restart();
        long peak = shown;
        int steps = 0;
        std::vector<double> pageMs;
        // 150 rows at a time (less than a page of the list, so that every page is read after the
        // one before it, as a view scrolled down reads them), to the bottom.
        constexpr int kStepRows = 150;
        for (int value = 0; value <= bar->maximum(); value += kStepRows) {
            QElapsedTimer one;
            one.start();
            bar->setValue(value);
            settle(view, model);
            pageMs.push_back(double(one.nsecsElapsed()) / 1e6);
            if (++steps % 500 == 0)
                peak = std::max(peak, bench::residentKb());
        }
        const double scrollS = double(clock.elapsed()) / 1000;
        peak = std::max(peak, bench::residentKb());
        // Jumps, as a dragged scroll bar makes.
        for (int i : {7, 3, 9, 1, 5})
            bar->setValue(bar->maximum() / 10 * i), settle(view, model);
        const long after = bench::residentKb();
        std::sort(pageMs.begin(), pageMs.end());
        std::printf("scrolled %d steps through %d runs in %.1f s (a step: median %.2f ms, p99 %.2f ms)\n",
                    steps, runs, scrollS, pageMs[pageMs.size() / 2],
                    pageMs[std::size_t(double(pageMs.size() - 1) * 0.99)]);
        std::printf("resident memory: before the window %ld kB, first page shown %ld kB, "
                    "peak while scrolling %ld kB, after %ld kB\n",
                    before, shown, peak, after);
        std::printf("figure resultswindow_extra_mb %.1f\n", double(std::max(peak, after) - before) / 1024);
    } catch (const KtrError& e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
