#include "link/Transport.h"

#include <QIODevice>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace ktr {

bool Transport::takeInWaiting(QIODevice& device, qintptr handle) {
#ifdef Q_OS_UNIX
    pollfd ready{static_cast<int>(handle), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        device.waitForReadyRead(0); // reads what is there and announces it through readyRead
        return true;
    }
#else
    Q_UNUSED(device);
    Q_UNUSED(handle);
#endif
    return false;
}

} // namespace ktr
