#pragma once

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/IoSettings.h"
#include "link/PortMap.h"
#include "link/QueryQueue.h"
#include "link/SerialPort.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

namespace ktr {

// The link to the power source and to the meters: the eleven serial ports (port 1 talks to the
// source, 2 to 11 to the test runner's meters), the GPIB device handle, the busy flag that
// brackets GPIB exchanges, and the primitives every other part uses to reach an instrument.
// It knows no window: received lines leave through lineReceived, log and error lines through the
// CommLog.
class InstrumentLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kPortCount = 11;
    static constexpr int kReplyMax = 200;   // bytes per GPIB read
    static constexpr int kMeterPortStartNumber = 3;

    InstrumentLink(IoSettings& settings, CommLog& log, GpibLibrary& gpib, const PortMap& map,
                   QObject* parent = nullptr);
    ~InstrumentLink() override;

    IoSettings& settings() { return settings_; }
    const IoSettings& settings() const { return settings_; }
    CommLog& log() { return log_; }
    const PortMap& portMap() const { return map_; }

    // SerialMode: true when the link is serial; worked out from IoType at start and by the I/O
    // dialog's radio group.
    bool serialMode() const { return serialMode_; }
    void setSerialMode(bool serial) { serialMode_ = serial; }
    // The hidden DeviceName field: the GPIB open by name takes the name from here.
    const QString& deviceName() const { return deviceName_; }
    void setDeviceName(const QString& name) { deviceName_ = name; }

    int gpibHandle() const { return gpibHandle_; }
    bool linkBusy() const { return linkBusy_; }
    void setLinkBusy(bool busy) { linkBusy_ = busy; }
    bool linkReady() const { return linkReady_; }
    void setLinkReady() { linkReady_ = true; }
    const QStringList& foundPorts() const { return foundPorts_; }

    // Port i, 1 to 11 (CiaComPort1 ... CiaComPort11).
    SerialPort& port(int i);
    SerialPort& sourcePort() { return port(1); }
    // The queries sent to the source over the serial line that wait for their reply.
    QueryQueue& queries() { return queries_; }

    // Sets up the ports: port 1 gets SerialPort's number (throws KtrError when it is not an
    // integer), ports 2..11 number 3.
    void setupPorts();

    // GPIB write of the whole text to the device; reports a failure to the error list and
    // returns false then.
    bool sendCommand(const QByteArray& text);
    // GPIB read of one reply (at most 200 bytes), returned as it came. After a failed read the
    // bytes counted as received are returned (often none).
    QByteArray readReply();
    // Whether the last readReply timed out, failed or found no device open.
    bool lastReadFailed() const { return lastReadFailed_; }
    // Opens the device by name (ioType 1, the name from deviceName()) or by primary address
    // (ioType 2) unless one is open; decodes a failed open into the error list.
    void openGpibDevice(int address, int ioType);
    void dropGpibDevice() { gpibHandle_ = 0; }
    // Device clear and go-to-local, only in GPIB mode and only while no exchange is running.
    void releaseGpibDevice();
    // The failure line and the decoded GPIB status: four lines in the error list.
    void reportGpibError(const QString& text);
    // The status, error and count lines of reportGpibError for a given status (lines 2 to 4).
    static QStringList decodeGpibStatus(const GpibStatus& status);

    // Builds foundPorts, logs each port, and in serial mode opens port 1 when it is present.
    // Port map entries without a valid address go to the error list first.
    void probeSerialPorts();

    // The exchange pattern: skipped (returns false) while linkBusy is set; otherwise sets it,
    // writes the command and, when `reply` is given, reads the reply, then clears it. When the
    // write failed nothing is read: the reply is empty and counts as a failed read.
    bool gpibExchange(const QByteArray& command, QByteArray* reply = nullptr);
    // Connect's opening of the source's port, for every place that needs the source again after
    // its port was lost (unplugged and plugged in again): in serial mode, when port 1 is closed,
    // it gets SerialPort's number, is opened and "COM<n>: port opened" is logged. Throws KtrError
    // (the open error, or the integer error of SerialPort) when it cannot be opened.
    void openSourcePort();
    // The message for an openSourcePort that failed with `openError`: the error, then what the
    // operator can do about it.
    static QString sourcePortAdvice(const QString& openError, const QString& serialPort);

    // A command for the source, serial or GPIB by serialMode: serial sends on port 1 (throws
    // "Port not open" when closed), GPIB uses gpibExchange without reading.
    void sendToSource(const QByteArray& command);

    // LogLine: "> " + the trimmed text to the communication log.
    void logLine(const QString& text) { log_.logLine(text); }

signals:
    // A whole line (with its "\r\n") received on port 1..11.
    void lineReceived(int port, const QByteArray& line);

private:
    IoSettings& settings_;
    CommLog& log_;
    GpibLibrary& gpib_;
    const PortMap& map_;
    std::array<std::unique_ptr<SerialPort>, kPortCount> ports_;
    QueryQueue queries_;

    bool serialMode_ = true;
    QString deviceName_;
    int gpibHandle_ = 0;
    bool linkBusy_ = false;
    bool linkReady_ = false;
    bool lastReadFailed_ = false;
    QStringList foundPorts_;
};

} // namespace ktr
