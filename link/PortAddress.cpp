/*
 * Turns the operator's text of a network instrument address into scheme, host and port, and back
 * again with text(). parse walks the text left to right: the scheme before "://", then a bracketed
 * IPv6 host or a name or IPv4 host up to the first colon, then the port. Each failure stops with a
 * reason in the operator's words.
 */
#include "link/PortAddress.h"

#include <QHostAddress>

namespace ktr {

namespace {

const QLatin1StringView kSchemeEnd("://");

struct SchemeName {
    PortAddress::Scheme scheme;
    const char* name;
};

// text() and parse() both go through this table, so a scheme's spelling is kept only here.
constexpr SchemeName kSchemes[] = {
    {PortAddress::Scheme::Tcp, "tcp"},
    {PortAddress::Scheme::Rfc2217, "rfc2217"},
};

// A host name: labels of letters, digits and hyphens, separated by dots, none empty, none
// starting or ending with a hyphen. Also takes a dotted IPv4 address.
bool validHostName(const QString& host) {
    // A trailing dot, as in "host.", makes an empty last label and is refused.
    constexpr qsizetype kMaxName = 253;
    constexpr qsizetype kMaxLabel = 63;
    if (host.isEmpty() || host.size() > kMaxName)
        return false;
    for (const QStringView label : QStringView(host).split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > kMaxLabel || label.front() == QLatin1Char('-') ||
            label.back() == QLatin1Char('-'))
            return false;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                            (u >= '0' && u <= '9') || u == '-';
            if (!ok)
                return false;
        }
    }
    return true;
}

// A host made of digits and dots only must be a whole IPv4 address: "10.0.0" or "300.1.1.1" is
// a mistake, not a name.
bool digitsAndDots(const QString& host) {
    // An empty host passes here, but parse refuses an empty host before it asks.
    for (const QChar c : host)
        if (!c.isDigit() && c != QLatin1Char('.'))
            return false;
    return true;
}

} // namespace

QString PortAddress::text() const {
    QString scheme;
    for (const SchemeName& s : kSchemes)
        if (s.scheme == this->scheme)
            scheme = QLatin1StringView(s.name);
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return scheme + kSchemeEnd + shownHost + QLatin1Char(':') + QString::number(port);
}

bool PortAddress::looksLikeAddress(const QString& text) {
    return text.contains(kSchemeEnd);
}

bool PortAddress::parse(const QString& text, PortAddress& address, QString& reason) {
    const qsizetype schemeEnd = text.indexOf(kSchemeEnd);
    if (schemeEnd < 0) {
        reason =
            QStringLiteral("not an address of the form tcp://HOST:PORT or rfc2217://HOST:PORT");
        return false;
    }
    const QString scheme = text.left(schemeEnd);
    bool known = false;
    for (const SchemeName& s : kSchemes) {
        if (scheme.compare(QLatin1StringView(s.name), Qt::CaseInsensitive) == 0) {
            // The scheme is written before the rest is checked, so a failed parse may leave it
            // changed; host and port are set only on success.
            address.scheme = s.scheme;
            known = true;
        }
    }
    if (!known) {
        reason = QStringLiteral("unknown kind of address '%1' (tcp or rfc2217)").arg(scheme);
        return false;
    }
    const QString rest = text.mid(schemeEnd + kSchemeEnd.size());
    QString host;
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) {
            reason = QStringLiteral("no ']' after the IPv6 address");
            return false;
        }
        // The host runs from '[' to the first ']'. A zone such as "[fe80::1%eth0]" is refused even
        // when QHostAddress accepts it.
        host = rest.mid(1, close - 1);
        QHostAddress ip;
        if (!ip.setAddress(host) || ip.protocol() != QAbstractSocket::IPv6Protocol ||
            host.contains(QLatin1Char('%'))) {
            reason = QStringLiteral("'%1' is no IPv6 address").arg(host);
            return false;
        }
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(QLatin1Char(':'))) {
            reason = after.isEmpty() ? QStringLiteral("no port after the host")
                                     : QStringLiteral("':' and a port expected after the host");
            return false;
        }
        portText = after.mid(1);
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            reason = QStringLiteral("no port after the host");
            return false;
        }
        host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (portText.contains(QLatin1Char(':'))) {
            reason = QStringLiteral("an IPv6 address goes in brackets: [address]:port");
            return false;
        }
        if (host.isEmpty()) {
            reason = QStringLiteral("no host before the port");
            return false;
        }
        const bool ipv4 = digitsAndDots(host);
        QHostAddress ip;
        // Needing exactly three dots refuses a shortened form such as "10.0.0".
        if ((ipv4 && (!ip.setAddress(host) || ip.protocol() != QAbstractSocket::IPv4Protocol ||
                      host.count(QLatin1Char('.')) != 3)) ||
            (!ipv4 && !validHostName(host))) {
            reason = QStringLiteral("'%1' is no host name or IPv4 address").arg(host);
            return false;
        }
    }
    if (portText.isEmpty()) {
        reason = QStringLiteral("no port after the host");
        return false;
    }
    for (const QChar c : portText) {
        // QChar::isDigit also takes digits of other scripts, so the value is limited to ASCII.
        if (!c.isDigit() || c.unicode() > 127) {
            reason = QStringLiteral("'%1' is no port number").arg(portText);
            return false;
        }
    }
    bool ok = false;
    // Ten digits at most still fit a qlonglong; a longer text gets -1 and the range message.
    // Leading zeros pass ("0080" is 80), while "0" and "65536" are refused.
    const qlonglong port = portText.size() <= 10 ? portText.toLongLong(&ok) : -1;
    if (!ok || port < 1 || port > 65535) {
        reason = QStringLiteral("port %1 out of range 1 to 65535").arg(portText);
        return false;
    }
    address.host = host;
    address.port = static_cast<quint16>(port);
    return true;
}

} // namespace ktr
