#pragma once

#include <QByteArray>

#include <vector>

namespace ktr {

// The Telnet framing that a serial device server speaks: data bytes with every byte 255 (IAC)
// doubled, option negotiation (IAC WILL/WONT/DO/DONT <option>) and subnegotiations
// (IAC SB <option> ... IAC SE). decode() takes bytes as they come off the socket, also when a
// sequence is split between two reads, and separates the data from the protocol, so that no
// Telnet command is ever taken for instrument text.
class TelnetCodec {
public:
    static constexpr quint8 kIac = 255;
    static constexpr quint8 kDont = 254;
    static constexpr quint8 kDo = 253;
    static constexpr quint8 kWont = 252;
    static constexpr quint8 kWill = 251;
    static constexpr quint8 kSb = 250;
    static constexpr quint8 kSe = 240;
    // Options.
    static constexpr quint8 kBinary = 0;
    static constexpr quint8 kSuppressGoAhead = 3;
    static constexpr quint8 kComPortOption = 44;
    // A subnegotiation longer than this is cut: the serial port option's are a few bytes.
    static constexpr qsizetype kMaxSubnegotiation = 256;

    struct Event {
        enum class Kind { Will, Wont, Do, Dont, Subnegotiation };
        Kind kind;
        quint8 option;
        QByteArray payload; // Subnegotiation: the bytes between the option and IAC SE
        bool operator==(const Event&) const = default;
    };

    // Appends the data bytes of `in` to `data` and its negotiations to `events`.
    void decode(const QByteArray& in, QByteArray& data, std::vector<Event>& events);
    // Forgets a sequence begun in an earlier read (a new connection).
    void reset();

    // Data bytes as they go out: every 255 doubled.
    static QByteArray escape(const QByteArray& data);
    // IAC <verb> <option>.
    static QByteArray command(quint8 verb, quint8 option);
    // IAC SB <option> <payload, 255 doubled> IAC SE.
    static QByteArray subnegotiation(quint8 option, const QByteArray& payload);

private:
    enum class State { Data, Iac, Option, SubOption, Sub, SubIac };

    State state_ = State::Data;
    quint8 verb_ = 0;
    quint8 subOption_ = 0;
    QByteArray sub_;
};

} // namespace ktr
