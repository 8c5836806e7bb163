#include "link/TransportFactory.h"

#include "link/SerialTransport.h"

namespace ktr {

std::unique_ptr<Transport> TransportFactory::make(const PortMap::MapEntry& entry,
                                                  const QString& path, int comNumber,
                                                  qint64 readBufferSize) {
    Q_UNUSED(entry);
    Q_UNUSED(comNumber);
    return std::make_unique<SerialTransport>(path, readBufferSize);
}

} // namespace ktr
