#pragma once

#include <QSerialPort>
#include <QString>

namespace ktr {

// A serial port error as the operator reads it: what happened in plain words, then the system's
// own text after a dash, so that a service technician still sees the exact cause.
// "the device is gone (unplugged?) — Resource temporarily unavailable"
class PortErrorText {
public:
    // The plain words for an error of the port.
    static QString words(QSerialPort::SerialPortError error);
    // The words, and the system's text after them when there is one.
    static QString describe(QSerialPort::SerialPortError error, const QString& systemText);
    // A connection to an instrument on the network that its far end ended or that broke, with
    // the system's text after the words.
    static QString describeConnection(const QString& systemText);

private:
    static QString withSystemText(const QString& plain, const QString& systemText);
};

} // namespace ktr
