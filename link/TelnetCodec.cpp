/*
 * Splits incoming Telnet bytes into data and negotiation events with a state machine whose state
 * stays in the codec between calls, so a sequence cut between two reads is finished on the next
 * one. Data bytes go to the caller's buffer; WILL, WONT, DO and DONT with their option, and
 * subnegotiations with their payload, become Events in arrival order. The static helpers build
 * outgoing bytes: escape doubles each 255, and command and subnegotiation frame IAC sequences.
 */
#include "link/TelnetCodec.h"

namespace ktr {

namespace {

// Called only with a verb from kWill to kDont, so anything not WILL, WONT or DO is DONT.
TelnetCodec::Event::Kind kindOf(quint8 verb) {
    switch (verb) {
    case TelnetCodec::kWill:
        return TelnetCodec::Event::Kind::Will;
    case TelnetCodec::kWont:
        return TelnetCodec::Event::Kind::Wont;
    case TelnetCodec::kDo:
        return TelnetCodec::Event::Kind::Do;
    default:
        return TelnetCodec::Event::Kind::Dont;
    }
}

} // namespace

void TelnetCodec::reset() {
    state_ = State::Data;
    sub_.clear();
}

void TelnetCodec::decode(const QByteArray& in, QByteArray& data, std::vector<Event>& events) {
    // Room for the worst case, where every input byte is data.
    data.reserve(data.size() + in.size());
    for (const char c : in) {
        const auto b = static_cast<quint8>(c);
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                data.append(c);
            break;
        case State::Iac:
            if (b == kIac) {
                data.append(c); // a doubled 255 is one data byte
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                verb_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                state_ = State::SubOption;
            } else {
                state_ = State::Data; // NOP, go-ahead and the like: nothing for us
            }
            break;
        case State::Option:
            // The byte after the verb is the option, whatever its value: kIac kWill
            // kSuppressGoAhead gives a Will event for option 3.
            events.push_back({kindOf(verb_), b, {}});
            state_ = State::Data;
            break;
        case State::SubOption:
            subOption_ = b;
            sub_.clear();
            state_ = State::Sub;
            break;
        case State::Sub:
            if (b == kIac)
                state_ = State::SubIac;
            else if (sub_.size() < kMaxSubnegotiation)
                sub_.append(c);
            break;
        case State::SubIac:
            if (b == kIac) {
                if (sub_.size() < kMaxSubnegotiation)
                    sub_.append(c);
                state_ = State::Sub;
            } else {
                // IAC SE ends it; any other command there is a broken peer: end it as well.
                events.push_back({Event::Kind::Subnegotiation, subOption_, sub_});
                sub_.clear();
                state_ = State::Data;
            }
            break;
        }
    }
}

QByteArray TelnetCodec::escape(const QByteArray& data) {
    if (!data.contains(char(kIac)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char c : data) {
        out.append(c);
        if (static_cast<quint8>(c) == kIac)
            out.append(c);
    }
    return out;
}

QByteArray TelnetCodec::command(quint8 verb, quint8 option) {
    const char bytes[] = {char(kIac), char(verb), char(option)};
    return QByteArray(bytes, sizeof bytes);
}

QByteArray TelnetCodec::subnegotiation(quint8 option, const QByteArray& payload) {
    QByteArray out;
    out.append(char(kIac)).append(char(kSb)).append(char(option));
    out.append(escape(payload));
    out.append(char(kIac)).append(char(kSe));
    return out;
}

} // namespace ktr
