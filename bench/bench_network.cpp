// Instruments on the network: what a poll query costs the program over each kind of port, and how
// soon a restarted server gives readings again.
//
//   bench_network [queries]      default 3000 queries per kind of port
//
// Starts ktrsim (beside this program) serving the source on a pseudo-terminal and on a TCP port
// of 127.0.0.1, and the system's ser2net in RFC 2217 mode in front of the same terminal. Each
// kind of port is measured on its own (one client on the terminal at a time): the program's port
// in line mode sends the poll's queries one after another and waits for each reply, and the CPU
// time of this process (user + system, from the kernel) is divided by the queries. The simulator
// and ser2net run in their own processes, so their CPU is not counted. Beside them, the floor:
// the same exchange by plain blocking system calls on the terminal and on a TCP connection, which
// is what the kernel alone costs for each kind of port.
//
// Then the server is restarted (ktrsim on the same TCP port; ser2net with the same
// configuration): from the moment its port listens again, the time until the first reply after
// the port is opened again, as Connect does. Goal: under one poll cycle. Last, addresses that
// fail (refused, no answer, a name that does not resolve): the time until the error and the
// longest time the event loop stood still meanwhile, for each reconnect too.

#include "link/SocketPeer.h"
#include "support/EventLoopStill.h"
#include "support/Ser2Net.h"

#include "link/KtrError.h"
#include "link/PortMap.h"
#include "link/SerialPort.h"
#include "panel/PollCycle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kSourceCom = 2;
constexpr int kWaitMs = 5000;
// The single-phase poll cycle: nine readings, the status and the setpoint read-back, one query
// per tick.
constexpr int kQueriesPerCycle = 11;

// The poll's queries of a single-phase cycle: the status, the readings, the setpoint
// read-back.
const QByteArray kQueries[kQueriesPerCycle] = {
    "*ktr?\n",      "meas:volt?\n",  "meas:curr?\n",  "meas:pow?\n",
    "meas:va?\n",   "meas:currp?\n", "meas:pfact?\n", "meas:cfact?\n",
    "outp:stat?\n", "Sour:voltac?\n", "Sour:curr?\n"};

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ktrsim serving the source on a pseudo-terminal and on a TCP port.
class Sim {
public:
    bool start(const QString& bin, const QString& folder, quint16 tcpPort) {
        process_.start(bin + QStringLiteral("/ktrsim"),
                       {QStringLiteral("--port"), QString::number(kSourceCom),
                        QStringLiteral("--portmap"), folder, QStringLiteral("--tcp"),
                        QString::number(tcpPort)});
        if (!process_.waitForStarted(kWaitMs))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs) {
            if (!process_.canReadLine() && !process_.waitForReadyRead(100))
                continue;
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("COM2 /"))
                terminal_ = QString::fromLocal8Bit(line.mid(5));
            else if (line.startsWith("COM2 tcp://"))
                address_ = line.mid(5);
            else if (line == "ready")
                return true;
        }
        return false;
    }
    void stop() {
        process_.terminate();
        if (!process_.waitForFinished(kWaitMs))
            process_.kill();
        process_.waitForFinished(kWaitMs);
    }
    const QString& terminal() const { return terminal_; }
    const QByteArray& address() const { return address_; }
    quint16 tcpPort() const {
        return quint16(address_.mid(address_.lastIndexOf(':') + 1).toUInt());
    }

private:
    QProcess process_;
    QString terminal_;
    QByteArray address_;
};

// The port map entry com2 of the program's own folder.
bool enter(const QString& folder, const QString& target, bool link) {
    const QString entry = QDir(folder).filePath(QStringLiteral("com2"));
    QFile::remove(entry);
    if (link)
        return QFile::link(target, entry);
    QFile file(entry);
    return file.open(QIODevice::WriteOnly) && file.write(target.toLatin1() + '\n') > 0;
}

// Sends one query and runs the event loop until its reply line has come.
bool ask(ktr::SerialPort& port, const QByteArray& query, int& lines) {
    const int before = lines;
    port.send(query);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&port, &ktr::SerialPort::lineReceived, &loop, &QEventLoop::quit);
    deadline.start(kWaitMs);
    if (lines == before)
        loop.exec();
    return lines > before;
}

struct Cost {
    double cpuUsPerQuery = -1;
    double wallUsPerQuery = -1;
};

Cost measure(const ktr::PortMap& map, int queries) {
    ktr::SerialPort port(map);
    port.setPort(kSourceCom);
    int lines = 0;
    QObject::connect(&port, &ktr::SerialPort::lineReceived, [&](const QByteArray&) { ++lines; });
    port.open();
    for (int i = 0; i < 50; ++i) // warm up: first allocations, the simulator's first replies
        if (!ask(port, kQueries[i % kQueriesPerCycle], lines))
            return {};
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < queries; ++i)
        if (!ask(port, kQueries[i % kQueriesPerCycle], lines))
            return {};
    Cost cost;
    cost.cpuUsPerQuery = (cpuSeconds() - cpu0) * 1e6 / queries;
    cost.wallUsPerQuery = double(wall.nsecsElapsed()) / 1e3 / queries;
    return cost;
}

