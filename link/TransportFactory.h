#pragma once

#include "link/PortMap.h"
#include "link/Transport.h"

#include <memory>

namespace ktr {

// Makes the Transport that a port map entry stands for: a local device for a link or an
// automatically numbered node, a socket for a network address.
class TransportFactory {
public:
    // `path` is what the port's number resolves to (PortMap::devicePath); `comNumber` names the
    // port in error texts; `readBufferSize` bounds what is read ahead of the line layer.
    static std::unique_ptr<Transport> make(const PortMap::MapEntry& entry, const QString& path,
                                           int comNumber, qint64 readBufferSize);
};

} // namespace ktr
