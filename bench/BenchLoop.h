#pragma once

#include "panel/ErrorReport.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdio>

// Pieces the window benchmarks share: running the event loop for a while, and the general error
// report of a benchmark.
namespace bench {

// Runs the event loop for the given time.
inline void runFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Prints each message and counts it.
class CountingErrorSink : public ktr::ErrorSink {
public:
    void showError(const QString& message) override {
        ++count;
        std::fprintf(stderr, "error reported: %s\n", qPrintable(message));
    }
    int count = 0;
};

} // namespace bench
