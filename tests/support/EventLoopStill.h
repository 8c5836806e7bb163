#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest time the event loop went without turning while `work` ran (`work` runs the loop
// itself, as a blocking open that waits in a local loop does), measured by a timer that fires
// every 10 ms: a window would stand still as long.
template <typename Work> qint64 longestStill(Work work) {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    beat.start();
    work();
    longest = std::max(longest, clock.elapsed() - last);
    return longest;
}
