#include "link/PortMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace ktr {

namespace {

const QString kDefaultDeviceFolder = QStringLiteral("/dev");
const QLatin1StringView kMapEntryPrefix("com");

// The runs of device nodes that automatic numbering walks through, in this order.
const char* const kAutomaticRuns[] = {"ttyS", "ttyUSB", "ttyACM"};

// Folders where serial programs leave "LCK..<name>" lock files, in the order QSerialPort looks
// at them (it takes the first readable folder that holds the file or that it may write to).
QStringList lockFolders() {
    return {QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock"),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

// The lock file that QSerialPort would use for this device.
QString lockFilePath(const QString& devicePath) {
    // QSerialPort names the lock after the device path without its leading "/dev/".
    QString name = devicePath.startsWith(QLatin1Char('/')) ? devicePath.mid(5) : devicePath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString fileName = QStringLiteral("/LCK..") + name;
    for (const QString& folder : lockFolders()) {
        const QString candidate = folder + fileName;
        const QFileInfo info(folder);
        if (info.isReadable() && (QFile::exists(candidate) || info.isWritable()))
            return candidate;
    }
    return {};
}

// True when a live process on this machine holds the device's lock file.
bool lockHeld(const QString& devicePath) {
    const QString path = lockFilePath(devicePath);
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    QLockFile lock(path);
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0)
        return false; // unreadable or foreign format: nobody we could wait for
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// "com<n>" with n written without leading zeros; 0 when the name is not such an entry.
int mapEntryNumber(const QString& fileName) {
    if (!fileName.startsWith(kMapEntryPrefix))
        return 0;
    const QString digits = fileName.mid(kMapEntryPrefix.size());
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (!ok || n < 1 || digits != QString::number(n))
        return 0;
    return n;
}

} // namespace

PortMap::PortMap() : PortMap(defaultMapFolder(), kDefaultDeviceFolder) {}

PortMap::PortMap(QString mapFolder, QString deviceFolder)
    : mapFolder_(std::move(mapFolder)), deviceFolder_(std::move(deviceFolder)) {}

QString PortMap::defaultMapFolder() {
    // XDG: a relative or empty XDG_CONFIG_HOME is to be ignored.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/ktrcon/ports");
}

QString PortMap::devicePath(int n) const {
    if (n < 1)
        return {};
    const MapEntry entry = mapEntry(n);
    if (entry.kind != MapEntry::Kind::None)
        return mapEntryPath(n);
    const std::map<int, QString> automatic = automaticPaths(n);
    const auto found = automatic.find(n);
    return found != automatic.end() ? found->second : QString();
}

QStringList PortMap::enumerate(int first, int last) const {
    QStringList present;
    if (last < first || last < 1)
        return present;
    // Resolve the whole range in one pass: listing folders once per number would be slow.
    const std::map<int, QString> paths = resolveAll(last);
    for (const auto& [n, path] : paths) {
        if (n < first || n > last)
            continue;
        if (PortAddress::looksLikeAddress(path) || canOpenExclusive(path))
            present.append(QString::number(n));
    }
    return present;
}

QStringList PortMap::entryProblems() const {
    QList<int> numbers = mappedNumbers().values();
    std::sort(numbers.begin(), numbers.end());
    QStringList problems;
    for (const int n : numbers) {
        const MapEntry entry = mapEntry(n);
        if (entry.kind == MapEntry::Kind::Malformed)
            problems.append(entry.problem);
    }
    return problems;
}

bool PortMap::readAddressFile(const QString& file, PortAddress& address, QString& reason) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        reason = in.errorString();
        return false;
    }
    const QByteArray bytes = in.read(kMaxEntryBytes + 1);
    if (bytes.size() > kMaxEntryBytes) {
        reason = QStringLiteral("longer than %1 bytes: no address").arg(kMaxEntryBytes);
        return false;
    }
    QString text = QString::fromLatin1(bytes);
    // One line; its line end and surrounding blanks are no part of the address.
    text = text.trimmed();
    if (text.isEmpty()) {
        reason = QStringLiteral("empty: no address");
        return false;
    }
    for (const QChar c : std::as_const(text)) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            reason = QStringLiteral("more than one line: one address expected");
            return false;
        }
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() > 0x7e) {
            reason = QStringLiteral("'%1' holds blanks or control characters").arg(text.left(80));
            return false;
        }
    }
    return PortAddress::parse(text, address, reason);
}

