// Reading test files and report files that are far too big: time and peak memory of each reader
// on 1 GB files (zero bytes without a line end; short row lines) and on the largest report it
// keeps (a million rows). Each case runs in a child process of its own, so its peak memory is
// its own. The goal: memory bounded by the readers' limits, not by the file's size.
//
// Usage: bench_filereaders [size in MB, default 1024] [folder, default the temporary folder]

#include "testrun/ReportFile.h"
#include "testrun/TestFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Peak resident memory of this process in kB (VmHWM).
long peakKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

bool writeRepeated(const QString& path, const QByteArray& head, const QByteArray& line,
                   qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size())
        return false;
    QByteArray block;
    while (block.size() < (1 << 20))
        block += line;
    for (qint64 written = head.size(); written < size; written += block.size())
        if (f.write(block) != block.size())
            return false;
    return f.flush();
}

void runCase(const char* name, const QString& path, const std::function<QString()>& read) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        const long before = peakKb();
        QElapsedTimer timer;
        timer.start();
        const QString what = read();
        const qint64 ms = timer.elapsed();
        std::printf("%-44s %8.1f MB  %7lld ms  peak %7.1f MB (%.1f MB before)  %s\n", name,
                    double(QFile(path).size()) / (1 << 20), (long long)ms, peakKb() / 1024.0,
                    before / 1024.0, qPrintable(what));
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/benchXXXXXX")
                               : QString());
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("goal: peak memory set by the readers' limits (test file: 200 rows, lines of at most "
                "64 KiB; report: %d rows or 64 MiB of rows), not by the file's size\n",
                ktr::ReportFile::kMaxRows);
    const auto testFile = [](const QString& path) {
        return [path] {
            const ktr::TestFile::Content c = ktr::TestFile::read(path);
            return QStringLiteral("%1 rows kept, %2 ignored, %3 lines cut")
                .arg(c.rows.size()).arg(c.ignoredRows).arg(c.cutLines);
        };
    };
    const auto reportFile = [](const QString& path) {
        return [path] {
            const ktr::ReportFile::Content c = ktr::ReportFile::read(path);
            return QStringLiteral("%1 rows kept, %2 ignored, %3 lines cut")
                .arg(c.rowCount()).arg(c.ignoredRows).arg(c.cutLines);
        };
    };

    const QString zeros = dir.filePath(QStringLiteral("zeros"));
    {
        QFile f(zeros);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            return 1;
    }
    runCase("test file: zero bytes, no line end", zeros, testFile(zeros));
    runCase("report file: zero bytes, no line end", zeros, reportFile(zeros));
    QFile::remove(zeros);

    const QString rows = dir.filePath(QStringLiteral("rows"));
    const QByteArray reportHead =
        "Test-Report:\r\nReporter:;R\r\nUnit:;U\r\nSerial #:;S\r\nDate:;D\r\n\r\nStep;Comment\r\n";
    const QByteArray row = " 12;Volt check;225.000;230.100;235.000;\r\n";
    if (!writeRepeated(rows, reportHead, row, size))
        return 1;
    runCase("test file: short row lines", rows, testFile(rows));
    runCase("report file: short row lines", rows, reportFile(rows));
    QFile::remove(rows);

    const QString million = dir.filePath(QStringLiteral("million.rpt"));
    if (!writeRepeated(million, reportHead, row,
                       reportHead.size() + qint64(row.size()) * ktr::ReportFile::kMaxRows))
        return 1;
    runCase("report file: the most rows kept", million, reportFile(million));
    QFile::remove(million);
    return 0;
}
