#pragma once

#include "link/Transport.h"

#include <QSerialPort>

namespace ktr {

// A local serial device (or pseudo-terminal) as a Transport: 19200 baud, 8N1, DTR and RTS
// raised, no handshake. Opens at once. On the first read or resource error (adapter unplugged,
// far end of a pseudo-terminal closed) the device is closed, so the program neither spins nor
// hangs: QSerialPort repeats such errors for as long as the port stays open.
class SerialTransport : public Transport {
    Q_OBJECT
public:
    static constexpr qint32 kBaudRate = 19200;

    // `readBufferSize` bounds what is taken from the driver ahead of the reader.
    SerialTransport(QString devicePath, qint64 readBufferSize, QObject* parent = nullptr);
    ~SerialTransport() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    bool isOpening() const override { return false; }
    qint64 bytesAvailable() const override;
    qint64 read(char* data, qint64 maxSize) override;
    void write(const QByteArray& bytes) override;
    void readArrived() override;
    QString address() const override { return devicePath_; }

private:
    void onError(QSerialPort::SerialPortError error);
    // Writes what the device takes at once; returns the bytes it did not take.
    QByteArray writeDirect(const QByteArray& text);

    QString devicePath_;
    QSerialPort serial_;
    bool closingAfterError_ = false;
};

} // namespace ktr
