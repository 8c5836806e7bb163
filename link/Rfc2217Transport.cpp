/*
 * Speaks Telnet with the serial port option on top of TcpTransport's socket. connectionMade resets
 * the state and offers its options. takeFromSocket feeds the raw bytes through codec_, which keeps
 * line data in data_ and turns negotiation into events for handle. When the server sends DO for
 * the port option, sendSettings sends the line settings and queues the checked ones in
 * unacknowledged_. acknowledged removes each answered setting and opens the port once the queue is
 * empty, while any refusal goes to failOpen. read drains data_ and refills it from the socket.
 */
#include "link/Rfc2217Transport.h"

#include "link/SerialTransport.h"

#include <QtEndian>

#include <algorithm>

namespace ktr {

namespace {

using Codec = TelnetCodec;

// Values of the settings (the server answers with the value it has set).
constexpr quint8 kDataBits8 = 8;
constexpr quint8 kParityNone = 1;
constexpr quint8 kStopBits1 = 1;
constexpr quint8 kNoFlowControl = 1;
constexpr quint8 kDtrOn = 8;
constexpr quint8 kRtsOn = 11;

QByteArray oneByte(quint8 value) {
    return QByteArray(1, char(value));
}

// Four bytes, most significant first; 19200 gives 00 00 4B 00.
QByteArray baudValue(quint32 baud) {
    char bytes[4];
    qToBigEndian(baud, bytes);
    return QByteArray(bytes, 4);
}

struct ValueName {
    quint8 command;
    quint8 value;
    const char* name;
};

// The values of the settings in words, as an error shows them.
constexpr ValueName kValueNames[] = {
    {Rfc2217Transport::kSetParity, 1, "none"},     {Rfc2217Transport::kSetParity, 2, "odd"},
    {Rfc2217Transport::kSetParity, 3, "even"},     {Rfc2217Transport::kSetParity, 4, "mark"},
    {Rfc2217Transport::kSetParity, 5, "space"},    {Rfc2217Transport::kSetStopSize, 1, "1"},
    {Rfc2217Transport::kSetStopSize, 2, "2"},      {Rfc2217Transport::kSetStopSize, 3, "1.5"},
    {Rfc2217Transport::kSetControl, 1, "none"},    {Rfc2217Transport::kSetControl, 2, "XON/XOFF"},
    {Rfc2217Transport::kSetControl, 3, "RTS/CTS"},
};

// A four-byte baud rate is shown in decimal, and a one-byte value found in kValueNames is shown in
// words. Anything else is shown as its bytes in decimal, separated by spaces: the table has no
// data size entries, so a data size of 7 shows "7".
QString shownValue(quint8 command, const QByteArray& value) {
    if (command == Rfc2217Transport::kSetBaudRate && value.size() == 4)
        return QString::number(qFromBigEndian<quint32>(value.constData()));
    if (value.size() == 1)
        for (const ValueName& v : kValueNames)
            if (v.command == command && v.value == quint8(value.at(0)))
                return QLatin1StringView(v.name);
    QStringList bytes;
    for (const char c : value)
        bytes.append(QString::number(quint8(c)));
    return bytes.join(QLatin1Char(' '));
}

} // namespace

std::vector<Rfc2217Transport::Setting> Rfc2217Transport::lineSettings() {
    // The order the option's description recommends: rate, size, parity, stop bits; then the
    // control lines.
    return {
        {kSetBaudRate, baudValue(SerialTransport::kBaudRate), "baud rate", true},
        {kSetDataSize, oneByte(kDataBits8), "data size", true},
        {kSetParity, oneByte(kParityNone), "parity", true},
        {kSetStopSize, oneByte(kStopBits1), "stop size", true},
        {kSetControl, oneByte(kNoFlowControl), "flow control", true},
        // Raised as on a local port. A terminal without modem lines (a pseudo-terminal) cannot
        // set them and a server may then send no answer at all: nothing waits for these, as a
        // local port passes over the same failure.
        {kSetControl, oneByte(kDtrOn), "DTR", false},
        {kSetControl, oneByte(kRtsOn), "RTS", false},
    };
}

Rfc2217Transport::Rfc2217Transport(PortAddress address, int comNumber, qint64 readBufferSize,
                                   QObject* parent)
    : TcpTransport(std::move(address), comNumber, readBufferSize, parent),
      readBufferSize_(readBufferSize) {}

// Only decoded line data counts, not the raw bytes still in the socket. While the port is not
// open, the count is 0.
qint64 Rfc2217Transport::bytesAvailable() const {
    return isOpen() ? data_.size() : 0;
}

// takeFromSocket stops at readBufferSize_, so bytes it left in the socket are decoded now instead
// of waiting for the next socketReadable.
qint64 Rfc2217Transport::read(char* data, qint64 maxSize) {
    const qint64 n = std::min<qint64>(maxSize, data_.size());
    std::copy_n(data_.constData(), n, data);
    data_.remove(0, n);
    takeFromSocket(); // what waited behind the read bound
    return n;
}

// Escaping keeps a data byte 255 from being taken as a Telnet command by the server.
void Rfc2217Transport::write(const QByteArray& bytes) {
    writeToSocket(Codec::escape(bytes));
}

// Each connection negotiates afresh. Clearing settingsSent_ lets the next DO of the port option
// send the settings again, and clearing answered_ lets refused options be answered again.
void Rfc2217Transport::connectionMade() {
    codec_.reset();
    data_.clear();
    unacknowledged_.clear();
    answered_.clear();
    settingsSent_ = false;
    writeToSocket(Codec::command(Codec::kWill, Codec::kComPortOption) +
                  Codec::command(Codec::kWill, Codec::kBinary) +
                  Codec::command(Codec::kDo, Codec::kBinary));
}

// answered_ and settingsSent_ stay as they are here; connectionMade resets them when the next
// connection starts.
void Rfc2217Transport::connectionEnded() {
    codec_.reset();
    data_.clear();
    unacknowledged_.clear();
}

// Connected means that TCP succeeded but the settings were never all acknowledged. duration_cast
// truncates, so 2500 ms would read "2 s".
QString Rfc2217Transport::timeoutReason() const {
    if (socket().state() == QAbstractSocket::ConnectedState)
        return QStringLiteral("the serial device server did not take the serial port settings "
                              "within %1 s (does it speak RFC 2217 on this port?)")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(kConnectTimeout).count());
    return TcpTransport::timeoutReason();
}

