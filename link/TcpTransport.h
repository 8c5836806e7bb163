#pragma once

#include "link/PortAddress.h"
#include "link/Transport.h"

#include <QAbstractSocket>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace ktr {

// An instrument on the network, reached over a raw TCP socket ("tcp://HOST:PORT"; SCPI
// instruments listen on port 5025 by convention). Connecting runs in the background and gives up
// after kConnectTimeout; TCP keep-alive is on, so a dead peer is noticed even while nothing is
// sent, and Nagle's delay is off, so one query goes out as one small packet at once. The program
// only ever connects out to the address of a port map entry; it never listens.
//
// Errors name the port and its address with the system's reason:
// "COM7 (tcp://127.0.0.1:5025): Connection refused". A peer that closes or resets the
// connection makes the transport close itself and report it lost, like an unplugged adapter.
class TcpTransport : public Transport {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};

    TcpTransport(PortAddress address, int comNumber, qint64 readBufferSize,
                 QObject* parent = nullptr);
    ~TcpTransport() override;

    void open() override;
    void close() override;
    bool isOpen() const override { return state_ == State::Open; }
    bool isOpening() const override { return state_ == State::Opening; }
    qint64 bytesAvailable() const override;
    qint64 read(char* data, qint64 maxSize) override;
    void write(const QByteArray& bytes) override;
    void readArrived() override;
    QString address() const override { return address_.text(); }

protected:
    enum class State { Closed, Opening, Open };

    // The connection stands; a plain socket is open now. A protocol on top may first talk to
    // the far end and call becomeOpen() (or failOpen()) when it is done.
    virtual void connectionMade();
    // Bytes have arrived on the socket while open or opening.
    virtual void socketReadable();
    // The connection is gone: forget what a protocol on top had collected.
    virtual void connectionEnded() {}
    // Why an attempt that ran out of time failed.
    virtual QString timeoutReason() const;

    void becomeOpen();
    // Ends an attempt to open with "COM<n> (<address>): " + reason.
    void failOpen(const QString& reason);
    State state() const { return state_; }
    QTcpSocket& socket() { return socket_; }
    const QTcpSocket& socket() const { return socket_; }
    // The socket's own bytes, as they came.
    void writeToSocket(const QByteArray& bytes);

private:
    void onConnected();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onTimeout();
    // The peer went away while open: close at once, report once from the event loop.
    void lose(const QString& reason);

    PortAddress address_;
    int comNumber_;
    QTcpSocket socket_;
    QTimer connectTimer_;
    State state_ = State::Closed;
    bool losing_ = false;
};

} // namespace ktr
