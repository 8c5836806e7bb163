#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

// The far end of a network port on 127.0.0.1 (or another address of this machine), driven by the
// test: it accepts one connection and keeps what it receives.
class SocketPeer {
public:
    explicit SocketPeer(const QHostAddress& host = QHostAddress(QHostAddress::LocalHost)) {
        if (!server_.listen(host, 0))
            throw std::runtime_error("cannot listen on " + host.toString().toStdString());
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* next = server_.nextPendingConnection()) {
                delete client_;
                client_ = next;
                ++connections_;
                QObject::connect(client_, &QTcpSocket::readyRead, [this] {
                    const QByteArray bytes = client_->readAll();
                    received_ += bytes;
                    if (onReceived_)
                        onReceived_(bytes);
                });
            }
        });
    }
    ~SocketPeer() { delete client_; }

    quint16 port() const { return server_.serverPort(); }
    QByteArray address(const char* scheme = "tcp") const {
        const QHostAddress host = server_.serverAddress();
        const QByteArray ip = host.toString().toLatin1();
        return QByteArray(scheme) + "://" +
               (host.protocol() == QAbstractSocket::IPv6Protocol ? "[" + ip + "]" : ip) + ":" +
               QByteArray::number(port());
    }
    QTcpSocket* client() const { return client_; }
    int connections() const { return connections_; }
    const QByteArray& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    // Called with each chunk received, to answer as a server would.
    void setOnReceived(std::function<void(const QByteArray&)> handler) {
        onReceived_ = std::move(handler);
    }
    void send(const QByteArray& bytes) {
        client_->write(bytes);
        client_->flush();
    }
    // Ends the connection as a peer that is switched off: an orderly close, or a reset.
    void hangUp(bool reset) {
        if (reset) {
            const linger hard{1, 0};
            ::setsockopt(int(client_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
            client_->abort(); // closes with the lingering off: a reset
        } else {
            client_->disconnectFromHost();
        }
    }

private:
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    int connections_ = 0;
    QByteArray received_;
    std::function<void(const QByteArray&)> onReceived_;
};

// A port on 127.0.0.1 that accepts no connection and refuses none: it listens with an accept
// queue of one, which a connection that is never accepted fills, so the system drops every later
// attempt unanswered, as a host behind a firewall that drops packets does.
class BlackHole {
public:
    BlackHole() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(addr.sin_port);
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), size) != 0)
            throw std::runtime_error("cannot fill the accept queue");
    }
    ~BlackHole() {
        ::close(filler_);
        ::close(listener_);
    }
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};
