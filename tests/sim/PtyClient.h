#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The program's end of a simulated serial port, reduced to a raw file descriptor: opens the
// port map link, writes commands and collects whatever arrives.
class PtyClient {
public:
    explicit PtyClient(const QString& path) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios tio{};
            ::tcgetattr(fd_, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~PtyClient() { close(); }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool write(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Writes what fits now; returns how many bytes that was.
    qsizetype writeSome(const QByteArray& bytes) {
        const ssize_t n = ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size()));
        return n > 0 ? n : 0;
    }

    // Reads what is there (without waiting) and returns everything received so far.
    const QByteArray& collect() {
        readOnce();
        return received_;
    }
    // One read call: how many bytes it gave (a burst written at once arrives in one read).
    qsizetype readOnce() {
        char buffer[8192];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0)
            received_.append(buffer, n);
        lastErrno_ = n < 0 ? errno : 0;
        return n;
    }
    void forget() { received_.clear(); }
    int lastErrno() const { return lastErrno_; }

    // The poll events of the descriptor right now.
    short events() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
    }

private:
    int fd_ = -1;
    QByteArray received_;
    int lastErrno_ = 0;
};
