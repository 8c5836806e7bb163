/* The floor under the poll's cost: a minimal C program that does only the serial I/O of the
 * poll. It opens the source's pseudo-terminal, and every 60 ms (on an absolute grid) sends the
 * next query of the three-phase measurement cycle and waits for its reply line, as the PyVISA
 * script does; the two command places of the cycle send nothing. No parsing, no display.
 *
 *     poll_floor DEVICE [seconds] [--at-tick]
 *
 * With --at-tick it does not wait for a reply: at each tick it first reads, without blocking,
 * the reply to the previous query (which a source answering within a tick has sent by then),
 * then sends the next query. That is one wake-up per query instead of two: the least a poll on
 * a thread of its own could cost. Its figures are named "floor_tick.*".
 *
 * Prints readable lines and "figure floor.<name> <value>" lines like bench_poll. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static const char* const kCycle[] = {
    "*ktr?\n",       "meas:volt?\n",  "meas:curr?\n",  "meas:pow?\n",    "meas:va?\n",
    "meas:currp?\n", "meas:pfact?\n", "meas:cfact?\n", "outp:stat?\n",   "meas2:volt?\n",
    "meas2:curr?\n", "meas2:pow?\n",  "meas2:va?\n",   "meas2:currp?\n", "meas2:pfact?\n",
    "meas2:cfact?\n", "meas3:volt?\n", "meas3:curr?\n", "meas3:pow?\n",   "meas3:va?\n",
    "meas3:currp?\n", "meas3:pfact?\n", "meas3:cfact?\n", NULL,           NULL,
};
enum { kCycleLength = sizeof kCycle / sizeof kCycle[0] };
static const long kTickNs = 60L * 1000 * 1000;
/* The per-query figure is taken after this much of the run, as bench_poll takes its own. */
static const double kWarmUpS = 5.0;

static double cpuSeconds(void) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

static double monotonicSeconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

/* Reads until "\r\n" or 1 s without a byte; returns 1 when a whole line came. */
static int readLine(int fd) {
    char buffer[256];
    size_t have = 0;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, 1000);
        if (ready <= 0)
            return 0;
        const ssize_t n = read(fd, buffer + have, sizeof buffer - have);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return 0;
        have += (size_t)n;
        if (have >= 2 && buffer[have - 2] == '\r' && buffer[have - 1] == '\n')
            return 1;
        if (have == sizeof buffer)
            have = 0; /* an over-long line: keep looking for its end */
    }
}

/* Reads without blocking what has arrived; returns 1 when it ends a whole line. */
static int readArrived(int fd) {
    char buffer[256];
    char tail[2] = {0, 0}; /* the last two bytes read */
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        tail[0] = n >= 2 ? buffer[n - 2] : tail[1];
        tail[1] = buffer[n - 1];
    }
    return tail[0] == '\r' && tail[1] == '\n';
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: poll_floor DEVICE [seconds] [--at-tick]\n");
        return 2;
    }
    const double seconds = argc > 2 ? atof(argv[2]) : 20.0;
    const int atTick = argc > 3 && strcmp(argv[3], "--at-tick") == 0;
    const char* const name = atTick ? "floor_tick" : "floor";
    int awaiting = 0; /* --at-tick: a query went out and its reply has not been read */
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        perror(argv[1]);
        return 2;
    }
    struct termios tio;
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B19200);
    cfsetospeed(&tio, B19200);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIOFLUSH);

    long queries = 0, missing = 0, warmQueries = -1;
    double warmCpu = 0;
    const double cpuStart = cpuSeconds();
    const double wallStart = monotonicSeconds();
    struct timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (long k = 0;; ++k) {
        due.tv_nsec += kTickNs;
        if (due.tv_nsec >= 1000000000L) {
            due.tv_nsec -= 1000000000L;
            ++due.tv_sec;
        }
        if ((double)due.tv_sec + due.tv_nsec / 1e9 - wallStart > seconds)
            break;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) == EINTR) {
        }
        if (warmQueries < 0 && monotonicSeconds() - wallStart >= kWarmUpS) {
            warmQueries = queries;
            warmCpu = cpuSeconds();
        }
        if (atTick && awaiting) {
            awaiting = 0;
            if (!readArrived(fd))
                ++missing;
        }
        const char* query = kCycle[k % kCycleLength];
        if (!query)
            continue;
        if (write(fd, query, strlen(query)) != (ssize_t)strlen(query)) {
            perror("write");
            return 1;
        }
        ++queries;
        if (atTick)
            awaiting = 1;
        else if (!readLine(fd))
            ++missing;
    }
    const double wall = monotonicSeconds() - wallStart;
    const double cpu = cpuSeconds() - cpuStart;
    close(fd);
    const double perQueryUs = queries > 0 ? cpu * 1e6 / (double)queries : 0.0;
    const long steadyQueries = warmQueries >= 0 ? queries - warmQueries : 0;
    const double steadyUs =
        steadyQueries > 0 ? (cpuStart + cpu - warmCpu) * 1e6 / (double)steadyQueries : 0.0;
    printf("== minimal C poller (the floor%s), %.0f s against ktrsim on %s\n",
           atTick ? ", replies read at the next tick" : "", seconds, argv[1]);
    printf("CPU: %.3f s user+sys over %.1f s = %.3f %% of one core; %ld queries, %.1f us per "
           "query; %ld replies missing\n",
           cpu, wall, 100.0 * cpu / wall, queries, perQueryUs, missing);
    printf("CPU after the first %.0f s: %.1f us per query over %ld queries\n", kWarmUpS,
           steadyUs, steadyQueries);
    printf("figure %s.cpu_share_pct %.6g\n", name, 100.0 * cpu / wall);
    printf("figure %s.queries %ld\n", name, queries);
    printf("figure %s.cpu_per_query_all_us %.6g\n", name, perQueryUs);
    printf("figure %s.steady_queries %ld\n", name, steadyQueries);
    printf("figure %s.cpu_per_query_us %.6g\n", name, steadyUs);
    return queries > 0 && missing == 0 ? 0 : 1;
}
