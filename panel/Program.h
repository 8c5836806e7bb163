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
#include "panel/MainWindow.h"
#include "panel/InfoWindows.h"
#include "panel/MessageBoxErrorSink.h"

#include <QPointer>
#include <memory>

namespace ktr {

// Everything the running program owns, created in the start order: the splash, the program-wide
// records, the link, the control panel and the main window. main() makes one and runs the event
// loop; the start-up benchmark makes one too.
class Program {
public:
    // Needs a QApplication. Shows the splash and the main window.
    Program();
    ~Program();

    MainWindow& window() { return *window_; }
    ControlPanel& panel() { return *panel_; }
    SplashWindow* splash() const { return splash_; }
    // What the "Send to Excel" and "Excel Options" buttons of both step windows call.
    ExportActions& exportActions() { return *exportActions_; }

private:
    MessageBoxErrorSink errors_;
    QPointer<SplashWindow> splash_;
    AppState state_;
    CommLog log_;
    std::unique_ptr<GpibLibrary> gpib_;
    PortMap portMap_;
    std::unique_ptr<InstrumentLink> link_;
    std::unique_ptr<ControlPanel> panel_;
    std::unique_ptr<MainWindow> window_;
    CalcModule calcModule_;
    std::unique_ptr<SpreadsheetExport> spreadsheet_;
    std::unique_ptr<ExportActions> exportActions_;
};

} // namespace ktr
