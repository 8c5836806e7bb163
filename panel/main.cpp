// KTR Control: the program's entry point.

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
    ktr::Program program;
    return app.exec();
}
