#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace ktr {

class CommLog;
class InstrumentLink;

// The service window: communication log, command console, GPIB error list, factory
// configuration. Created hidden with the main window; the logo click shows it.
class ToolWindow : public QWidget {
    Q_OBJECT
public:
    ToolWindow(CommLog& log, InstrumentLink& link, QWidget* parent = nullptr);

    // Shows the window, centred on `anchor` the first time.
    void showCentredOn(QWidget* anchor);

private:
    CommLog& log_;
    InstrumentLink& link_;
    QPlainTextEdit* memo_ = nullptr;
    bool placed_ = false;
};

} // namespace ktr
