/*
 * Builds a private PostgreSQL cluster step by step, each failing step storing its reason and
 * leaving the server marked unavailable. Every server program runs through command(), which
 * prefixes runuser when the tests run as root, so files and processes belong to the same user.
 * Once the server is up, createDatabase() hands out fresh databases reached over the cluster's
 * socket folder, and serverPids() lets benchmarks find the processes to pause. The destructor
 * stops the server before the temporary folder is removed.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <vector>

#include <pwd.h>
#include <unistd.h>

// A throw-away PostgreSQL server of the Debian package "postgresql": a cluster in a temporary
// folder that listens on a Unix socket in that folder only (no TCP port). The server refuses to
// run as root, so under root (as in CI) it runs as the unprivileged user "nobody", who then owns
// the folder. available() is false, with the reason in whyNot(), when the package is missing or
// the server does not come up; tests then skip.
class PgServer {
public:
    // Upper bound for each initdb and pg_ctl call; pg_ctl -w waits for the server inside this
    // time.
    static constexpr int kWaitMs = 60000;

    PgServer() {
        // Newest installed version first; empty when no version folder has both initdb and pg_ctl.
        const QString bin = findBinaries();
        if (bin.isEmpty()) {
            why_ = QStringLiteral("the PostgreSQL server is not installed (Debian package postgresql)");
            return;
        }
        bin_ = bin;
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            why_ = QStringLiteral("the Qt SQL driver QPSQL is not installed (libqt6sql6-psql)");
            return;
        }
        dir_.setAutoRemove(true);
        if (!dir_.isValid()) {
            why_ = QStringLiteral("no temporary folder for the cluster");
            return;
        }
        // The socket folder must exist before pg_ctl starts the server with -k pointing at it.
        QDir(dir_.path()).mkpath(QStringLiteral("sock"));
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("nobody");
            if (!pw) {
                why_ = QStringLiteral("running as root and there is no user 'nobody' to run the server");
                return;
            }
            runAs_ = QStringLiteral("nobody");
            // Both folders go to 'nobody' because initdb, running as that user, creates the data
            // folder inside and the server writes its socket into sock.
            for (const QString& p : {dir_.path(), dir_.path() + QStringLiteral("/sock")})
                if (::chown(QFile::encodeName(p).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                    why_ = QStringLiteral("cannot hand the cluster folder to 'nobody'");
                    return;
                }
        }
        QString out;
        // Trust authentication lets createDatabase() log in as user() with no password over the
        // socket.
        if (!command(QStringLiteral("initdb"),
                     {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), user(),
                      QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                      QStringLiteral("--locale=C")},
                     &out)) {
            why_ = QStringLiteral("initdb failed: ") + out;
            return;
        }
        if (!start()) {
            why_ = QStringLiteral("the server did not start: ") + log();
            return;
        }
        // Set only after every step succeeded, so the destructor never calls pg_ctl stop on a
        // cluster that was never started.
        ok_ = true;
    }

    // Runs before the member dir_ is destroyed, so the server is down before its folder is
    // deleted.
    ~PgServer() {
        if (ok_)
            stop();
    }

    bool available() const { return ok_; }
    const QString& whyNot() const { return why_; }
    QString socketDir() const { return dir_.path() + QStringLiteral("/sock"); }
    static QString user() { return QStringLiteral("ktr"); }

    bool start() {
        // An empty listen_addresses turns off TCP, and -k puts the socket in socketDir(); the
        // three off settings give up crash safety for speed, which a throw-away cluster never
        // needs.
        const QString options = QStringLiteral("-c listen_addresses='' -k ") + socketDir() +
                                QStringLiteral(" -c fsync=off -c synchronous_commit=off"
                                               " -c full_page_writes=off");
        QString out;
        return command(QStringLiteral("pg_ctl"),
                       {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), logPath(),
                        QStringLiteral("-w"), QStringLiteral("-o"), options, QStringLiteral("start")},
                       &out);
    }
    bool stop() {
        QString out;
        return command(QStringLiteral("pg_ctl"),
                       {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                        QStringLiteral("-w"), QStringLiteral("stop")},
                       &out);
    }

    // A new empty database; returns its libpq key=value connection text, or an empty text.
    QString createDatabase() {
        // UUID Id128 text is 32 lowercase hex digits; the leading letter keeps the name a valid
        // unquoted SQL identifier.
        const QString name = QStringLiteral("r") + QUuid::createUuid().toString(QUuid::Id128);
        const QString conn = QStringLiteral("pgadmin-") + name;
        bool done = false;
        {
            // The handle lives in this block so that it is gone before removeDatabase, which Qt
            // requires for a connection no longer in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
            db.setHostName(socketDir());
            db.setUserName(user());
            // Connects to the built-in postgres database, since CREATE DATABASE needs a connection
            // to some existing database.
            db.setDatabaseName(QStringLiteral("postgres"));
            if (db.open())
                done = QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE ") + name);
            db.close();
        }
        QSqlDatabase::removeDatabase(conn);
        if (!done)
            return QString();
        return QStringLiteral("host=%1 user=%2 dbname=%3").arg(socketDir(), user(), name);
    }

    // The server's processes: the postmaster (first line of postmaster.pid) and its children,
    // for benchmarks that stall the server with SIGSTOP and SIGCONT.
    std::vector<pid_t> serverPids() const {
        std::vector<pid_t> pids;
        QFile pidFile(dataDir() + QStringLiteral("/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return pids;
        // toLong yields 0 for an unreadable line, which the next test turns into an empty list.
        const pid_t master = pid_t(pidFile.readLine().trimmed().toLong());
        if (master <= 0)
            return pids;
        pids.push_back(master);
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toLong(&number));
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
            const QByteArray text = stat.readAll();
            // For "812 (postgres: w) S 700 ...", skipping past ") " leaves "S 700 ...", so rest[0]
            // is the state and rest[1] the parent pid 700.
            const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest[1].toLong() == master)
                pids.push_back(pid);
        }
        return pids;
    }

    QString log() const {
        QFile f(logPath());
        // Only the last 2000 bytes, enough to show why a start failed.
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000))
                                           : QString();
    }

private:
    static QString findBinaries() {
        const QDir root(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Compares folder names as numbers, so "16" sorts before "9"; non-numeric names count as 0
        // and come last.
        std::sort(versions.begin(), versions.end(),
                  [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
        for (const QString& v : versions) {
            const QString bin = root.filePath(v + QStringLiteral("/bin"));
            if (QFile::exists(bin + QStringLiteral("/initdb")) &&
                QFile::exists(bin + QStringLiteral("/pg_ctl")))
                return bin;
        }
        return QString();
    }

    QString dataDir() const { return dir_.path() + QStringLiteral("/data"); }
    QString logPath() const { return dir_.path() + QStringLiteral("/server.log"); }

    bool command(const QString& program, const QStringList& args, QString* output) const {
        QProcess p;
        // Merged channels let a single readAll collect both the messages and the errors for
        // whyNot().
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(dir_.path());
        const QString exe = bin_ + QLatin1Char('/') + program;
        if (runAs_.isEmpty())
            p.start(exe, args);
        else
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), runAs_, QStringLiteral("--"), exe} + args);
        // On a timeout the output read so far is still returned, but the call counts as failed.
        const bool finished = p.waitForFinished(kWaitMs);
        *output = QString::fromLocal8Bit(p.readAll());
        // Success needs a finish within kWaitMs, no crash and exit code 0.
        return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString bin_;
    QString runAs_;
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/ktrpg-XXXXXX")};
    QString why_;
    bool ok_ = false;
};
