/*
 * Exposes one PtyServer's pseudo-terminal on a TCP port of the local host. start() listens and
 * writes a port map entry named com<N> holding the bridge's tcp address in place of the terminal's
 * link; each accepted client gets its own non-blocking descriptor on the terminal's slave side,
 * and two handlers copy bytes between socket and descriptor. A new connection drops the previous
 * client, and the destructor removes the entry only while it still holds this bridge's address.
 */
#include "sim/TcpBridge.h"

#include "sim/PtyServer.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ktr::sim {

TcpBridge::TcpBridge(PtyServer& server, QObject* parent)
    : QObject(parent), server_(server), listener_(new QTcpServer(this)) {
    connect(listener_, &QTcpServer::newConnection, this, &TcpBridge::onNewConnection);
}

TcpBridge::~TcpBridge() {
    dropClient();
    // The entry goes with the server, while it is still ours.
    if (!listener_->isListening())
        return;
    const QString entry =
        QDir(portMapFolder_).filePath(QStringLiteral("com%1").arg(server_.comNumber()));
    QFile file(entry);
    if (file.open(QIODevice::ReadOnly) && file.read(256).trimmed() == address().toLatin1())
        QFile::remove(entry);
}

bool TcpBridge::start(const QString& portMapFolder, quint16 port) {
    portMapFolder_ = portMapFolder;
    // Port 0 lets the system pick one, which port() then reports. When the entry cannot be written
    // the listener stays open but start() returns false.
    if (!listener_->listen(QHostAddress::LocalHost, port))
        return false;
    return registerEntry();
}

bool TcpBridge::registerEntry() {
    const QString entry =
        QDir(portMapFolder_).filePath(QStringLiteral("com%1").arg(server_.comNumber()));
    // The pseudo-terminal's link is replaced by the address: the program then goes over TCP.
    ::unlink(QFile::encodeName(entry).constData());
    QSaveFile file(entry);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(address().toLatin1() + '\n');
    return file.commit();
}

quint16 TcpBridge::port() const {
    return listener_->serverPort();
}

QString TcpBridge::address() const {
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port());
}

void TcpBridge::dropClient() {
    delete terminalNotifier_;
    terminalNotifier_ = nullptr;
    if (terminal_ >= 0)
        ::close(terminal_);
    terminal_ = -1;
    if (client_) {
        // Disconnecting first keeps abort() from emitting disconnected into dropClient again;
        // deleteLater because this can run inside one of the socket's own signals.
        client_->disconnect(this);
        client_->abort();
        client_->deleteLater();
        client_ = nullptr;
    }
}

void TcpBridge::onNewConnection() {
    // Drains every pending connection; each replaces the one before, so only the last stays
    // connected.
    while (QTcpSocket* next = listener_->nextPendingConnection()) {
        dropClient();
        if (!server_.isRunning()) {
            next->abort(); // unplugged: nobody answers
            next->deleteLater();
            continue;
        }
        terminal_ = ::open(QFile::encodeName(server_.slavePath()).constData(),
                           O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (terminal_ < 0) {
            next->abort();
            next->deleteLater();
            continue;
        }
        client_ = next;
        // Sends short replies at once instead of waiting to fill a segment.
        client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(client_, &QTcpSocket::readyRead, this, &TcpBridge::fromClient);
        connect(client_, &QTcpSocket::disconnected, this, &TcpBridge::dropClient);
        terminalNotifier_ = new QSocketNotifier(terminal_, QSocketNotifier::Read, this);
        connect(terminalNotifier_, &QSocketNotifier::activated, this, &TcpBridge::fromTerminal);
    }
}

void TcpBridge::fromClient() {
    if (!client_ || terminal_ < 0)
        return;
    const QByteArray bytes = client_->readAll();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(terminal_, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // Partial writes continue from where they stopped; what is left after a failed write is
        // dropped.
        if (n <= 0)
            break; // the terminal is full or gone: a real line drops bytes as well
        written += n;
    }
}

void TcpBridge::fromTerminal() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
        if (n > 0) {
            if (client_)
                client_->write(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means everything available was read; end of file or any other error counts as a
        // hang-up.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The instrument is unplugged (its terminal hung up): its client sees the connection end.
        dropClient();
        return;
    }
    if (client_)
        client_->flush();
}

} // namespace ktr::sim
