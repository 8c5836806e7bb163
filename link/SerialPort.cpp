#include "link/SerialPort.h"

#include "link/KtrError.h"
#include "link/SerialTransport.h"
#include "link/TransportFactory.h"

#include <QEventLoop>

namespace ktr {

namespace {
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
} // namespace

SerialPort::SerialPort(const PortMap& map, QObject* parent) : QObject(parent), map_(map) {}

SerialPort::~SerialPort() {
    // Handlers may still be running further up the stack (a modal box inside lineReceived):
    // they see through their QPointer that the port is gone. The transport may be among them,
    // inside the notification that delivered the line: it goes when the event loop is back.
    close();
    dropTransport();
}

void SerialPort::dropTransport() {
    if (!transport_)
        return;
    transport_->disconnect(this);
    transport_->close();
    if (delivering_)
        transport_->deleteLater();
    else
        delete transport_;
    transport_ = nullptr;
    transportFor_.clear();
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

void SerialPort::chooseTransport() {
    const PortMap::MapEntry entry = map_.mapEntry(number_);
    if (entry.kind == PortMap::MapEntry::Kind::Malformed)
        throw KtrError(QStringLiteral("Cannot open port '") + openErrorPath() +
                       QStringLiteral("': the port map entry holds no valid address: ") +
                       entry.problem);
    const QString path = devicePath();
    if (path.isEmpty())
        throw KtrError(QStringLiteral("Cannot open port '") + openErrorPath() +
                       QStringLiteral("': nothing gives COM%1 (no device, no port map entry)")
                           .arg(number_));
    if (transport_ && transportFor_ == path)
        return;
    dropTransport();
    transport_ = TransportFactory::make(entry, path, number_, kReceiveBufferSize).release();
    transportFor_ = path;
    connect(transport_, &Transport::readyRead, this, &SerialPort::onReadyRead);
    connect(transport_, &Transport::openFailed, this,
            [this](const QString& message) { openError_ = message; });
    connect(transport_, &Transport::lost, this, [this](const QString& reason) {
        pending_.clear();
        emit closedByError(reason);
    });
}

void SerialPort::open() {
    if (isOpen())
        return;
    chooseTransport();
    Transport* transport = transport_;
    if (!transport->isOpening()) {
        openError_.clear();
        transport->open();
    }
    if (transport->isOpening()) {
        // The transport ends the attempt by itself (connected, refused, or timed out); events
        // go on meanwhile. A second open() of the same port meanwhile waits for the same attempt.
        const QPointer<SerialPort> alive(this);
        QEventLoop wait;
        connect(transport, &Transport::opened, &wait, &QEventLoop::quit);
        connect(transport, &Transport::openFailed, &wait, &QEventLoop::quit);
        connect(transport, &QObject::destroyed, &wait, &QEventLoop::quit);
        wait.exec();
        if (!alive || transport_ != transport)
            throw KtrError(QStringLiteral("Port not open"));
    }
    if (!transport->isOpen())
        throw KtrError(openError_.isEmpty() ? QStringLiteral("Port not open") : openError_);
    pending_.clear();
}

void SerialPort::close() {
    pending_.clear();
    if (transport_)
        transport_->close();
}

bool SerialPort::isOpen() const {
    return transport_ && transport_->isOpen();
}

qsizetype SerialPort::bytesWaiting() const {
    return pending_.size() + (transport_ ? transport_->bytesAvailable() : 0);
}

void SerialPort::send(const QByteArray& text) {
    if (!isOpen())
        throw KtrError(QStringLiteral("Port not open"));
    if (text.isEmpty())
        return;
    transport_->write(text);
}

void SerialPort::readArrived() {
    if (!isOpen() || delivering_)
        return;
    transport_->readArrived();
    // The transport announces new bytes through readyRead; what waits here already goes now.
    if (!delivering_ && isOpen() && !pending_.isEmpty())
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
            if (!isOpen() || transport_->bytesAvailable() <= 0)
                break;
            char chunk[kReceiveBufferSize];
            const qint64 n = transport_->read(chunk, kReceiveBufferSize - pending_.size());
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

} // namespace ktr
