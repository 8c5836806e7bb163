#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The far end of a serial line: a pseudo-terminal made by the test and entered in a port map
// folder as com<number>. The test writes what the instrument would send from the master side.
// It also keeps the terminal side open itself, so it can look at the line settings that the
// port under test applied, and so that the line stays up while ports open and close.
class PtyEnd {
public:
    PtyEnd(const QString& portMapDir, int number) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        termios tio{};
        ::tcgetattr(master_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(master_, TCSANOW, &tio);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (terminal_ < 0)
            throw std::runtime_error("cannot open the terminal side");
        if (!QFile::link(path_, portMapDir + QStringLiteral("/com") + QString::number(number)))
            throw std::runtime_error("cannot enter the pseudo-terminal in the port map");
    }
    ~PtyEnd() {
        closeMaster();
        ::close(terminal_);
    }
    PtyEnd(const PtyEnd&) = delete;
    PtyEnd& operator=(const PtyEnd&) = delete;

    // The terminal device, as the port map resolves it.
    const QString& path() const { return path_; }

    // Writes everything, letting the event loop run while the line is full.
    void write(const QByteArray& bytes) {
        qsizetype done = 0;
        const QDeadlineTimer deadline(5000);
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.constData() + done, bytes.size() - done);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw std::runtime_error("cannot write to the pseudo-terminal");
            if (deadline.hasExpired())
                throw std::runtime_error("the pseudo-terminal does not take the bytes");
            QCoreApplication::processEvents();
        }
    }

    // What the port under test has sent so far.
    QByteArray received() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received_.append(buffer, n);
        }
        return received_;
    }

    // The line settings of the terminal side.
    termios terminalSettings() const {
        termios tio{};
        ::tcgetattr(terminal_, &tio);
        return tio;
    }

    // Marks the terminal for exclusive use, as a program holding the port does.
    void holdExclusive(bool on) { ::ioctl(terminal_, on ? TIOCEXCL : TIOCNXCL); }

    // Unplugs the line: the terminal side sees a hang-up.
    void closeMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int terminal_ = -1;
    QString path_;
    QByteArray received_;
};
