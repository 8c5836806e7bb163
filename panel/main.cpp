// KTR Control: the program's entry point.

#include "panel/ErrorReport.h"
#include "panel/MessageBoxErrorSink.h"
#include "panel/Program.h"

#include <QApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The last line of defence of the general error report: an error that escapes an event handler
// is shown and the program goes on.
class KtrApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        bool handled = false;
        ktr::runReported(sink_, [&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }

private:
    ktr::MessageBoxErrorSink sink_;
};

#ifdef Q_OS_UNIX
// Ctrl+C in the terminal or a termination request closes the main window the normal way, so the
// ports are released and the settings saved. The signal handler only writes one byte.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void closeOnTerminationSignals(QWidget& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#endif

} // namespace

int main(int argc, char** argv) {
    KtrApplication app(argc, argv);
    ktr::Program program;
    if (!program.started())
        return 0; // the operator left a second copy at start
    QObject::connect(&program.window(), &ktr::MainWindow::closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
#ifdef Q_OS_UNIX
    closeOnTerminationSignals(program.window());
#endif
    return app.exec();
}
