// Test report export into an .ods workbook of a headless office on a private profile, side by side
// with the office's own pace: for 200, 10 000 and 100 000 report rows, the program's export (from
// the report table to the last cell, the workbook already open) and one block write of the same
// cells in a single call on the same office. Each run writes into a fresh copy of the same empty
// workbook; the two kinds of run alternate, so that a machine busy with other work weighs on both
// alike. Also the export's first run with the office not yet started.
//
// Usage: bench_export [runs per size (default 3)] [largest row count (default 100000)]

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
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ktr;

namespace {

constexpr int kStartRow = 1;
constexpr int kStartColumn = 1;

// A line test's report: step numbers, comments, limits, readings and marks.
ReportTable report(int rows) {
    ReportTable table;
    for (int e = 1; e <= rows; ++e)
        table.setRow(e, {QString::number(e).rightJustified(2), QStringLiteral("Output voltage L1"),
                         QStringLiteral("229.0"), QString::number(229.5 + e % 10 * 0.1, 'f', 2),
                         QStringLiteral("231.0"), e % 17 == 0 ? QStringLiteral("FAIL") : QString()});
    return table;
}

CellBlocks cellsOf(const ReportTable& table) {
    return ExportCells::testReport(kStartRow, kStartColumn, {"Meier", "PSU-3", "0505000121"},
                                   "14.12.26", table);
}

// The same cells as one rectangle from the start cell to the report's last cell, for one call.
struct Rectangle {
    qint64 rows = 0;
    qint64 columns = 0;
    std::vector<CalcOffice::Cell> cells;
};

Rectangle rectangleOf(const CellBlocks& blocks) {
    Rectangle r;
    for (const CellBlock& b : blocks) {
        r.rows = std::max(r.rows, b.row - kStartRow + b.rows());
        r.columns = std::max(r.columns, b.column - kStartColumn + b.columns);
    }
    r.cells.assign(std::size_t(r.rows * r.columns), std::u16string_view());
    for (const CellBlock& b : blocks)
        for (std::size_t i = 0; i < b.cells.size(); ++i) {
            const CellValue& v = b.cells[i];
            const qint64 row = b.row - kStartRow + qint64(i) / b.columns;
            const qint64 column = b.column - kStartColumn + qint64(i) % b.columns;
            CalcOffice::Cell& cell = r.cells[std::size_t(row * r.columns + column)];
            if (v.kind == CellValue::Kind::Number)
                cell = v.number;
            else if (v.kind == CellValue::Kind::Text)
                cell = std::u16string_view(reinterpret_cast<const char16_t*>(v.text.utf16()),
                                           std::size_t(v.text.size()));
        }
    return r;
}

// The program's export: the cells made from the report table, then the export to its end.
double exportMs(SpreadsheetExport& exporter, const QString& workbook, const ReportTable& table,
                bool* ok) {
    QEventLoop loop;
    QObject::connect(&exporter, &SpreadsheetExport::finished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    exporter.start(workbook, cellsOf(table));
    if (exporter.running())
        loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    *ok = exporter.result().ok;
    if (!*ok)
        std::printf("export failed: %s\n", qPrintable(exporter.result().detail));
    return ms;
}

double blockWriteMs(CalcOffice& office, const Rectangle& r) {
    QElapsedTimer timer;
    timer.start();
    office.writeBlock(kStartRow, kStartColumn, r.columns, r.cells.data(), r.cells.size());
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string url(const QString& path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int largest = argc > 2 ? std::max(200, atoi(argv[2])) : 100000;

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
    const QString empty = dir.filePath("empty.ods");

    // The first start makes the private profile; a cold start on an operator's machine finds it.
    {
        SpreadsheetExport setup(module, options);
        setup.process().start(options);
        auto office = module.createOffice();
        while (!office->connect(options.pipeName.toStdString()))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        office->createWorkbook(url(empty), "calc8");
        office.reset();
        setup.process().killGroup();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    SpreadsheetExport exporter(module, options);
    int copies = 0;
    const auto freshCopy = [&] {
        const QString path = dir.filePath(QStringLiteral("report%1.ods").arg(++copies));
        QFile::copy(empty, path);
        return path;
    };
    bool ok = false;
    const double coldMs = exportMs(exporter, freshCopy(), report(200), &ok);
    if (!ok) {
        exporter.process().killGroup();
        return 1;
    }
    // The bench's own connection opens each fresh copy (not timed) and makes the block writes.
    auto office = module.createOffice();
    if (!office->connect(options.pipeName.toStdString())) {
        std::printf("cannot connect to the office\n");
        exporter.process().killGroup();
        return 1;
    }

    std::printf("Test report export into an .ods of one headless office, %d alternating runs per "
                "size (median, min-max)\n",
                runs);
    std::printf("%8s %8s | %26s | %26s | %7s\n", "rows", "cells", "the program's export (ms)",
                "one block write (ms)", "ratio");
    bool allOk = true;
    for (const int rows : {200, 10000, 100000}) {
        if (rows > largest)
            break;
        const ReportTable table = report(rows);
        QElapsedTimer making;
        making.start();
        const CellBlocks blocks = cellsOf(table); // the views of `rectangle` point into these
        const double makingMs = making.nsecsElapsed() / 1e6;
        const Rectangle rectangle = rectangleOf(blocks);
        std::vector<double> program;
        std::vector<double> block;
        for (int run = 0; run < 2 * runs; ++run) {
            const QString path = freshCopy();
            office->openWorkbook(url(path));
            if (run % 2 == 0) {
                program.push_back(exportMs(exporter, path, table, &ok));
                allOk = allOk && ok;
            } else {
                block.push_back(blockWriteMs(*office, rectangle));
            }
            office->openWorkbook(url(path));
            office->closeWorkbook();
            QFile::remove(path);
        }
        const auto [pMin, pMax] = std::minmax_element(program.begin(), program.end());
        const auto [bMin, bMax] = std::minmax_element(block.begin(), block.end());
        std::printf("%8d %8lld | %8.0f (%7.0f-%7.0f) | %8.0f (%7.0f-%7.0f) | %6.2fx\n", rows,
                    ExportCells::cellCount(blocks), median(program), *pMin, *pMax, median(block),
                    *bMin, *bMax, median(program) / std::max(median(block), 0.001));
        std::printf("%8s %8s   of which making the cells from the report: %.0f ms\n", "", "",
                    makingMs);
    }
    std::printf("first export, office not running (200 rows): %.0f ms\n", coldMs);
    std::printf("goals: the program at most 2x one block write at 10 000 and 100 000 rows; "
                "100 000 rows under 10 000 ms\n");
    office.reset();
    exporter.process().killGroup();
    return allOk ? 0 : 1;
}
