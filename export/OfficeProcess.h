#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>

namespace ktr {

// What tells the operator's login session apart from another session of the same user (a remote
// desktop beside the local one, two operators on one line account): each gets an office of its
// own, so that one session never opens its workbooks on the other's screen.
struct OfficeSession {
    uint userId = 0;
    QString sessionId; // the login session (XDG_SESSION_ID); empty when unknown
    QString display;   // the display the session shows on (DISPLAY, else WAYLAND_DISPLAY)
    QString host;
    QString dataFolder; // the user's data folder, where the session's office profile lives

    static OfficeSession current();
};

// How the spreadsheet office is reached: the program that starts it, the pipe it accepts on, the
// extra arguments (tests add a headless run on a private profile), and how long the export waits.
struct OfficeOptions {
    QString program;
    QString pipeName;
    // The office's user profile folder, made (and prepared for a quiet first start) when the
    // office starts; empty for whatever profile the extra arguments or the office choose.
    QString profileFolder;
    QStringList extraArguments;
    // From the start of an export until the office accepts (a cold start can take seconds).
    std::chrono::milliseconds startDeadline{std::chrono::seconds(90)};
    // The longest wait for one call once connected (opening a large workbook included).
    std::chrono::milliseconds callDeadline{std::chrono::seconds(60)};

    // The operator's office: visible, on a pipe of this session and display and a profile of this
    // display and host, so that an office another session of the same user runs is never used.
    // An office this session started is reused from one export to the next.
    static OfficeOptions forSession(const OfficeSession& session);
    static OfficeOptions forOperator() { return forSession(OfficeSession::current()); }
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

    // Starts the office (making its profile folder first); throws KtrError when it cannot be
    // started.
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
