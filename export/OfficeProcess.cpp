#include "export/OfficeProcess.h"

#include "export/CalcModule.h"
#include "link/KtrError.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

OfficeOptions OfficeOptions::forOperator() {
    OfficeOptions options;
    options.program = defaultProgram();
    options.pipeName = QStringLiteral("ktrcon_%1").arg(getuid());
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
    args += options.extraArguments;
    return args;
}

void OfficeProcess::start(const OfficeOptions& options) {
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
