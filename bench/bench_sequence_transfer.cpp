// Sequence transfer benchmark: a full table of 50 rows without "END" sent by the sequence window
// to ktrsim over a pseudo-terminal. From the times at which ktrsim received each command it
// prints how far the start of each row and each command lay from the schedule (row k at
// k x 600 ms, its commands 60, 120, 180, 240 and 300 ms later, "SEQ:CNT," at 30.6 s): median and
// maximum error, the drift from the first rows to the last, and the total.
//
//   bench_sequence_transfer [runs]     default 1 run
//
// ktrsim ($KTRSIM, else the one beside this program) runs in a private home (temporary
// XDG_CONFIG_HOME, port map folder, working directory). Time zero is a marker query written
// right before "Transfer SEQ" is pressed: it crosses the same line as the commands, so the line's
// own delay drops out. ktrsim stamps in whole milliseconds of the monotonic clock.

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/PortMap.h"
#include "panel/AppState.h"
#include "sequence/SequenceDialogs.h"
#include "sequence/SequenceTable.h"
#include "sequence/SequenceWindow.h"
#include "support/TestHome.h"
#include "tables/grid/StepGrid.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kSourceCom = 2;
constexpr int kRows = 50;
constexpr qint64 kRowMs = 600;
constexpr qint64 kCommandMs = 60;
const QByteArray kMarker = "seq:stat?";

// ktrsim as a separate process serving the source on COM2, controlled through its standard
// input.
class Simulator {
public:
    ~Simulator() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }

    bool start(const QString& portMapDir) {
        const QString program = qEnvironmentVariable(
            "KTRSIM", QCoreApplication::applicationDirPath() + QStringLiteral("/ktrsim"));
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(program, {QStringLiteral("--port"), QString::number(kSourceCom),
                                 QStringLiteral("--portmap"), portMapDir});
        if (!process_.waitForStarted(5000))
            return false;
        return readUntil("ready").contains("ready");
    }

    // Lines of the answer to a control command, up to the line `last`.
    QByteArray request(const QByteArray& command, const QByteArray& last) {
        process_.write(command + "\n");
        return readUntil(last);
    }

private:
    QByteArray readUntil(const QByteArray& last) {
        const QDeadlineTimer deadline(10s);
        QByteArray out;
        while (!out.contains(last + "\n") && !deadline.hasExpired()) {
            process_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            out += process_.readAllStandardOutput();
        }
        return out;
    }

    QProcess process_;
};

struct Received {
    qint64 ms;
    QByteArray text;
};

std::vector<Received> parseReceived(const QByteArray& out) {
    std::vector<Received> r;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.startsWith("R "))
            continue;
        const qsizetype space = line.indexOf(' ', 2);
        r.push_back({line.mid(2, space - 2).toLongLong(), line.mid(space + 1)});
    }
    return r;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double maxAbs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

int countAbove(const std::vector<double>& v, double limit) {
    return int(std::count_if(v.begin(), v.end(), [&](double x) { return std::abs(x) > limit; }));
}

double mean(const std::vector<double>& v, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += v[i];
    return sum / double(count);
}