// Negotiation alone adds nothing to data_, so no readyRead is emitted for it.
void Rfc2217Transport::socketReadable() {
    const qint64 before = data_.size();
    takeFromSocket();
    if (isOpen() && data_.size() > before)
        emit readyRead();
}

void Rfc2217Transport::takeFromSocket() {
    // Reads at most the room left under the bound: with a bound of 4096 and 4000 bytes held, at
    // most 96 raw bytes. Escapes and commands decode to fewer data bytes, so the loop may read
    // again.
    while (state() != State::Closed && socket().bytesAvailable() > 0 &&
           data_.size() < readBufferSize_) {
        const QByteArray in = socket().read(readBufferSize_ - data_.size());
        if (in.isEmpty())
            break;
        std::vector<TelnetCodec::Event> events;
        codec_.decode(in, data_, events);
        if (!isOpen())
            data_.clear(); // bytes from before the port was open answer nothing of ours
        for (const TelnetCodec::Event& event : events) {
            handle(event);
            // Handling an event can leave the transport closed; the remaining events and socket
            // bytes are then left alone.
            if (state() == State::Closed)
                return;
        }
    }
}

void Rfc2217Transport::handle(const TelnetCodec::Event& event) {
    using Kind = TelnetCodec::Event::Kind;
    const quint8 option = event.option;
    // Each (verb, option) pair goes out at most once per connection, so a server repeating DO X
    // gets a single WONT X.
    const auto answerOnce = [this](quint8 verb, quint8 opt) {
        const std::pair<quint8, quint8> answer{verb, opt};
        if (std::find(answered_.begin(), answered_.end(), answer) != answered_.end())
            return;
        answered_.push_back(answer);
        writeToSocket(Codec::command(verb, opt));
    };
    switch (event.kind) {
    case Kind::Do:
        // sendSettings ignores a repeated DO, so the settings go out once.
        if (option == Codec::kComPortOption) {
            sendSettings();
        } else if (option == Codec::kBinary) {
            // Agreed: we offered it.
        } else if (option == Codec::kSuppressGoAhead) {
            answerOnce(Codec::kWill, option);
        } else {
            answerOnce(Codec::kWont, option);
        }
        break;
    case Kind::Dont:
    case Kind::Wont:
        // Only DONT for the port option fails the open. WONT or DONT for binary fails only before
        // the port is open, and any other refusal passes.
        if (option == Codec::kComPortOption && event.kind == Kind::Dont)
            failOpen(QStringLiteral("the server refuses the serial port option (RFC 2217): is "
                                    "the port set up for RFC 2217, not raw TCP?"));
        else if (option == Codec::kBinary && !isOpen())
            failOpen(QStringLiteral("the serial device server refuses binary transmission"));
        break;
    case Kind::Will:
        if (option == Codec::kBinary || option == Codec::kComPortOption)
            break; // agreed: we asked for it
        if (option == Codec::kSuppressGoAhead)
            answerOnce(Codec::kDo, option);
        else
            answerOnce(Codec::kDont, option);
        break;
    case Kind::Subnegotiation:
        // The first payload byte is the command, and server answers add kServerOffset: 101
        // acknowledges the baud rate, with the four value bytes after it. Commands of 100 or less
        // are ignored here.
        if (option == Codec::kComPortOption && !event.payload.isEmpty()) {
            const auto command = quint8(event.payload.at(0));
            if (command > kServerOffset)
                acknowledged(quint8(command - kServerOffset), event.payload.mid(1));
        }
        break;
    }
}

