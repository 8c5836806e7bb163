/*
 * Builds the operator's text for a serial port or network connection error. A table lookup gives
 * the plain words, and withSystemText joins the system's own text after a dash unless that text
 * adds nothing.
 */
#include "link/PortErrorText.h"

namespace ktr {

namespace {

struct ErrorWords {
    QSerialPort::SerialPortError error;
    const char* words;
};

// ReadError and ResourceError share words. Any error not listed, NoError among them, gets
// "unexpected port error".
constexpr ErrorWords kWords[] = {
    {QSerialPort::DeviceNotFoundError,
     "no such device (unplugged, or the port map points nowhere?)"},
    {QSerialPort::PermissionError, "access denied, or the port is held by another program"},
    {QSerialPort::OpenError, "the port is open already"},
    {QSerialPort::NotOpenError, "the port is not open"},
    {QSerialPort::WriteError, "the device takes no data (unplugged?)"},
    {QSerialPort::ReadError, "the device is gone (unplugged?)"},
    {QSerialPort::ResourceError, "the device is gone (unplugged?)"},
    {QSerialPort::UnsupportedOperationError, "the device does not support this setting"},
    {QSerialPort::TimeoutError, "the device did not answer in time"},
};

} // namespace

QString PortErrorText::words(QSerialPort::SerialPortError error) {
    for (const ErrorWords& row : kWords)
        if (row.error == error)
            return QString::fromLatin1(row.words);
    return QStringLiteral("unexpected port error");
}

QString PortErrorText::describeConnection(const QString& systemText) {
    return withSystemText(
        QStringLiteral("the connection is gone (instrument switched off, or the network down?)"),
        systemText);
}

QString PortErrorText::describe(QSerialPort::SerialPortError error, const QString& systemText) {
    return withSystemText(words(error), systemText);
}

QString PortErrorText::withSystemText(const QString& plain, const QString& systemText) {
    const QString system = systemText.trimmed();
    // A system text that only repeats the words, ignoring case, is dropped. Otherwise "the port is
    // not open" and "Bad file descriptor" give "the port is not open — Bad file descriptor".
    if (system.isEmpty() || system.compare(plain, Qt::CaseInsensitive) == 0)
        return plain;
    return plain + QStringLiteral(" \u2014 ") + system;
}

} // namespace ktr
