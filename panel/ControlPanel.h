#pragma once

#include "link/InstrumentLink.h"
#include "panel/AppState.h"
#include "panel/ErrorReport.h"
#include "panel/PanelModel.h"
#include "panel/PollCycle.h"
#include "panel/ReplyHandler.h"
#include "panel/SetpointCommands.h"
#include "trend/ReadingRecorder.h"

#include <QObject>
#include <QTimer>

namespace ktr {

// The main window's behaviour without its widgets: the start-up steps, Connect and Disconnect,
// the poll timer, routing of received lines, and closing down. The window shows `model()` and
// forwards the operator's actions here.
class ControlPanel : public QObject {
    Q_OBJECT
public:

    ControlPanel(AppState& state, InstrumentLink& link, ErrorSink& errors,
                 QObject* parent = nullptr);

    AppState& state() { return state_; }
    InstrumentLink& link() { return link_; }
    PanelModel& model() { return model_; }
    ReplyHandler& replies() { return replies_; }
    PollCycle& poll() { return poll_; }
    SetpointCommands& commands() { return commands_; }
    // The readings of the poll gathered for the trend plot and the readings log.
    ReadingRecorder& readings() { return readings_; }
    ErrorSink& errors() { return errors_; }

    // The creation steps of the main window: start values, layout, settings from `settingsPath`,
    // ports, probe, poll table. A failing step is reported and the later steps still run, so the
    // window is usable (for instance to pick another port).
    void initialise(const QString& settingsPath);

    // The link buttons.
    void connectLink();
    void disconnectLink();
    bool connected() const { return model_.visible(Control::BitBtn8); }
    bool pollRunning() const { return pollTimer_.isActive(); }
    // The 60 ms poll timer (benchmarks watch its ticks).
    const QTimer& pollTimer() const { return pollTimer_; }
    // Stops the poll and shows "Connect" without the rest of Disconnect (the I/O dialog's port
    // switch).
    void stopPollForPortSwitch();

    // "QUIT": stop the poll and release the GPIB device.
    void quit();
    // The window's close: close the source's and first meter's ports, save the settings.
    void closeDown(const QString& settingsPath);

    // One poll tick (the timer calls it).
    void tick();

signals:
    // A line received on any port, after the reply handler has dispatched it.
    void lineHandled(int port, const QByteArray& line);

private:
    void onLineReceived(int port, const QByteArray& line);

    AppState& state_;
    InstrumentLink& link_;
    ErrorSink& errors_;
    PanelModel model_;
    ReadingRecorder readings_;
    ReplyHandler replies_;
    PollCycle poll_;
    SetpointCommands commands_;
    QTimer pollTimer_;
};

} // namespace ktr