void Rfc2217Transport::sendSettings() {
    if (settingsSent_)
        return;
    // Of the seven settings, all are sent in one write, but only the five checked ones wait for an
    // answer.
    settingsSent_ = true;
    QByteArray out;
    for (const Setting& s : lineSettings()) {
        out += Codec::subnegotiation(Codec::kComPortOption, oneByte(s.command) + s.value);
        if (s.checked)
            unacknowledged_.push_back(s);
    }
    writeToSocket(out);
}

void Rfc2217Transport::acknowledged(quint8 command, const QByteArray& value) {
    // Answers come in the order the settings went out; line and modem state notices and answers
    // to nothing we asked are passed over.
    const auto it = std::find_if(unacknowledged_.begin(), unacknowledged_.end(),
                                 [command](const Setting& s) { return s.command == command; });
    // An answer that matches no waiting setting, such as a line state notice, changes nothing.
    if (it == unacknowledged_.end())
        return;
    const Setting setting = *it;
    unacknowledged_.erase(it);
    if (setting.checked && value != setting.value) {
        // An example message is "the serial device server refused the parity none (it set even)";
        // an answer with an empty value shows "nothing".
        failOpen(QStringLiteral("the serial device server refused the %1 %2 (it set %3)")
                     .arg(QLatin1StringView(setting.name),
                          shownValue(setting.command, setting.value),
                          value.isEmpty() ? QStringLiteral("nothing")
                                          : shownValue(setting.command, value)));
        return;
    }
    // The port opens at the last checked acknowledgement, but only while it is still opening.
    if (unacknowledged_.empty() && state() == State::Opening)
        becomeOpen();
}

} // namespace ktr
