#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>

namespace ktr {

// How the spreadsheet office is reached: the program that starts it, the pipe it accepts on, the
// extra arguments (tests add a headless run on a private profile), and how long the export waits.
struct OfficeOptions {
    QString program;
    QString pipeName;
    QStringList extraArguments;
    // From the start of an export until the office accepts (a cold start can take seconds).
    std::chrono::milliseconds startDeadline{std::chrono::seconds(90)};
    // The longest wait for one call once connected (opening a large workbook included).
    std::chrono::milliseconds callDeadline{std::chrono::seconds(60)};

    // The operator's office: visible, the user's own profile (so a running office is reused), a
    // pipe of this user's own.
    static OfficeOptions forOperator();
    // "soffice" of the office the spreadsheet module was built for, else the one on the PATH.
    static QString defaultProgram();
};

// The office process that an export started: in a session and process group of its own, so that
// it outlives the program (the operator keeps working in it) and so that a hung office can be
// ended as a whole. start() and running() may be called on any thread.
class OfficeProcess {
public:
    OfficeProcess() = default;
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // The arguments the office is started with.
    static QStringList arguments(const OfficeOptions& options);

    // Starts the office; throws KtrError when it cannot be started.
    void start(const OfficeOptions& options);
    // Whether the process started last is still running (a finished one is reaped).
    bool running();
    // Ends the whole process group of the office started last, if it still runs.
    void killGroup();
    // Process id of the office started last; 0 when none.
    int pid() const { return pid_.load(); }

private:
    std::atomic<int> pid_{0};
    std::atomic<int> group_{0};
};

} // namespace ktr
