/*
 * Turns SIGINT and SIGTERM into a call on the owner's event loop through a socket pair: the
 * handler writes one byte to one end, and a QSocketNotifier on the other end reads it and runs the
 * action.
 */
#include "link/TerminationSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ktr {

#ifdef Q_OS_UNIX
namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void onTerminationSignals(QObject& owner, std::function<void()> action) {
    // A second call does nothing once the pair exists; when socketpair fails, the signals keep
    // their default handling.
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner,
                     [notifier, action = std::move(action)] {
                         char byte = 0;
                         [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
                         // Disabled after the first byte, so later signals do not run the action
                         // again.
                         notifier->setEnabled(false);
                         action();
                     });
    struct sigaction handler {};
    handler.sa_handler = onTerminationSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    sigaction(SIGINT, &handler, nullptr);
    sigaction(SIGTERM, &handler, nullptr);
}
#else
void onTerminationSignals(QObject&, std::function<void()>) {}
#endif

} // namespace ktr
