// The results window scrolled through a list of RUNS runs (default 10^6) in a SQLite results
// database made by the database itself: how long a jump into the list takes (the scroll bar
// dragged to a place) and a step of 150 rows from top to bottom, each until the rows shown are
// painted with their runs; and resident memory before the window, after it showed the first
// page, and after its list was scrolled through (and dragged to a few places after), against the
// goal of 50 MB more than without it.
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
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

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

// Lets the window take the pages it asked for and show them: returns once the top and bottom
// rows shown have their runs and the view has painted them, which is when an operator sees them.
bool settle(QTableView* view, RunListModel& model, int* waits = nullptr) {
    constexpr qint64 kGiveUpMs = 60000;
    // Wakes the waiting loop now and then, so that a page that never comes ends the wait.
    QTimer wake;
    wake.start(100);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kGiveUpMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QModelIndex top = view->indexAt(QPoint(1, 1));
        const QModelIndex bottom = view->indexAt(QPoint(1, view->viewport()->height() - 2));
        if ((!top.isValid() || model.run(top.row())) && (!bottom.isValid() || model.run(bottom.row()))) {
            // The repaint that the page's arrival asked for.
            QCoreApplication::processEvents();
            return true;
        }
        if (waits)
            ++*waits;
        // Waits for the answer of the search thread without sleeping past it: a sleep of a
        // fixed time (1 ms or more) would be counted as the window's.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::fprintf(stderr, "the rows shown never came\n");
    return false;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::size_t(double(v.size() - 1) * 0.99)];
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
        // Jumps into a list read no further than its first page, as the scroll bar dragged at
        // once to a place (or the End key) makes: each page is read by its position.
        std::vector<double> jumpMs;
        for (int i : {7, 3, 9, 1, 5, 10}) {
            QElapsedTimer one;
            one.start();
            bar->setValue(i == 10 ? bar->maximum() : bar->maximum() / 10 * i);
            settle(view, model);
            jumpMs.push_back(double(one.nsecsElapsed()) / 1e6);
        }
        std::printf("jumped %zu times into the list (a jump: median %.1f ms, longest %.1f ms)\n",
                    jumpMs.size(), median(jumpMs), *std::max_element(jumpMs.begin(), jumpMs.end()));
        // The scroll bar dragged down across the list, a move a frame (16 ms) after the one
        // before, pages of the places passed over asked for on the way: the time from the last
        // move until its rows are shown.
        std::vector<double> dragMs;
        for (int drag = 0; drag < 3; ++drag) {
            constexpr int kMoves = 20;
            for (int m = 0; m < kMoves; ++m) {
                bar->setValue(int(qint64(bar->maximum()) * (m + drag * 7) / (kMoves + 14)));
                QTest::qWait(16);
            }
            QElapsedTimer one;
            one.start();
            bar->setValue(int(qint64(bar->maximum()) * (kMoves + drag * 7) / (kMoves + 14)));
            settle(view, model);
            dragMs.push_back(double(one.nsecsElapsed()) / 1e6);
        }
        std::printf("dragged across the list %zu times (rows shown after the last move: longest %.1f ms)\n",
                    dragMs.size(), *std::max_element(dragMs.begin(), dragMs.end()));
        bar->setValue(0);
        settle(view, model);
        clock.restart();
        long peak = shown;
        int steps = 0;
        int waited = 0; // steps whose rows were not all there at once
        std::vector<double> pageMs;
        // 150 rows at a time (less than a page of the list, so that every page is read after the
        // one before it, as a view scrolled down reads them), to the bottom.
        constexpr int kStepRows = 150;
        for (int value = 0; value <= bar->maximum(); value += kStepRows) {
            QElapsedTimer one;
            one.start();
            bar->setValue(value);
            int waits = 0;
            settle(view, model, &waits);
            waited += waits > 0;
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
        std::printf("scrolled %d steps through %d runs in %.1f s (a step: median %.2f ms, p99 %.2f ms;"
                    " %d steps waited for a page)\n",
                    steps, runs, scrollS, median(pageMs), percentile99(pageMs), waited);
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
