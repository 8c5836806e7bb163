/*
 * Runs a TCP connection through three states, Closed, Opening and Open, driven by socket
 * notifications and a single-shot connect timer. open() starts the attempt and the timer.
 * Whichever comes first of onConnected, onError, onDisconnected or onTimeout ends the attempt
 * through becomeOpen or failOpen, and both act only while the state is still Opening. While open,
 * readyRead is passed on only in the Open state. A peer that errs or disconnects goes through
 * lose(), which closes the state at once and emits lost later from the event loop. connectionMade,
 * socketReadable, connectionEnded and timeoutReason are the hooks a protocol on top overrides.
 */
#include "link/TcpTransport.h"

#include "link/PortErrorText.h"

#include <QMetaObject>

namespace ktr {

TcpTransport::TcpTransport(PortAddress address, int comNumber, qint64 readBufferSize,
                           QObject* parent)
    : Transport(parent), address_(std::move(address)), comNumber_(comNumber) {
    // Bounded like a serial driver's queue: when the reader is slow, the rest waits in the
    // kernel and TCP holds the sender back.
    socket_.setReadBufferSize(readBufferSize);
    connectTimer_.setSingleShot(true);
    // The message says "within 3 s": a coarse timer may end the attempt up to 5 % sooner.
    connectTimer_.setTimerType(Qt::PreciseTimer);
    connectTimer_.setInterval(kConnectTimeout);
    connect(&connectTimer_, &QTimer::timeout, this, &TcpTransport::onTimeout);
    connect(&socket_, &QTcpSocket::connected, this, &TcpTransport::onConnected);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpTransport::onError);
    connect(&socket_, &QTcpSocket::disconnected, this, &TcpTransport::onDisconnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpTransport::socketReadable);
}

TcpTransport::~TcpTransport() {
    // Cut off from the socket's signals first, so that abort() cannot call back into
    // onDisconnected or onError of a transport being destroyed.
    socket_.disconnect(this);
    socket_.abort();
}

void TcpTransport::open() {
    if (state_ != State::Closed)
        return;
    state_ = State::Opening;
    // Cancels a lost report still queued from an earlier connection: the lambda in lose() then
    // sees losing_ false and leaves the new socket alone.
    losing_ = false;
    connectTimer_.start();
    socket_.connectToHost(address_.host, address_.port);
}

void TcpTransport::close() {
    // The state is Closed before the socket is aborted, so onError and onDisconnected ignore
    // whatever abort() emits.
    const State was = std::exchange(state_, State::Closed);
    connectTimer_.stop();
    losing_ = false;
    connectionEnded();
    socket_.abort();
    // Giving up an attempt still reports it, so whoever waits for opened() or openFailed() gets
    // one of them.
    if (was == State::Opening)
        emit openFailed(QStringLiteral("COM%1 (%2): connection attempt given up")
                            .arg(comNumber_)
                            .arg(address()));
}

qint64 TcpTransport::bytesAvailable() const {
    // Zero while opening, and after lose() has closed the state but not yet aborted the socket, so
    // nothing is read from an unfinished or dead connection.
    return state_ == State::Open ? socket_.bytesAvailable() : 0;
}

qint64 TcpTransport::read(char* data, qint64 maxSize) {
    return socket_.read(data, maxSize);
}

void TcpTransport::write(const QByteArray& bytes) {
    writeToSocket(bytes);
}

void TcpTransport::writeToSocket(const QByteArray& bytes) {
    socket_.write(bytes);
    // Out now, not at the next turn of the event loop: a query is one small packet.
    socket_.flush();
}

void TcpTransport::readArrived() {
    if (state_ != State::Open)
        return;
    // Polls the descriptor without blocking; when bytes wait there, the socket reads them and its
    // readyRead reaches socketReadable.
    if (takeInWaiting(socket_, socket_.socketDescriptor()))
        return;
    // Nothing new in the system, but bytes the socket already holds are announced again.
    if (bytesAvailable() > 0)
        emit readyRead();
}

void TcpTransport::connectionMade() {
    becomeOpen();
}

void TcpTransport::socketReadable() {
    if (state_ == State::Open)
        emit readyRead();
}

void TcpTransport::becomeOpen() {
    // A connected that arrives after a timeout or a close is dropped here.
    if (state_ != State::Opening)
        return;
    connectTimer_.stop();
    state_ = State::Open;
    emit opened();
}

void TcpTransport::failOpen(const QString& reason) {
    if (state_ != State::Opening)
        return;
    state_ = State::Closed;
    connectTimer_.stop();
    connectionEnded();
    socket_.abort();
    emit openFailed(QStringLiteral("COM%1 (%2): %3").arg(comNumber_).arg(address(), reason));
}

void TcpTransport::onConnected() {
    if (state_ != State::Opening)
        return;
    // Keep-alive turns a silent dead peer into an error; low delay sends each query without
    // waiting for more bytes.
    socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connectionMade();
}

void TcpTransport::onError(QAbstractSocket::SocketError error) {
    // While opening, any error ends the attempt; while open, a socket timeout is passed over and
    // every other error loses the connection.
    if (state_ == State::Opening)
        failOpen(socket_.errorString());
    else if (state_ == State::Open && error != QAbstractSocket::SocketTimeoutError)
        lose(PortErrorText::describeConnection(socket_.errorString()));
}

void TcpTransport::onDisconnected() {
    if (state_ == State::Opening)
        failOpen(socket_.errorString());
    else if (state_ == State::Open)
        lose(PortErrorText::describeConnection(socket_.errorString()));
}

QString TcpTransport::timeoutReason() const {
    // With kConnectTimeout at 3000 ms this reads "no answer within 3 s"; duration_cast truncates,
    // so 3500 ms would also show 3.
    return QStringLiteral("Connection timed out (no answer within %1 s)")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(kConnectTimeout).count());
}

void TcpTransport::onTimeout() {
    failOpen(timeoutReason());
}

void TcpTransport::lose(const QString& reason) {
    // errorOccurred and disconnected may both report the same loss; only the first one queues a
    // report.
    if (losing_)
        return;
    // Closed at once, so nothing is sent into a dead connection; reported once the socket's own
    // notification has finished.
    losing_ = true;
    state_ = State::Closed;
    connectionEnded();
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            if (!losing_)
                return; // opened again meanwhile
            losing_ = false;
            // The socket is aborted only here, after its own notification has returned.
            socket_.abort();
            emit lost(reason);
        },
        Qt::QueuedConnection);
}

} // namespace ktr
