#include "export/OfficeProcess.h"

#include "export/CalcModule.h"
#include "link/KtrError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ktr {

namespace {

// A name part made of characters that a pipe name and a folder name take as they are.
QString namePart(const QString& text) {
    QString part;
    for (const QChar c : text)
        part += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'-' ? c : u'_';
    return part;
}

// The settings a fresh office profile starts with: no tip dialog over the workbook the export
// opens for the operator.
constexpr const char* kProfileSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "</oor:items>\n";

void prepareProfile(const QString& folder) {
    const QString user = folder + QStringLiteral("/user");
    if (QFileInfo::exists(user))
        return;
    if (!QDir().mkpath(user))
        throw KtrError(QStringLiteral("Cannot make the office profile folder '") + user +
                       QStringLiteral("'"));
    QSaveFile settings(user + QStringLiteral("/registrymodifications.xcu"));
    if (!settings.open(QIODevice::WriteOnly) || settings.write(kProfileSettings) < 0 ||
        !settings.commit())
        throw KtrError(QStringLiteral("Cannot write '") + settings.fileName() +
                       QStringLiteral("': ") + settings.errorString());
}

} // namespace

OfficeSession OfficeSession::current() {
    OfficeSession session;
    session.userId = getuid();
    session.sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    session.display = qEnvironmentVariable("DISPLAY");
    if (session.display.isEmpty())
        session.display = qEnvironmentVariable("WAYLAND_DISPLAY");
    session.host = QSysInfo::machineHostName();
    session.dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return session;
}

OfficeOptions OfficeOptions::forSession(const OfficeSession& session) {
    OfficeOptions options;
    options.program = defaultProgram();
    const QString display =
        session.display.isEmpty() ? QStringLiteral("nodisplay") : namePart(session.display);
    options.pipeName = QStringLiteral("ktrcon_%1").arg(session.userId);
    if (!session.sessionId.isEmpty())
        options.pipeName += QStringLiteral("_s") + namePart(session.sessionId);
    options.pipeName += QStringLiteral("_d") + display;
    // One profile per host and display: two sessions at the same time never share a display, and
    // the operator's settings in the office outlive a log-out. A profile of the user's own would
    // hand the start over to an office of that profile running in another session.
    options.profileFolder = session.dataFolder + QStringLiteral("/ktrcon/office/") +
                            namePart(session.host) + QLatin1Char('_') + display;
    return options;
}

QString OfficeOptions::defaultProgram() {
    const QString built = CalcModule::officeProgramDir() + QStringLiteral("/soffice");
    if (QFileInfo(built).isExecutable())
        return built;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    return onPath.isEmpty() ? built : onPath;
}

QStringList OfficeProcess::arguments(const OfficeOptions& options) {
    // No start centre and no empty document: the office shows the workbook the export opens.
    QStringList args{QStringLiteral("--accept=pipe,name=") + options.pipeName +
                         QStringLiteral(";urp;StarOffice.ComponentContext"),
                     QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                     QStringLiteral("--nodefault")};
    if (!options.profileFolder.isEmpty())
        args << QStringLiteral("-env:UserInstallation=") +
                    QUrl::fromLocalFile(options.profileFolder).toString(QUrl::FullyEncoded);
    args += options.extraArguments;
    return args;
}

void OfficeProcess::start(const OfficeOptions& options) {
    if (!options.profileFolder.isEmpty())
        prepareProfile(options.profileFolder);
    const QByteArray program = QFile::encodeName(options.program);
    std::vector<QByteArray> args{program};
    for (const QString& a : arguments(options))
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID); // a session and process group of its own
    // The office outlives the program: it must not hold on to the program's terminal or pipes.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.constData(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (error != 0)
        throw KtrError(QStringLiteral("Cannot start '") + options.program + QStringLiteral("': ") +
                       QString::fromLocal8Bit(std::strerror(error)));
    group_ = pid;
    pid_ = pid;
}

bool OfficeProcess::running() {
    const pid_t pid = pid_.load();
    if (pid <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0)
        return true;
    if (r == pid || (r < 0 && errno == ECHILD)) {
        int expected = pid;
        pid_.compare_exchange_strong(expected, 0);
    }
    return false;
}

void OfficeProcess::killGroup() {
    const pid_t group = group_.load();
    if (group <= 0)
        return;
    // The whole group: the office proper is a child of the start script, and may outlive it.
    kill(-group, SIGKILL);
    running();
}

} // namespace ktr
