/*
 * Runs an instrument on a pseudo-terminal. start() opens both ends and a com<n> link, and a read
 * notifier drives readMaster(), which splits lines for takeLine(). Replies get a delay with jitter
 * and may be held for a burst. They then wait in a due-time queue that sendDue() empties on a
 * single-shot timer. write() tries one direct write and buffers the rest for drain(), which the
 * write notifier calls. unplug() clears all buffers and queues before closing.
 */
#include "sim/PtyServer.h"

#include "sim/Instrument.h"
#include "sim/SimClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace ktr::sim {

namespace {

qint64 monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

PtyServer::PtyServer(Instrument& instrument, QObject* parent)
    : QObject(parent), instrument_(instrument) {
    replyTimer_.setSingleShot(true);
    replyTimer_.setTimerType(Qt::PreciseTimer);
    connect(&replyTimer_, &QTimer::timeout, this, &PtyServer::sendDue);
}

PtyServer::~PtyServer() {
    unplug();
}

bool PtyServer::start(const QString& portMapFolder, int comNumber) {
    // A second start() first tears down the previous terminal and link.
    unplug();
    // Non-blocking, so the read and write loops stop at EAGAIN instead of stalling the event loop.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0)
        return false;
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    // Keep the client end open ourselves: without it the master reports a hang-up whenever no
    // client has the port open. Raw mode, so that bytes pass unchanged in both directions.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    termios tio{};
    // Raw 19200 baud is only the starting state; a client may change it, and terminalSettings()
    // reports what it set.
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B19200);
        ::cfsetospeed(&tio, B19200);
        ::tcsetattr(slave, TCSANOW, &tio);
    }

    QDir().mkpath(portMapFolder);
    const QString link = QDir(portMapFolder).filePath(QStringLiteral("com%1").arg(comNumber));
    const QByteArray linkName = QFile::encodeName(link);
    ::unlink(linkName.constData()); // a stale link of an earlier run
    // On failure both ends are closed before any member is set, so isRunning() stays false.
    if (::symlink(name, linkName.constData()) != 0) {
        ::close(slave);
        ::close(master);
        return false;
    }

    master_ = master;
    slaveKeep_ = slave;
    slavePath_ = QString::fromLocal8Bit(name);
    linkPath_ = link;
    comNumber_ = comNumber;
    readNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &PtyServer::readMaster);
    writeNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
    // Enabled only while outBuffer_ holds bytes; left on, it would fire for as long as the
    // terminal is writable.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &PtyServer::drain);
    return true;
}

void PtyServer::unplug() {
    replyTimer_.stop();
    pending_.clear();
    held_.clear();
    inBuffer_.clear();
    outBuffer_.clear();
    closeAll();
}

void PtyServer::closeAll() {
    delete readNotifier_;
    readNotifier_ = nullptr;
    delete writeNotifier_;
    writeNotifier_ = nullptr;
    if (master_ >= 0)
        ::close(master_);
    if (slaveKeep_ >= 0)
        ::close(slaveKeep_);
    master_ = -1;
    slaveKeep_ = -1;
    if (!linkPath_.isEmpty()) {
        // Remove the link only while it is still ours.
        if (QFileInfo(linkPath_).symLinkTarget() == slavePath_ || !QFileInfo::exists(linkPath_))
            ::unlink(QFile::encodeName(linkPath_).constData());
        linkPath_.clear();
    }
}

QByteArray PtyServer::terminalSettings() const {
    termios tio{};
    if (slaveKeep_ < 0 || ::tcgetattr(slaveKeep_, &tio) != 0)
        return {};
    struct Speed {
        speed_t code;
        int baud;
    };
    static constexpr Speed kSpeeds[] = {
        {B300, 300},     {B600, 600},     {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
        {B9600, 9600},   {B19200, 19200}, {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
        {B230400, 230400}};
    int baud = 0;
    // A speed outside this table reports baud 0.
    for (const Speed& s : kSpeeds)
        if (s.code == ::cfgetospeed(&tio))
            baud = s.baud;
    int bits = 8;
    switch (tio.c_cflag & CSIZE) {
    case CS5: bits = 5; break;
    case CS6: bits = 6; break;
    case CS7: bits = 7; break;
    default: bits = 8; break;
    }
    char parity = 'N';
    if (tio.c_cflag & PARENB) {
        const bool odd = tio.c_cflag & PARODD;
#ifdef CMSPAR
        if (tio.c_cflag & CMSPAR)
            parity = odd ? 'M' : 'S';
        else
#endif
            parity = odd ? 'O' : 'E';
    }
    const char stop = (tio.c_cflag & CSTOPB) ? '2' : '1';
    const char* flow = (tio.c_cflag & CRTSCTS) ? "rtscts"
                       : (tio.c_iflag & (IXON | IXOFF)) ? "xonxoff"
                                                        : "none";
    return QByteArray::number(baud) + ' ' + QByteArray::number(bits) + parity + stop + ' ' + flow;
}

void PtyServer::writeRaw(const QByteArray& bytes) {
    if (isRunning())
        write(bytes);
}

void PtyServer::readMaster() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            inBuffer_.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            readNotifier_->setEnabled(false); // the terminal is gone; unplug() cleans up
        break;
    }
    for (;;) {
        const qsizetype end = inBuffer_.indexOf('\n');
        if (end < 0) {
            // A run of kMaxLine bytes without "\n" is handed over as one line, so a client that
            // never ends its lines cannot grow the buffer without limit.
            if (inBuffer_.size() >= kMaxLine)
                takeLine(std::exchange(inBuffer_, {}));
            break;
        }
        QByteArray line = inBuffer_.left(end);
        inBuffer_.remove(0, end + 1);
        takeLine(std::move(line));
        if (!isRunning())
            return; // a handler unplugged us
    }
}

