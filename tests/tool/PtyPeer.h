#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// The far end of a serial line for tests: a pseudo-terminal whose terminal side is entered in
// the port map folder as com<number>, so the program opens it like any serial port. The test
// reads what the program sent and writes replies from this end.
class PtyPeer {
public:
    PtyPeer(const QString& portMapDir, int number) {
        fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        const QString link = portMapDir + QStringLiteral("/com") + QString::number(number);
        if (!QFile::link(QString::fromLocal8Bit(::ptsname(fd_)), link))
            throw std::runtime_error("cannot enter the pseudo-terminal in the port map");
    }
    ~PtyPeer() { ::close(fd_); }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // Everything the program has written so far (collected from the line on each call).
    const QByteArray& received() {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received_.append(buffer, n);
        }
        return received_;
    }
    void clearReceived() {
        received();
        received_.clear();
    }
    void write(const QByteArray& bytes) {
        if (::write(fd_, bytes.constData(), bytes.size()) != bytes.size())
            throw std::runtime_error("cannot write to the pseudo-terminal");
    }

private:
    int fd_ = -1;
    QByteArray received_;
};
