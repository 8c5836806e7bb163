#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

// Readings of this process that the benchmarks print.
namespace bench {

// CLOCK_MONOTONIC in ns: the same clock in every process, so times taken in two processes can
// be subtracted.
inline qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Resident memory of this process in kB, -1 when it cannot be read. Read from
// /proc/self/statm, which the kernel fills far more cheaply than /proc/self/status: the poll
// benchmark samples it every second inside the process whose CPU time it measures.
inline long residentKb() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = 0;
    long size = 0, resident = 0;
    if (std::sscanf(text, "%ld %ld", &size, &resident) != 2)
        return -1;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace bench
