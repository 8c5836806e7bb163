// Report benchmark: what the report costs as it grows, through the real test window (offscreen
// unless QT_QPA_PLATFORM says otherwise). An unattended line test appends a row per step for
// days, so the cost per row must stay flat.
//
//   bench_report [rows]     (default 1000000; figures at 10^3, 10^4, 10^5, 10^6 rows)
//
// Each row is one reply handed to the window as the port handlers hand it ("115.0\r\n", judged
// against a step with a comment and two limits), so it passes EvaluateReply, AddReportRow, the
// report table, the text report, the report grid and its model. The event loop runs after every
// 1000 rows, so the grid follows the report at its own pace (at most every 100 ms) as it does in
// a run. Printed per segment: time per row; and at each mark the heap in use (glibc mallinfo2)
// and the resident memory, per report row since the empty report.

#include "ProcessFigures.h"
#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/PortMap.h"
#include "panel/AppState.h"
#include "support/TestHome.h"
#include "testrun/window/TestWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <cstdio>
#include <malloc.h>

namespace {

long long heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const long long total = argc > 1 ? std::max(1000LL, std::atoll(argv[1])) : 1000000LL;
    TestHome home;
    ktr::AppState state;
    ktr::CommLog log;
    ktr::GpibLibrary gpib;
    ktr::PortMap map(home.portMapDir(), home.devDir());
    ktr::InstrumentLink link(state.io, log, gpib, map);
    ktr::TestWindow window({link, state.reportHeader, state.testVariables, state.startDate,
                            state.programFolder, [](const QString& m) {
                                std::fprintf(stderr, "error: %s\n", qPrintable(m));
                            }});
    window.setCloseQuestion([](const QString&) { return ktr::TestWindow::CloseChoice::Discard; });
    window.show();
    using C = ktr::TestTable::Column;
    ktr::TestTable& table = window.session().table();
    table.setCell(1, C::Command, QStringLiteral("@SYSTIME"));
    table.setCell(1, C::LowerLimit, QStringLiteral("110"));
    table.setCell(1, C::UpperLimit, QStringLiteral("120"));
    table.setCell(1, C::Comment, QStringLiteral("U out phase 1"));
    window.tableReplaced();
    // One single step onto row 1 (a keyword: nothing is sent), which also begins the report.
    window.Button15Click();
    QElapsedTimer settle;
    settle.start();
    while (window.runner().timerOn() && settle.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::printf("report cost per row through the test window (%s), reply \"115.0\\r\\n\"\n",
                qPrintable(QGuiApplication::platformName()));
    std::printf("%10s %14s %16s %16s\n", "rows", "ns/row (seg)", "heap B/row", "RSS B/row");
    const long long heap0 = heapInUse();
    const long rss0 = bench::residentKb();
    const QByteArray reply("115.0\r\n");
    long long done = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 segmentStartNs = clock.nsecsElapsed();
    long long segmentStartRows = 0;
    for (long long mark = 1000; mark <= total; mark *= 10) {
        while (done < mark) {
            window.evaluateReply(reply);
            ++done;
            if (done % 1000 == 0)
                QCoreApplication::processEvents();
        }
        const qint64 now = clock.nsecsElapsed();
        const double nsPerRow = double(now - segmentStartNs) / double(done - segmentStartRows);
        const double heapPerRow = double(heapInUse() - heap0) / double(done);
        const double rssPerRow = double(bench::residentKb() - rss0) * 1024.0 / double(done);
        std::printf("%10lld %14.0f %16.1f %16.1f\n", done, nsPerRow, heapPerRow, rssPerRow);
        std::printf("figure ns_per_row_%lld %.0f\nfigure heap_bytes_per_row_%lld %.1f\n", done,
                    nsPerRow, done, heapPerRow);
        std::fflush(stdout);
        segmentStartNs = clock.nsecsElapsed();
        segmentStartRows = done;
    }
    // The grid at the end: all rows there, the last one selected.
    QElapsedTimer last;
    last.start();
    window.reportReplaced();
    QCoreApplication::processEvents();
    auto* grid = window.findChild<QTableView*>(QStringLiteral("StringGrid2"));
    std::printf("grid rows %d, current row %d, showing it took %.1f ms\n", grid->model()->rowCount(),
                grid->currentIndex().row(), double(last.nsecsElapsed()) / 1e6);
    window.close();
    return 0;
}
