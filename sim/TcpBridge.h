#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace ktr::sim {

class PtyServer;

// Serves a simulated instrument on a TCP port of 127.0.0.1, as an instrument with a network
// socket or a serial device server in raw mode would: the bytes of one client pass unchanged to
// and from the instrument's pseudo-terminal, so faults, delays and records work as on the serial
// line. One client at a time; a new one takes the place of the old. When the instrument is
// unplugged, its client's connection is closed, like an instrument switched off.
class TcpBridge : public QObject {
    Q_OBJECT
public:
    explicit TcpBridge(PtyServer& server, QObject* parent = nullptr);
    ~TcpBridge() override;
    TcpBridge(const TcpBridge&) = delete;
    TcpBridge& operator=(const TcpBridge&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and writes the port map entry
    // "<portMapFolder>/com<n>" as the address "tcp://127.0.0.1:<port>", in place of the
    // pseudo-terminal's link. False when the port cannot be had or the entry not written.
    bool start(const QString& portMapFolder, quint16 port);
    // Writes the entry again: after the instrument was plugged in again (which links the entry
    // to its new pseudo-terminal).
    bool registerEntry();
    quint16 port() const;
    QString address() const;
    bool hasClient() const { return client_ != nullptr; }
    // Closes the client's connection, as a switched-off instrument would; the port goes on
    // listening.
    void dropClient();

private:
    void onNewConnection();
    void fromClient();
    void fromTerminal();

    PtyServer& server_;
    QTcpServer* listener_;
    QTcpSocket* client_ = nullptr;
    int terminal_ = -1;
    QSocketNotifier* terminalNotifier_ = nullptr;
    QString portMapFolder_;
};

} // namespace ktr::sim
