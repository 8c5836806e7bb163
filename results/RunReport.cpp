#include "results/RunReport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

namespace ktr {

RunReport RunReport::of(const RunRecord& run, const ResultRows& rows) {
    RunReport report;
    report.header = {run.info.reporter, run.info.unit, run.info.serialNumber};
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(run.info.startedMs);
    report.date = QLocale().toString(started.date(), QLocale::ShortFormat);
    report.title = QStringLiteral("%1, %2")
                       .arg(run.info.testFile.isEmpty() ? QStringLiteral("(no test file)")
                                                        : QFileInfo(run.info.testFile).fileName(),
                            QLocale().toString(started, QLocale::ShortFormat));
    // Each row goes to its own report row; a run without rows keeps the one empty row of a new
    // report.
    int last = 1;
    for (const ResultRow& r : rows) {
        if (r.reportRow < 1)
            continue;
        report.table.setRow(r.reportRow, r.reportCells());
        last = std::max(last, r.reportRow);
    }
    report.table.setRowCount(last + 1);
    return report;
}

} // namespace ktr
