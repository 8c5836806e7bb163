#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ktr {

// Everything the test runner needs from the instrument link: the source's serial port, the ten
// auxiliary serial ports (slots 0 to 9, the main window's ports 2 to 11), the one GPIB device
// handle with its busy flag, and the communication log. The program hands in a
// LinkRunnerAdapter over the real link; unit tests hand in a recording fake.
//
// Sends on serial ports throw KtrError "Port not open" on a closed port; opening throws
// KtrError "Cannot open port '<path>'". GPIB calls report their failures to the error list
// themselves and never throw.
class RunnerLink {
public:
    static constexpr int kAuxSlots = 10;

    virtual ~RunnerLink() = default;

    // The link settings the runner reads.
    virtual bool serialMode() const = 0;
    virtual QString sourceSerialPort() const = 0; // SerialPort of the I/O settings, decimal text
    virtual QStringList foundPorts() const = 0;   // the serial port numbers present, decimal texts
    virtual int ioType() const = 0;
    virtual int gpibAddress() const = 0;
    virtual void setGpibAddress(int address) = 0;

    // The source's serial port.
    virtual bool sourcePortOpen() const = 0;
    // Opens it as Connect does (its number from the I/O settings, a log line); throws KtrError
    // "Cannot open port '<path>'" when it cannot.
    virtual void openSourcePort() = 0;
    virtual void sendToSourcePort(const QByteArray& text) = 0;

    // The auxiliary ports by slot, 0 to 9.
    virtual int auxPortNumber(int slot) const = 0;
    virtual void setAuxPortNumber(int slot, int number) = 0;
    virtual bool auxPortOpen(int slot) const = 0;
    virtual void openAuxPort(int slot) = 0; // an open port stays open
    virtual void closeAuxPort(int slot) = 0;
    virtual void sendToAuxPort(int slot, const QByteArray& text) = 0;

    // The GPIB device and its busy flag.
    virtual bool linkBusy() const = 0;
    virtual void setLinkBusy(bool busy) = 0;
    virtual void dropGpibDevice() = 0;
    virtual void openGpibDevice(int address, int ioType) = 0;
    virtual void sendCommand(const QByteArray& text) = 0;
    virtual QByteArray readReply() = 0;

    // "> " + text to the communication log.
    virtual void logLine(const QString& text) = 0;
};

} // namespace ktr
