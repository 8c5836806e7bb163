#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>
#include <ctime>

// Readings of this process that the benchmarks print.
namespace bench {

// CLOCK_MONOTONIC in ns: the same clock in every process, so times taken in two processes can
// be subtracted.
inline qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Resident memory of this process in kB (VmRSS), -1 when it cannot be read.
inline long residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace bench
