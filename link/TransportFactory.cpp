/*
 * Chooses the transport for a map entry: an RFC 2217 network entry first, then any other network
 * entry as plain TCP, and everything else as a local serial device at `path`.
 */
#include "link/TransportFactory.h"

#include "link/Rfc2217Transport.h"
#include "link/SerialTransport.h"
#include "link/TcpTransport.h"

namespace ktr {

std::unique_ptr<Transport> TransportFactory::make(const PortMap::MapEntry& entry,
                                                  const QString& path, int comNumber,
                                                  qint64 readBufferSize) {
    if (entry.kind == PortMap::MapEntry::Kind::Network &&
        entry.address.scheme == PortAddress::Scheme::Rfc2217)
        return std::make_unique<Rfc2217Transport>(entry.address, comNumber, readBufferSize);
    if (entry.kind == PortMap::MapEntry::Kind::Network)
        return std::make_unique<TcpTransport>(entry.address, comNumber, readBufferSize);
    // For a local device, entry.address and comNumber are not used.
    return std::make_unique<SerialTransport>(path, readBufferSize);
}

} // namespace ktr
