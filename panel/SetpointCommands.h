#pragma once

#include "link/InstrumentLink.h"
#include "panel/AppState.h"
#include "panel/PanelModel.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>

namespace ktr {

// Turns the operator's setpoints and button clicks into commands for the source. Setpoints and
// switch commands are queued into the poll's operator slot and go out at its next command tick;
// the peak-current reset of "IP-Auto" is queued by a 200 ms timer into the timer slot. Only the
// three device-state buttons send at once (they are usable only while disconnected).
class SetpointCommands : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kIpAutoInterval{200};

    SetpointCommands(AppState& state, PanelModel& model, InstrumentLink& link,
                     QObject* parent = nullptr);

    // Enter in a setting field; the window has put the typed text into the model first. The text
    // must be one number with "." as the decimal point (the common fields take no sign); anything
    // else is refused with KtrError saying what is expected, nothing is queued and the field
    // keeps the text.
    // The per-phase frequency fields queue nothing: the source has no per-phase frequency
    // setting. Other controls are ignored. A degree sign after the number of an angle field (as
    // the read-back shows it) is dropped before the check.
    void fieldEntered(Control field);
    // Whether Enter in this field sends a setting (the per-phase frequencies only show theirs).
    static bool sendsOnEnter(Control field);
    // A click on a switch, IP-Clear, range, OT1, IP-Auto or device-state button. A click on a
    // control the window shows hidden or disabled is ignored. The state buttons raise KtrError
    // ("Port not open") when the source's serial port is closed.
    void buttonClicked(Control button);

    // Timer3's tick: queue the peak-current reset.
    void ipAutoTick();
    bool ipAutoOn() const { return timer3_.isActive(); }

    // Queues a command into the operator slot (replacing one still pending).
    void queueUserCommand(const QByteArray& command);

private:
    void setIpAuto(bool on);
    void sendStateCommand(const QByteArray& command);

    AppState& state_;
    PanelModel& model_;
    InstrumentLink& link_;
    QTimer timer3_;
};

} // namespace ktr
