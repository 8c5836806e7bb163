#pragma once

#include "export/CalcModule.h"
#include "export/ExportActions.h"
#include "export/SpreadsheetExport.h"
#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/PortMap.h"
#include "panel/AppState.h"
#include "panel/ControlPanel.h"
#include "panel/InfoWindows.h"
#include "panel/MainWindow.h"
#include "panel/MessageBoxErrorSink.h"
#include "panel/MessageBoxQuestion.h"
#include "panel/SingleCopyLock.h"

#include <memory>

namespace ktr {

// Everything the running program owns, created in the start order: the splash, the program-wide
// records, the link, the control panel and the main window. main() makes one and runs the event
// loop; the start-up benchmark and the tests make one too.
class Program {
public:
    // What a test replaces; the running program takes the defaults.
    struct Options {
        ErrorSink* errors = nullptr;        // the general error report; default message boxes
        YesNoQuestion* questions = nullptr; // default message boxes
        QString deviceFolder;               // where serial devices are numbered; default /dev
    };

    // Needs a QApplication. Shows the splash and the main window, unless the operator chose to
    // quit because another copy runs in this folder (see started()).
    Program();
    explicit Program(const Options& options);
    ~Program();

    // False when the operator chose to leave this copy at start: nothing else was created.
    bool started() const { return window_ != nullptr; }
    MainWindow& window() { return *window_; }
    ControlPanel& panel() { return *panel_; }
    SplashWindow* splash() const { return splash_.get(); }
    // What the "Send to Excel" and "Excel Options" buttons of both step windows call.
    ExportActions& exportActions() { return *exportActions_; }

private:
    MessageBoxErrorSink boxErrors_;
    MessageBoxQuestion boxQuestions_;
    ErrorSink* errors_ = &boxErrors_;
    std::unique_ptr<SingleCopyLock> copyLock_;
    std::unique_ptr<SplashWindow> splash_;
    AppState state_;
    CommLog log_;
    std::unique_ptr<GpibLibrary> gpib_;
    std::unique_ptr<PortMap> portMap_;
    std::unique_ptr<InstrumentLink> link_;
    std::unique_ptr<ControlPanel> panel_;
    std::unique_ptr<MainWindow> window_;
    CalcModule calcModule_;
    std::unique_ptr<SpreadsheetExport> spreadsheet_;
    std::unique_ptr<ExportActions> exportActions_;
};

} // namespace ktr
