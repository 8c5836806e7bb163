#pragma once

#include <QString>

namespace ktr {

// The address that a port map entry may hold instead of a link to a device: an instrument on the
// network, reached over a raw socket ("tcp://HOST:PORT") or through a serial device server that
// speaks Telnet with the serial port option ("rfc2217://HOST:PORT"). HOST is a name, an IPv4
// address or an IPv6 address in brackets ("[fe80::1]").
struct PortAddress {
    enum class Scheme { Tcp, Rfc2217 };

    Scheme scheme = Scheme::Tcp;
    QString host; // without the brackets of an IPv6 address
    quint16 port = 0;

    // The address as the operator writes it, e.g. "tcp://127.0.0.1:5025", "rfc2217://[::1]:2217".
    QString text() const;

    // Parses one address. On failure returns false and puts into `reason` what is wrong with it,
    // in words for the operator ("no port after the host", "port 65536 out of range 1 to 65535").
    static bool parse(const QString& text, PortAddress& address, QString& reason);
    // Whether a text looks like an address at all (it names a scheme): then it is an address or
    // a malformed one, never a device path.
    static bool looksLikeAddress(const QString& text);
};

} // namespace ktr
