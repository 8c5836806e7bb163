// Spreadsheet export of a 200-row test report into an .ods workbook of a headless office on a
// private profile: the time with the office already running (the workbook open from before), the
// time from a cold start of the office, and the time per cell written.
//
// Usage: bench_export [warm runs]

#include "export/CalcModule.h"
#include "export/CalcOffice.h"
#include "export/ExportCells.h"
#include "export/OfficeProcess.h"
#include "export/SpreadsheetExport.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ktr;

namespace {

CellList reportCells() {
    ReportTable report;
    for (int e = 1; e <= 200; ++e)
        report.setRow(e, {QString::number(e).rightJustified(2), QStringLiteral("Output voltage L1"),
                          QStringLiteral("229.0"), QString::number(229.5 + e % 10 * 0.1, 'f', 2),
                          QStringLiteral("231.0"), e % 17 == 0 ? QStringLiteral("FAIL") : QString()});
    return ExportCells::testReport(1, 1, {"Meier", "PSU-3", "SN 42"}, "14.12.26", report);
}

struct Run {
    double totalMs = 0;
    double writeMs = 0; // first cell to last
    bool ok = false;
    QString detail;
};

Run exportOnce(SpreadsheetExport& exporter, const QString& workbook, const CellList& cells) {
    QElapsedTimer firstCell;
    qint64 lastCellNs = 0;
    exporter.setCellHook([&](int done) {
        if (done == 1)
            firstCell.start();
        lastCellNs = firstCell.nsecsElapsed();
    });
    QEventLoop loop;
    QObject::connect(&exporter, &SpreadsheetExport::finished, &loop, &QEventLoop::quit);
    QElapsedTimer total;
    total.start();
    exporter.start(workbook, cells);
    if (exporter.running())
        loop.exec();
    Run run;
    run.totalMs = total.nsecsElapsed() / 1e6;
    run.writeMs = lastCellNs / 1e6;
    run.ok = exporter.result().ok;
    run.detail = exporter.result().detail;
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int warmRuns = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QTemporaryDir dir;
    CalcModule module;
    if (!module.load()) {
        std::printf("spreadsheet module unavailable: %s\n", qPrintable(module.problem()));
        return 1;
    }
    OfficeOptions options;
    options.program = OfficeOptions::defaultProgram();
    options.pipeName = QStringLiteral("ktrcon_bench_%1").arg(QCoreApplication::applicationPid());
    options.extraArguments = {QStringLiteral("--headless"),
                              QStringLiteral("-env:UserInstallation=") +
                                  QUrl::fromLocalFile(dir.filePath("profile")).toString()};
    const CellList cells = reportCells();
    const QString workbook = dir.filePath("report.ods");

    // The first start makes the private profile; a cold start on an operator's machine finds it.
    {
        SpreadsheetExport setup(module, options);
        setup.process().start(options);
        auto office = module.createOffice();
        while (!office->connect(options.pipeName.toStdString()))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        office->createWorkbook(QUrl::fromLocalFile(workbook).toString().toStdString(), "calc8");
        office.reset();
        setup.process().killGroup();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    SpreadsheetExport exporter(module, options);
    const Run cold = exportOnce(exporter, workbook, cells);
    if (!cold.ok) {
        std::printf("cold export failed: %s\n", qPrintable(cold.detail));
        exporter.process().killGroup();
        return 1;
    }
    std::vector<double> warmTotal;
    std::vector<double> warmWrite;
    for (int i = 0; i < warmRuns; ++i) {
        const Run warm = exportOnce(exporter, workbook, cells);
        if (!warm.ok) {
            std::printf("warm export failed: %s\n", qPrintable(warm.detail));
            exporter.process().killGroup();
            return 1;
        }
        warmTotal.push_back(warm.totalMs);
        warmWrite.push_back(warm.writeMs);
    }
    exporter.process().killGroup();

    const double perCellUs = median(warmWrite) * 1000.0 / double(cells.size());
    std::printf("200-row report export, %zu cells, into an .ods of a headless office\n", cells.size());
    std::printf("cold start (office not running): %8.0f ms   goal < 8000 ms\n", cold.totalMs);
    std::printf("office running (median of %d):  %8.0f ms   goal < 1000 ms\n", warmRuns,
                median(warmTotal));
    std::printf("writing the cells (median):      %8.0f ms   %.0f us per cell\n", median(warmWrite),
                perCellUs);
    return 0;
}
