#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QIODevice;

namespace ktr {

// The byte channel under one port in line mode: a local serial device, a raw socket to an
// instrument on the network, or a serial device server spoken to over Telnet. SerialPort cuts
// what arrives into lines, the same for all of them, so the poll, the watchdog and the log
// behave alike whatever carries the bytes.
//
// Opening may take a while (a connection over the network): open() starts it, and the result
// comes as opened() or openFailed(). A channel that opens at once emits one of them before open()
// returns. Errors carry the text the operator reads, with the system's reason in it.
class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts opening. Does nothing while open or opening.
    virtual void open() = 0;
    // Closes, or gives up an attempt to open (which then fails with openFailed). Closing a closed
    // channel does nothing.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isOpening() const = 0;
    // Received bytes that read() hands out without waiting.
    virtual qint64 bytesAvailable() const = 0;
    virtual qint64 read(char* data, qint64 maxSize) = 0;
    // Queues all of `bytes` for sending; only called while open.
    virtual void write(const QByteArray& bytes) = 0;
    // Takes in, now, bytes that have reached the system but that the event loop has not
    // announced yet; announces them through readyRead.
    virtual void readArrived() = 0;
    // What the channel stands for, as the operator reads it: the device path or the address.
    virtual QString address() const = 0;

protected:
    // For readArrived(): when the system holds unread bytes for `handle`, has `device` take them
    // in now (it announces them through its readyRead) and returns true.
    static bool takeInWaiting(QIODevice& device, qintptr handle);

signals:
    void opened();
    // `message` is the whole error text for the operator.
    void openFailed(const QString& message);
    void readyRead();
    // The channel closed itself because its far end went away (adapter unplugged, instrument
    // switched off, connection reset); `reason` in plain words with the system's text after
    // them. Emitted once, from the event loop, after the channel is closed.
    void lost(const QString& reason);
};

} // namespace ktr
