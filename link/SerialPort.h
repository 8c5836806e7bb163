#pragma once

#include "link/PortMap.h"
#include "link/Transport.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

namespace ktr {

// One serial line in line mode: 19200 baud, 8N1, DTR and RTS raised, no handshake, over the
// Transport that the port's number resolves to (a local device, or an address on the network;
// see PortMap). Received
// bytes are collected until "\r\n"; each whole line (with its line end) is handed out once, in
// order, on the thread that owns the port. lineReceived is never re-entered for one port: when a
// handler runs an event loop (a modal message box), later lines wait until it returns. A run of
// more than kReceiveBufferSize bytes without a line end is handed out as one line. When the far
// end goes away (adapter unplugged, far end of a pseudo-terminal closed, connection reset) the
// port is closed, so the program neither spins nor hangs, and closedByError says why.
class SerialPort : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 kBaudRate = 19200;
    static constexpr qsizetype kReceiveBufferSize = 8192;

    explicit SerialPort(const PortMap& map, QObject* parent = nullptr);
    ~SerialPort() override;

    void setPort(int number);
    int port() const { return number_; }
    // The device path that port() resolves to now ("" when nothing); for a network entry its
    // address ("tcp://127.0.0.1:5025").
    QString devicePath() const;

    // Opens the port for exclusive use; throws KtrError "Cannot open port '<path>': " + why, in
    // plain words with the system's text after them, on failure. When the number resolves to
    // nothing, <path> is the port map entry that would give it ("<map folder>/com<n>"), so the
    // operator sees where the link belongs. A network entry fails with
    // "COM<n> (<address>): " + the system's reason.
    // Connecting over the network takes a moment (at most kConnectTimeout): the event loop keeps
    // running meanwhile, so windows repaint and other ports go on.
    // Opening an open port does nothing.
    void open();
    // Closing a closed port does nothing.
    void close();
    bool isOpen() const;
    // Bytes received and not yet handed out as lines.
    qsizetype bytesWaiting() const;
    // Hands out now the lines whose bytes have already arrived, which the event loop would
    // deliver a moment later (a thread that was busy has not looked yet).
    void readArrived();
    // Queues the whole text; throws KtrError "Port not open" on a closed port. An empty text
    // sends nothing.
    void send(const QByteArray& text);

signals:
    // One whole line including its "\r\n". An exception thrown by a handler is swallowed here.
    void lineReceived(const QByteArray& line);
    // The port closed itself after a device error; `reason` in plain words with the system's
    // text after them.
    void closedByError(const QString& reason);

private:
    void onReadyRead();
    void deliverLines();
    // Takes the next whole line (or an over-long run) out of pending_.
    bool takeLine(QByteArray& line);
    QString openErrorPath() const;
    // Makes transport_ the channel that the port's number resolves to now; throws KtrError when
    // it resolves to nothing.
    void chooseTransport();
    void dropTransport();

    const PortMap& map_;
    // On the heap: when a handler destroys this port while the transport is still inside its
    // notification, the transport is closed and deleted later, not under its own feet.
    Transport* transport_ = nullptr;
    // What transport_ was made for: its address, so that a changed entry gets a new one.
    QString transportFor_;
    int number_ = 0;
    QByteArray pending_;
    QString openError_;
    bool delivering_ = false;
};

} // namespace ktr