PortMap::MapEntry PortMap::mapEntry(int n) const {
    MapEntry entry;
    if (mapFolder_.isEmpty() || n < 1)
        return entry;
    const QString file = mapFolder_ + QStringLiteral("/") + kMapEntryPrefix + QString::number(n);
    const QFileInfo info(file);
    if (info.isSymLink()) {
        entry.kind = MapEntry::Kind::Device;
        entry.path = info.symLinkTarget(); // also when the target is missing: open then names it
        return entry;
    }
    if (!info.exists())
        return entry;
    if (!info.isFile()) {
        entry.kind = MapEntry::Kind::Device; // a device node placed in the folder itself
        entry.path = info.absoluteFilePath();
        return entry;
    }
    QString reason;
    if (readAddressFile(file, entry.address, reason)) {
        entry.kind = MapEntry::Kind::Network;
        entry.path = entry.address.text();
    } else {
        entry.kind = MapEntry::Kind::Malformed;
        entry.problem = file + QStringLiteral(": ") + reason;
    }
    return entry;
}

bool PortMap::canOpenExclusive(const QString& devicePath) {
    return openProblem(devicePath).isEmpty();
}

QString PortMap::openProblem(const QString& devicePath) {
    const QString held = QStringLiteral("held by another program");
    if (devicePath.isEmpty())
        return QStringLiteral("no device");
    const QByteArray native = QFile::encodeName(devicePath);
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A terminal marked for exclusive use refuses everyone else but the superuser.
        return error == EBUSY ? held : qt_error_string(error);
    }
    QString problem;
    if (::isatty(fd) != 1)
        problem = QStringLiteral("not a terminal");
#ifdef TIOCGEXCL
    // The superuser may open a terminal that someone holds for exclusive use: ask the terminal.
    int exclusive = 0;
    if (problem.isEmpty() && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        problem = held;
#endif
    ::close(fd);
    if (problem.isEmpty() && lockHeld(devicePath))
        problem = held;
    return problem;
}

QString PortMap::mapEntryPath(int n) const {
    return mapEntry(n).path;
}

QSet<int> PortMap::mappedNumbers() const {
    QSet<int> numbers;
    if (mapFolder_.isEmpty())
        return numbers;
    const QDir folder(mapFolder_);
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        if (const int n = mapEntryNumber(name))
            numbers.insert(n);
    }
    return numbers;
}

QStringList PortMap::automaticNodes() const {
    QStringList nodes;
    if (deviceFolder_.isEmpty())
        return nodes;
    for (const char* run : kAutomaticRuns) {
        for (int i = 0;; ++i) {
            const QString node =
                deviceFolder_ + QStringLiteral("/") + QLatin1StringView(run) + QString::number(i);
            if (!QFileInfo::exists(node))
                break;
            nodes.append(node);
        }
    }
    return nodes;
}

std::map<int, QString> PortMap::automaticPaths(int last) const {
    std::map<int, QString> paths;
    const QSet<int> mapped = mappedNumbers();
    int n = 1;
    for (const QString& node : automaticNodes()) {
        while (mapped.contains(n))
            ++n;
        if (n > last)
            break;
        paths.emplace(n, node);
        ++n;
    }
    return paths;
}

std::map<int, QString> PortMap::resolveAll(int last) const {
    std::map<int, QString> paths = automaticPaths(last);
    for (const int n : mappedNumbers()) {
        if (n <= last)
            paths[n] = mapEntryPath(n);
    }
    return paths;
}

} // namespace ktr