// The floor under the program's cost: the same queries by plain blocking system calls (write the
// query, read until the line's end), no event loop, no toolkit. `fd` is connected to the source.
double floorCpuUsPerQuery(int fd, int queries) {
    char buffer[256];
    const auto exchange = [&](const QByteArray& query) {
        if (::write(fd, query.constData(), size_t(query.size())) != query.size())
            return false;
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, kWaitMs) != 1)
                return false; // no reply: the figure is left out, the benchmark goes on
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            if (buffer[n - 1] == '\n')
                return true;
        }
    };
    for (int i = 0; i < 50; ++i)
        if (!exchange(kQueries[i % kQueriesPerCycle]))
            return -1;
    const double cpu0 = cpuSeconds();
    for (int i = 0; i < queries; ++i)
        if (!exchange(kQueries[i % kQueriesPerCycle]))
            return -1;
    return (cpuSeconds() - cpu0) * 1e6 / queries;
}

// The floor over the terminal, set raw as the program's port sets it.
double ptyFloor(const QString& terminal, int queries) {
    const int fd = ::open(QFile::encodeName(terminal).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    const double cost = floorCpuUsPerQuery(fd, queries);
    ::close(fd);
    return cost;
}

// The floor over a TCP connection to 127.0.0.1:port, without Nagle's delay as the program's.
double tcpFloor(quint16 port, int queries) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    double cost = -1;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        cost = floorCpuUsPerQuery(fd, queries);
    if (fd >= 0)
        ::close(fd);
    return cost;
}

// Whether something listens on 127.0.0.1:port, read from the kernel's table without connecting.
bool listening(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[1] == local && f[3] == "0A")
            return true;
    }
    return false;
}

