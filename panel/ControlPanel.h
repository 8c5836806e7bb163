#pragma once

#include "link/InstrumentLink.h"
#include "panel/AppState.h"
#include "panel/ErrorReport.h"
#include "panel/LinkStatus.h"
#include "panel/PanelModel.h"
#include "panel/PollCycle.h"
#include "panel/ReplyHandler.h"
#include "panel/SetpointCommands.h"
#include "trend/ReadingRecorder.h"
#include "panel/TickSchedule.h"

#include <QObject>
#include <QTimer>
#include <functional>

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

    // The link buttons. In serial mode Connect opens the source's port when it is not open
    // (never found at start, opened in the I/O dialog, or closed when its device went away);
    // when that fails it raises the open error and stays disconnected.
    void connectLink();
    void disconnectLink();
    bool connected() const { return model_.visible(Control::BitBtn8); }
    bool pollRunning() const { return polling_; }
    // The poll timer: a single shot armed anew after each tick (benchmarks watch its ticks).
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

    // The link as the status bar shows it.
    const LinkStatus& status() const { return status_; }
    QString linkText();
    // The clock of the "last reply" age; tests set their own.
    using Clock = LinkStatus::Clock;
    void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    Clock::time_point now() const { return now_(); }

signals:
    // A line received on any port, after the reply handler has dispatched it (or, while the
    // poll is stopped, only logged it).
    void lineHandled(int port, const QByteArray& line);
    // The link's state, its last reply or a queued command changed.
    void statusChanged();

private:
    void onLineReceived(int port, const QByteArray& line);
    void startPoll();
    void stopPoll();
    void onPollTimer();
    void armPollTimer(TickSchedule::Clock::time_point due);
    // A disconnect the operator did not ask for: logged with its reason.
    void disconnectFor(LinkStatus::State why, const QString& reason);
    void onSourcePortLost(const QString& reason);
    void setStatus(LinkStatus::State state, const QString& reason = {});
    // The general error report, once the event loop is back: never from inside a tick or a
    // received line, where a modal box would hold up the lines and the poll behind it.
    void showErrorLater(const QString& message);
    // Notes the time when the reply handler took a reply since the last look.
    void noteReplies();

    AppState& state_;
    InstrumentLink& link_;
    ErrorSink& errors_;
    PanelModel model_;
    ReadingRecorder readings_;
    ReplyHandler replies_;
    PollCycle poll_;
    SetpointCommands commands_;
    QTimer pollTimer_;
    TickSchedule schedule_{PollCycle::kTickInterval};
    bool polling_ = false;
    LinkStatus status_;
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
    quint64 repliesSeen_ = 0;
};

} // namespace ktr
