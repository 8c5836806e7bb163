// KTR Control: the program's entry point.

#include "link/TerminationSignals.h"
#include "panel/ErrorReport.h"
#include "panel/MessageBoxErrorSink.h"
#include "panel/Program.h"

#include <QApplication>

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

} // namespace

int main(int argc, char** argv) {
    KtrApplication app(argc, argv);
    // Recorded with every run in the results database.
    QCoreApplication::setApplicationVersion(QStringLiteral(KTR_PROGRAM_VERSION));
    ktr::Program program;
    if (!program.started())
        return 0; // the operator left a second copy at start
    QObject::connect(&program.window(), &ktr::MainWindow::closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    // Ctrl+C or a termination request closes the main window the normal way, so the ports are
    // released and the settings saved.
    QWidget& window = program.window();
    ktr::onTerminationSignals(window, [&window] { window.close(); });
    return app.exec();
}