// From the moment the port listens: opening it (as Connect does) and the first reply, in ms;
// `still`: the longest time the event loop stood still meanwhile.
double reconnectMs(const ktr::PortMap& map, quint16 tcpPort, qint64& still) {
    QElapsedTimer wait;
    wait.start();
    while (!listening(tcpPort)) {
        if (wait.elapsed() > kWaitMs)
            return -1;
        QCoreApplication::processEvents();
    }
    QElapsedTimer clock;
    clock.start();
    ktr::SerialPort port(map);
    port.setPort(kSourceCom);
    int lines = 0;
    QObject::connect(&port, &ktr::SerialPort::lineReceived, [&](const QByteArray&) { ++lines; });
    bool answered = false;
    still = longestStill([&] {
        try {
            port.open();
        } catch (...) {
            return;
        }
        answered = ask(port, kQueries[0], lines);
    });
    return answered ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

// Opening a port whose address fails (as Connect does): how long until the error, and the
// longest time the event loop stood still meanwhile.
void printFailedOpen(const ktr::PortMap& map, const QString& ports, const char* name,
                     const QByteArray& address) {
    if (!enter(ports, QString::fromLatin1(address), false))
        return;
    ktr::SerialPort port(map);
    port.setPort(kSourceCom);
    QElapsedTimer clock;
    clock.start();
    QString error;
    const qint64 still = longestStill([&] {
        try {
            port.open();
        } catch (const ktr::KtrError& e) {
            error = e.message();
        }
    });
    std::printf("%-24s %10.0f ms %12lld ms   %s\n", name, double(clock.nsecsElapsed()) / 1e6,
                static_cast<long long>(still), error.isEmpty() ? "(no error)" : qPrintable(error));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int queries = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
    const QString bin = QCoreApplication::applicationDirPath();
    QTemporaryDir home;
    const QString simFolder = home.filePath(QStringLiteral("sim-ports"));
    const QString ports = home.filePath(QStringLiteral("ports"));
    QDir().mkpath(simFolder);
    QDir().mkpath(ports);
    const ktr::PortMap map(ports, home.filePath(QStringLiteral("no-dev")));

    Sim sim;
    if (!sim.start(bin, simFolder, 0)) {
        std::fprintf(stderr, "bench_network: ktrsim did not start\n");
        return 1;
    }
    std::printf("ktrsim: terminal %s, %s; %d queries per kind of port\n",
                qPrintable(sim.terminal()), sim.address().constData(), queries);

    struct Kind {
        const char* name;
        QString target;
        bool link;
    };
    std::vector<Kind> kinds = {{"pseudo-terminal", sim.terminal(), true},
                               {"raw TCP (loopback)", QString::fromLatin1(sim.address()), false}};

    std::printf("\n%-24s %16s %16s\n", "port", "CPU us/query", "wall us/query");
    double ptyCpu = -1;
    double tcpCpu = -1;
    for (const Kind& k : kinds) {
        if (!enter(ports, k.target, k.link)) {
            std::printf("%-24s cannot write the port map entry\n", k.name);
            continue;
        }
        const Cost cost = measure(map, queries);
        std::printf("%-24s %16.1f %16.1f\n", k.name, cost.cpuUsPerQuery, cost.wallUsPerQuery);
        if (k.link)
            ptyCpu = cost.cpuUsPerQuery;
        else if (tcpCpu < 0)
            tcpCpu = cost.cpuUsPerQuery;
    }
    if (ptyCpu > 0 && tcpCpu > 0)
        std::printf("raw TCP / pseudo-terminal CPU: %.2f (goal: at most 1)\n", tcpCpu / ptyCpu);
    // What the system itself costs for the same exchange on each kind of port: measured before
    // ser2net starts, which would open the terminal too.
    const double ptyBare = ptyFloor(sim.terminal(), queries);
    const double tcpBare = tcpFloor(sim.tcpPort(), queries);
    std::printf("%-24s %16.1f\n%-24s %16.1f\n", "floor: pseudo-terminal", ptyBare, "floor: raw TCP",
                tcpBare);
    if (ptyBare > 0 && tcpBare > 0)
        std::printf(
            "floor: raw TCP / pseudo-terminal CPU: %.2f (plain system calls, no event loop)\n",
            tcpBare / ptyBare);

    // ser2net opens the terminal at each connection, its start probe included: started only
    // now, so it never reads replies meant for the port measured above.
    Ser2Net ser2net;
    const bool haveSer2Net = !Ser2Net::program().isEmpty() &&
                             ser2net.start(home.path(), sim.terminal(), QStringLiteral("19200n81"));
    // The same server in raw mode: tells the server's own pace from the cost of Telnet.
    Ser2Net ser2netRaw;
    const QString rawFolder = home.filePath(QStringLiteral("raw"));
    QDir().mkpath(rawFolder);
    const bool haveRaw = haveSer2Net && ser2netRaw.start(rawFolder, sim.terminal(),
                                                         QStringLiteral("19200n81"), QString());
    if (!haveSer2Net)
        std::printf("ser2net: not measured (%s)\n", qPrintable(Ser2Net::missing()));

    for (const auto& [name, address] :
         {std::pair{"raw TCP via ser2net", haveRaw ? ser2netRaw.address("tcp") : QByteArray()},
          std::pair{"RFC 2217 via ser2net", haveSer2Net ? ser2net.address() : QByteArray()}}) {
        if (address.isEmpty() || !enter(ports, QString::fromLatin1(address), false))
            continue;
        const Cost cost = measure(map, queries);
        std::printf("%-24s %16.1f %16.1f\n", name, cost.cpuUsPerQuery, cost.wallUsPerQuery);
    }
    const double cycleMs = double(ktr::PollCycle::kTickInterval.count() * kQueriesPerCycle);
    std::printf("\nrestarted server to the first reply after Connect (goal: under one poll cycle, "
                "%.0f ms):\n",
                cycleMs);
    const quint16 tcpPort = sim.tcpPort();
    ser2netRaw.stop();
    sim.stop();
    Sim again;
    if (!enter(ports, QStringLiteral("tcp://127.0.0.1:%1").arg(tcpPort), false) ||
        !again.start(bin, simFolder, tcpPort)) {
        std::printf("%-24s ktrsim did not start again\n", "raw TCP (ktrsim)");
    } else {
        qint64 still = 0;
        const double ms = reconnectMs(map, tcpPort, still);
        std::printf("%-24s %10.1f ms (event loop still at most %lld ms)\n", "raw TCP (ktrsim)", ms,
                    static_cast<long long>(still));
        if (haveSer2Net) {
            ser2net.stop();
            ser2net.start(home.path(), again.terminal(), QStringLiteral("19200n81"));
            // ser2net listens again: how soon readings come after Connect.
            enter(ports, QString::fromLatin1(ser2net.address()), false);
            qint64 still2 = 0;
            const double ms2 = reconnectMs(map, ser2net.port(), still2);
            std::printf("%-24s %10.1f ms (event loop still at most %lld ms)\n",
                        "RFC 2217 (ser2net)", ms2, static_cast<long long>(still2));
        }
        again.stop();
    }

    // Addresses that fail: the window keeps turning while the attempt lasts.
    std::printf("\nConnect that fails (goal: the event loop never still for long):\n");
    std::printf("%-24s %13s %15s   %s\n", "address", "until error", "longest still", "error");
    const QByteArray refused = SocketPeer().address(); // a port that was free a moment ago
    printFailedOpen(map, ports, "refused", refused);
    BlackHole hole;
    printFailedOpen(map, ports, "no answer (3 s limit)",
                    "tcp://127.0.0.1:" + QByteArray::number(hole.port()));
    printFailedOpen(map, ports, "name that does not resolve", "tcp://no-such-host.invalid:5025");
    return 0;
}
