#include "link/SerialPort.h"

#include "link/KtrError.h"
#include "link/PortErrorText.h"

#include <QMetaObject>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

namespace ktr {

namespace {
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
} // namespace

SerialPort::SerialPort(const PortMap& map, QObject* parent)
    : QObject(parent), map_(map), serial_(new QSerialPort) {
    serial_->setBaudRate(kBaudRate);
    serial_->setDataBits(QSerialPort::Data8);
    serial_->setParity(QSerialPort::NoParity);
    serial_->setStopBits(QSerialPort::OneStop);
    serial_->setFlowControl(QSerialPort::NoFlowControl);
    // Bounded like the driver queue: when the handler is slow, the rest waits in the kernel.
    serial_->setReadBufferSize(kReceiveBufferSize);
    connect(serial_, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(serial_, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

SerialPort::~SerialPort() {
    // Handlers may still be running further up the stack (a modal box inside lineReceived):
    // they see through their QPointer that the port is gone. QSerialPort may be among them,
    // inside the notification that delivered the line: it goes when the event loop is back.
    close();
    if (delivering_)
        serial_->deleteLater();
    else
        delete serial_;
}

void SerialPort::setPort(int number) {
    number_ = number;
}

QString SerialPort::devicePath() const {
    return map_.devicePath(number_);
}

QString SerialPort::openErrorPath() const {
    const QString path = devicePath();
    if (!path.isEmpty())
        return path;
    // Nothing gives this number: name the port map entry that would give it.
    return map_.mapFolder() + QStringLiteral("/com") + QString::number(number_);
}

void SerialPort::open() {
    if (serial_->isOpen())
        return;
    const QString path = devicePath();
    if (path.isEmpty())
        throw KtrError(QStringLiteral("Cannot open port '") + openErrorPath() +
                       QStringLiteral("': nothing gives COM%1 (no device, no port map entry)")
                           .arg(number_));
    serial_->setPortName(path);
    closingAfterError_ = false;
    if (!serial_->open(QIODevice::ReadWrite))
        throw KtrError(QStringLiteral("Cannot open port '") + path + QStringLiteral("': ") +
                       PortErrorText::describe(serial_->error(), serial_->errorString()));
    // Pseudo-terminals have no modem lines: these fail there with an unsupported operation,
    // which onError passes over.
    serial_->setDataTerminalReady(true);
    serial_->setRequestToSend(true);
    serial_->clear();
    serial_->clearError();
    pending_.clear();
}

void SerialPort::close() {
    pending_.clear();
    closingAfterError_ = false;
    if (serial_->isOpen())
        serial_->close();
}

bool SerialPort::isOpen() const {
    return serial_->isOpen();
}

qsizetype SerialPort::bytesWaiting() const {
    return pending_.size() + (serial_->isOpen() ? serial_->bytesAvailable() : 0);
}

void SerialPort::send(const QByteArray& text) {
    if (!serial_->isOpen())
        throw KtrError(QStringLiteral("Port not open"));
    if (text.isEmpty())
        return;
    // Commands are short: the device nearly always takes them at once, which spares the event
    // loop the round of write notifications. What it does not take is queued as usual.
    const QByteArray rest = serial_->bytesToWrite() == 0 ? writeDirect(text) : text;
    if (!rest.isEmpty())
        serial_->write(rest);
}

QByteArray SerialPort::writeDirect(const QByteArray& text) {
#ifdef Q_OS_UNIX
    qint64 written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(serial_->handle(), text.constData() + written,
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

void SerialPort::readArrived() {
    if (!serial_->isOpen() || delivering_)
        return;
#ifdef Q_OS_UNIX
    pollfd ready{static_cast<int>(serial_->handle()), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        serial_->waitForReadyRead(0); // reads what is there and delivers it through readyRead
        return;
    }
#endif
    if (!pending_.isEmpty() || serial_->bytesAvailable() > 0)
        deliverLines();
}

void SerialPort::onReadyRead() {
    // A handler further up the stack runs an event loop: it collects what arrived when it
    // returns.
    if (delivering_)
        return;
    deliverLines();
}

bool SerialPort::takeLine(QByteArray& line) {
    const qsizetype end = pending_.indexOf(kLineEnd);
    qsizetype length = 0;
    if (end >= 0 && end + kLineEnd.size() <= kReceiveBufferSize)
        length = end + kLineEnd.size();
    else if (pending_.size() >= kReceiveBufferSize)
        length = kReceiveBufferSize; // the buffer is full without a line end: hand it over as it is
    else
        return false;
    // A copy of its own size: the line may be kept long after the buffer has moved on.
    line = QByteArray(pending_.constData(), length);
    pending_.remove(0, length);
    return true;
}

void SerialPort::deliverLines() {
    delivering_ = true;
    const QPointer<SerialPort> alive(this);
    QByteArray line;
    for (;;) {
        if (!takeLine(line)) {
            // Fetch only while no whole line is waiting, so that pending_ stays bounded.
            if (!serial_->isOpen() || serial_->bytesAvailable() <= 0)
                break;
            char chunk[kReceiveBufferSize];
            const qint64 n = serial_->read(chunk, kReceiveBufferSize - pending_.size());
            if (n <= 0)
                break;
            pending_.append(chunk, n);
            continue;
        }
        try {
            emit lineReceived(line);
        } catch (...) {
            // A failing handler must not stop the lines that follow.
        }
        if (!alive)
            return; // destroyed inside the handler
    }
    delivering_ = false;
}

void SerialPort::onError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return; // e.g. the modem lines of a pseudo-terminal
    if (!serial_->isOpen() || closingAfterError_)
        return;
    // The device went away. QSerialPort repeats this error for as long as the port stays open,
    // so close it right after the notification that reported it has finished.
    closingAfterError_ = true;
    const QString reason = PortErrorText::describe(error, serial_->errorString());
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            if (!closingAfterError_)
                return; // closed and opened again meanwhile
            closingAfterError_ = false;
            close();
            emit closedByError(reason);
        },
        Qt::QueuedConnection);
}

} // namespace ktr