void PtyServer::takeLine(QByteArray line) {
    if (line.endsWith('\r'))
        line.chop(1);
    // The handler and the commandReceived signal may both unplug the server; the running check
    // after them stops replies from being queued on a closed terminal.
    const QList<QByteArray> replies = instrument_.handle(line, steadyNowMs());
    emit commandReceived(line);
    if (replies.isEmpty() || !isRunning())
        return;
    for (const QByteArray& reply : replies) {
        // Recorded when queued rather than when written, so answered() can list replies that are
        // still delayed or held back.
        instrument_.recordAnswer(line, reply);
        emit replyAnswered(line, reply);
    }
    int delay = instrument_.replyDelayMs();
    if (const int jitter = instrument_.jitterMs(); jitter > 0) {
        // bounded(2j+1) yields 0..2j, so the offset spans -j..+j; e.g. delay 100 and jitter 30
        // give 70 to 130 ms.
        const int offset = int(QRandomGenerator::global()->bounded(2 * jitter + 1)) - jitter;
        delay = std::max(0, delay + offset);
    }
    queueReply(replies.join(), delay);
}

void PtyServer::queueReply(const QByteArray& bytes, int delayMs) {
    QByteArray chunk = bytes;
    // In burst mode the first reply is only held. The next reply takes it as a prefix and goes out
    // with it as one chunk, so a held reply waits until another reply arrives.
    if (instrument_.burst() && held_.isEmpty()) {
        held_ = chunk; // goes out together with the next reply
        return;
    }
    chunk.prepend(std::exchange(held_, {}));
    qint64 due = steadyNowMs() + delayMs;
    if (!pending_.empty())
        due = std::max(due, pending_.back().dueMs); // replies keep their order
    pending_.push_back({due, chunk});
    // Sends a zero-delay reply at once; otherwise sendDue() arms the timer for the earliest due
    // time.
    sendDue();
}

void PtyServer::sendDue() {
    const qint64 now = steadyNowMs();
    while (!pending_.empty() && pending_.front().dueMs <= now) {
        write(pending_.front().bytes);
        pending_.pop_front();
    }
    if (!pending_.empty())
        replyTimer_.start(static_cast<int>(std::max<qint64>(1, pending_.front().dueMs - now)));
}

void PtyServer::write(const QByteArray& bytes) {
    if (!isRunning())
        return;
    // A direct write happens only with nothing buffered; otherwise new bytes would overtake the
    // buffered ones.
    if (outBuffer_.isEmpty()) {
        // One write() call for the whole chunk, so that a burst arrives together.
        const qint64 stamp = monotonicNs();
        const ssize_t n = ::write(master_, bytes.constData(), static_cast<size_t>(bytes.size()));
        // A failed write, including EAGAIN, counts as 0 bytes sent, so the whole chunk is
        // buffered.
        const qsizetype sent = n > 0 ? n : 0;
        if (sent > 0)
            emit bytesWritten(stamp, bytes.left(sent));
        if (sent == bytes.size())
            return;
        outBuffer_ = bytes.mid(sent);
    } else if (outBuffer_.size() + bytes.size() <= kMaxPending) {
        outBuffer_.append(bytes);
    }
    writeNotifier_->setEnabled(true);
}

void PtyServer::drain() {
    while (!outBuffer_.isEmpty()) {
        const qint64 stamp = monotonicNs();
        const ssize_t n =
            ::write(master_, outBuffer_.constData(), static_cast<size_t>(outBuffer_.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // still full; the notifier calls again
        emit bytesWritten(stamp, outBuffer_.left(n));
        outBuffer_.remove(0, n);
    }
    // Reached only once the buffer is empty, after which write() writes directly again.
    writeNotifier_->setEnabled(false);
}

} // namespace ktr::sim