int runOnce(int run) {
    TestHome home;
    Simulator sim;
    if (!sim.start(home.portMapDir())) {
        std::fprintf(stderr, "ktrsim did not come up\n");
        return 2;
    }
    ktr::AppState state;
    ktr::CommLog log;
    ktr::GpibLibrary gpib;
    ktr::PortMap portMap{home.portMapDir(), home.devDir()};
    ktr::InstrumentLink link{state.io, log, gpib, portMap};
    state.io.serialPort = QString::number(kSourceCom);
    link.setSerialMode(true);
    link.setupPorts();
    link.sourcePort().open();

    class NoDialogs : public ktr::SequenceDialogs {
        QString openFileName(QWidget*) override { return {}; }
        QString saveFileName(QWidget*) override { return {}; }
        Unsaved askUnsaved(QWidget*, Dropping) override { return Unsaved::Discard; }
    } dialogs;
    int errors = 0;
    ktr::SequenceWindow window(link, state.sequenceSelection, dialogs,
                               [&](const QString& m) {
                                   ++errors;
                                   std::fprintf(stderr, "error: %s\n", qPrintable(m));
                               });
    window.show();
    ktr::SequenceTable& table = window.editor().table();
    for (int row = 1; row <= kRows; ++row) {
        table.setCell(row, ktr::SequenceTable::Time, QStringLiteral("00.00.00.100"));
        table.setCell(row, ktr::SequenceTable::Command, QStringLiteral("UAC"));
        table.setCell(row, ktr::SequenceTable::Value1, QString::number(row));
    }
    window.grid().refresh();
    auto* transfer = window.findChild<QPushButton*>(QStringLiteral("Button3"));

    QEventLoop settle;
    QTimer::singleShot(300ms, &settle, &QEventLoop::quit);
    settle.exec();

    link.sourcePort().send(kMarker + "\n");
    transfer->click();
    QEventLoop loop;
    QObject::connect(&window.editor().transfer(), &ktr::SequenceTransfer::buttonEnabledChanged,
                     &loop, [&](bool enabled) {
                         if (enabled)
                             QTimer::singleShot(300ms, &loop, &QEventLoop::quit);
                     });
    QTimer::singleShot(45s, &loop, &QEventLoop::quit);
    loop.exec();

    const std::vector<Received> received = parseReceived(sim.request("received", "end"));
    qint64 zero = -1;
    std::vector<Received> commands;
    for (const Received& r : received) {
        if (r.text == kMarker)
            zero = r.ms;
        else if (r.text.startsWith("SEQ:"))
            commands.push_back(r);
    }
    if (zero < 0 || commands.size() != size_t(kRows * 5 + 1)) {
        std::fprintf(stderr, "run %d: %zu commands received, expected %d\n", run,
                     commands.size(), kRows * 5 + 1);
        return 1;
    }

    std::vector<double> rowErrors;
    std::vector<double> commandErrors;
    for (int row = 1; row <= kRows; ++row) {
        for (int step = 1; step <= 5; ++step) {
            const Received& c = commands[size_t((row - 1) * 5 + step - 1)];
            const double error = double(c.ms - zero - (row * kRowMs + step * kCommandMs));
            commandErrors.push_back(error);
            if (step == 1)
                rowErrors.push_back(error); // the row's start as the link shows it
        }
    }
    const Received& count = commands.back();
    const double countError = double(count.ms - zero - (kRows + 1) * kRowMs);
    commandErrors.push_back(countError);
    const double drift = mean(rowErrors, rowErrors.size() - 10, 10) - mean(rowErrors, 0, 10);

    std::printf("run %d: %zu commands, %d errors reported\n", run, commands.size(), errors);
    std::printf("  row starts:  median error %+.1f ms, max |error| %.0f ms\n", median(rowErrors),
                maxAbs(rowErrors));
    std::printf("  commands:    median error %+.1f ms, max |error| %.0f ms, %d of %zu beyond 5 ms\n",
                median(commandErrors), maxAbs(commandErrors), countAbove(commandErrors, 5),
                commandErrors.size());
    // The marker itself may be stamped late when ktrsim is descheduled; against the schedule
    // moved by the median error the maximum shows the pacing alone.
    std::vector<double> shifted;
    const double offset = median(commandErrors);
    for (double e : commandErrors)
        shifted.push_back(e - offset);
    std::printf("  commands against the schedule moved by the median (%+.1f ms): max |error| %.0f ms, "
                "%d beyond 5 ms\n",
                offset, maxAbs(shifted), countAbove(shifted, 5));
    std::printf("  drift, rows 41-50 against rows 1-10: %+.1f ms\n", drift);
    std::printf("  total, press to \"SEQ:CNT,\": %.3f s (schedule 30.600 s)\n",
                double(count.ms - zero) / 1000.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    int result = 0;
    for (int run = 1; run <= runs && result == 0; ++run)
        result = runOnce(run);
    return result;
}
