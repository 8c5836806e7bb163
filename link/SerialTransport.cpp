#include "link/SerialTransport.h"

#include "link/PortErrorText.h"

#include <QMetaObject>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace ktr {

SerialTransport::SerialTransport(QString devicePath, qint64 readBufferSize, QObject* parent)
    : Transport(parent), devicePath_(std::move(devicePath)) {
    serial_.setBaudRate(kBaudRate);
    serial_.setDataBits(QSerialPort::Data8);
    serial_.setParity(QSerialPort::NoParity);
    serial_.setStopBits(QSerialPort::OneStop);
    serial_.setFlowControl(QSerialPort::NoFlowControl);
    // Bounded like the driver queue: when the reader is slow, the rest waits in the kernel.
    serial_.setReadBufferSize(readBufferSize);
    connect(&serial_, &QSerialPort::readyRead, this, &Transport::readyRead);
    connect(&serial_, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
}

SerialTransport::~SerialTransport() {
    close();
}

void SerialTransport::open() {
    if (serial_.isOpen())
        return;
    serial_.setPortName(devicePath_);
    closingAfterError_ = false;
    if (!serial_.open(QIODevice::ReadWrite)) {
        emit openFailed(QStringLiteral("Cannot open port '") + devicePath_ + QStringLiteral("': ") +
                        PortErrorText::describe(serial_.error(), serial_.errorString()));
        return;
    }
    // Pseudo-terminals have no modem lines: these fail there with an unsupported operation,
    // which onError passes over.
    serial_.setDataTerminalReady(true);
    serial_.setRequestToSend(true);
    serial_.clear();
    serial_.clearError();
    emit opened();
}

void SerialTransport::close() {
    closingAfterError_ = false;
    if (serial_.isOpen())
        serial_.close();
}

bool SerialTransport::isOpen() const {
    return serial_.isOpen();
}

qint64 SerialTransport::bytesAvailable() const {
    return serial_.isOpen() ? serial_.bytesAvailable() : 0;
}

qint64 SerialTransport::read(char* data, qint64 maxSize) {
    return serial_.read(data, maxSize);
}

void SerialTransport::write(const QByteArray& bytes) {
    // Commands are short: the device nearly always takes them at once, which spares the event
    // loop the round of write notifications. What it does not take is queued as usual.
    const QByteArray rest = serial_.bytesToWrite() == 0 ? writeDirect(bytes) : bytes;
    if (!rest.isEmpty())
        serial_.write(rest);
}

QByteArray SerialTransport::writeDirect(const QByteArray& text) {
#ifdef Q_OS_UNIX
    qint64 written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(serial_.handle(), text.constData() + written,
                                  static_cast<size_t>(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    return text.mid(written);
#else
    return text;
#endif
}

void SerialTransport::readArrived() {
    if (!serial_.isOpen())
        return;
    if (takeInWaiting(serial_, serial_.handle()))
        return;
    if (serial_.bytesAvailable() > 0)
        emit readyRead();
}

void SerialTransport::onError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return; // e.g. the modem lines of a pseudo-terminal
    if (!serial_.isOpen() || closingAfterError_)
        return;
    // The device went away. QSerialPort repeats this error for as long as the port stays open,
    // so close it right after the notification that reported it has finished.
    closingAfterError_ = true;
    const QString reason = PortErrorText::describe(error, serial_.errorString());
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            if (!closingAfterError_)
                return; // closed and opened again meanwhile
            close();
            emit lost(reason);
        },
        Qt::QueuedConnection);
}

} // namespace ktr
