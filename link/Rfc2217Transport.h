#pragma once

#include "link/TcpTransport.h"
#include "link/TelnetCodec.h"

#include <deque>

namespace ktr {

// A serial device server spoken to over Telnet with the serial port option
// ("rfc2217://HOST:PORT"): an instrument on an RS-232 port of the server, with the line settings
// of a local serial port sent along. After connecting it offers the serial port option (WILL
// COM-PORT-OPTION) and binary transmission both ways, and once the server takes the option sends
// the settings (19200 baud, 8 data bits, no parity, 1 stop bit, no flow control, DTR and RTS on).
// The port is open when the server has acknowledged each setting with the value asked for; a
// setting it refuses, or a server without the option, is an error that names it. Data bytes 255
// are doubled both ways; Telnet commands never reach the line layer as data.
class Rfc2217Transport : public TcpTransport {
    Q_OBJECT
public:
    // The serial port option's commands from client to server; the server's answers add 100.
    static constexpr quint8 kSetBaudRate = 1;
    static constexpr quint8 kSetDataSize = 2;
    static constexpr quint8 kSetParity = 3;
    static constexpr quint8 kSetStopSize = 4;
    static constexpr quint8 kSetControl = 5;
    static constexpr quint8 kServerOffset = 100;

    Rfc2217Transport(PortAddress address, int comNumber, qint64 readBufferSize,
                     QObject* parent = nullptr);

    qint64 bytesAvailable() const override;
    qint64 read(char* data, qint64 maxSize) override;
    void write(const QByteArray& bytes) override;

    // One setting sent to the server, and what its acknowledgement must carry.
    struct Setting {
        quint8 command;
        QByteArray value;
        const char* name; // as the error names it: "baud rate", "parity", ...
        bool checked;     // false: no answer is waited for (modem lines)
    };
    // The settings of the line, in the order they are sent.
    static std::vector<Setting> lineSettings();

protected:
    void connectionMade() override;
    void socketReadable() override;
    void connectionEnded() override;
    QString timeoutReason() const override;

private:
    // Takes what the socket holds, up to the read bound, into data_.
    void takeFromSocket();
    void handle(const TelnetCodec::Event& event);
    void acknowledged(quint8 command, const QByteArray& value);
    void sendSettings();

    qint64 readBufferSize_;
    TelnetCodec codec_;
    QByteArray data_;
    std::deque<Setting> unacknowledged_;
    bool settingsSent_ = false;
    // Options we have turned down already, so that a server repeating itself gets one answer.
    std::vector<std::pair<quint8, quint8>> answered_;
};

} // namespace ktr
