#include "panel/SetpointCommands.h"

#include "link/DeviceText.h"
#include "link/NumberText.h"

namespace ktr {

namespace {

using C = Control;

struct FieldRow {
    Control field;
    const char* prefix;
    bool numberOnly; // digits and "." only: the common settings take no sign
    bool angle = false; // read back with a degree sign after the number
};

// The setting fields and the command each one queues on Enter. The per-phase frequency fields
// (Edit47 to Edit49) are missing on purpose: the source reads per-phase frequencies back but
// has no command to set them, and the common frequency field already sets all phases.
constexpr FieldRow kFields[] = {
    {C::Edit14, "SOUR:VOLTAC,", true},   {C::Edit18, "SOUR:VOLTDC,", true},
    {C::Edit15, "SOUR:CURR,", true},     {C::Edit17, "SOUR:FREQ,", true},
    {C::Edit22, "SOUR:PHAS,", true, true},     {C::Edit16, "SOUR:POWMAX,", true},
    {C::Edit21, "SOUR:CURRMAX,", true},  {C::Edit23, "SOUR:CURRTIME,", true},
    {C::Edit38, "SOUR1:VOLTAC,", false}, {C::Edit39, "SOUR2:VOLTAC,", false},
    {C::Edit40, "SOUR3:VOLTAC,", false}, {C::Edit41, "SOUR1:VOLTDC,", false},
    {C::Edit42, "SOUR2:VOLTDC,", false}, {C::Edit43, "SOUR3:VOLTDC,", false},
    {C::Edit44, "SOUR1:CURR,", false},   {C::Edit45, "SOUR2:CURR,", false},
    {C::Edit46, "SOUR3:CURR,", false},   {C::Edit50, "SOUR1:PHAS,", false, true},
    {C::Edit51, "SOUR2:PHAS,", false, true}, {C::Edit52, "SOUR3:PHAS,", false, true},
};

struct ButtonRow {
    Control button;
    const char* command;
    // The pairs whose state the source is not asked for switch at the click.
    Control show = C::Count;
    Control hide = C::Count;
};

// The buttons that queue one command. Output, AUX and phase buttons keep their visibility: the
// read-back after the command shows the other button of the pair once the source has switched.
constexpr ButtonRow kButtons[] = {
    {C::BitBtn1, "OUTP,1\n"},
    {C::BitBtn2, "OUTP,0\n"},
    {C::BitBtn3, "OUTP:AUX,0\n"},
    {C::BitBtn4, "OUTP:AUX,1\n"},
    {C::BitBtn5, "OUTP:PHASON,0\n"},
    {C::BitBtn6, "OUTP:PHASON,1\n"},
    {C::Button16, "SOUR:CURRCLR\n"},
    {C::Button5, "SOUR:CURRRNG,1\n", C::Button6, C::Button5},
    {C::Button6, "SOUR:CURRRNG,0\n", C::Button5, C::Button6},
    {C::Button7, "OUTP:OT1,0\n", C::Button8, C::Button7},
    {C::Button8, "OUTP:OT1,1\n", C::Button7, C::Button8},
};

const char* const kPeakCurrentReset = "SOUR:CURRCLR\n";
constexpr QChar kDegree{0x00B0};

} // namespace

SetpointCommands::SetpointCommands(AppState& state, PanelModel& model, InstrumentLink& link,
                                   QObject* parent)
    : QObject(parent), state_(state), model_(model), link_(link) {
    timer3_.setTimerType(Qt::PreciseTimer);
    timer3_.setInterval(kIpAutoInterval);
    connect(&timer3_, &QTimer::timeout, this, &SetpointCommands::ipAutoTick);
}

bool SetpointCommands::sendsOnEnter(Control field) {
    for (const FieldRow& row : kFields)
        if (row.field == field)
            return true;
    return false;
}

void SetpointCommands::fieldEntered(Control field) {
    if (!model_.enabled(field))
        return;
    for (const FieldRow& row : kFields) {
        if (row.field != field)
            continue;
        // An angle field shows its read-back with the degree sign; an edit of that value keeps
        // the sign, which is the field's unit, not part of the number the source takes.
        if (row.angle && model_.text(field).endsWith(kDegree))
            model_.setText(field, model_.text(field).chopped(1));
        // A setting without its value, or with a typo cut off, would set the source to a value
        // nobody asked for (a source reads an empty number as 0): the entry is refused and the
        // field keeps it for correction.
        const QString text = model_.text(field).trimmed();
        readTypedNumber(text, row.numberOnly ? TypedForm::Unsigned : TypedForm::Signed);
        queueUserCommand(row.prefix + toDevice(text) + '\n');
        return;
    }
}

void SetpointCommands::buttonClicked(Control button) {
    if (!model_.visible(button) || !model_.enabled(button))
        return;
    for (const ButtonRow& row : kButtons) {
        if (row.button != button)
            continue;
        queueUserCommand(row.command);
        if (row.show != C::Count)
            model_.showOneOf(row.show, row.hide);
        return;
    }
    switch (button) {
    case C::BitBtn10: // "IP-Auto OFF" shown: switch it on
        setIpAuto(true);
        break;
    case C::BitBtn9:
        setIpAuto(false);
        break;
    case C::Button1:
        sendStateCommand("*RCL," + toDevice(model_.text(C::Edit3)) + '\n');
        break;
    case C::Button4:
        sendStateCommand("*SAV," + toDevice(model_.text(C::Edit3)) + '\n');
        break;
    case C::Button18:
        sendStateCommand("*RCL,0\n");
        break;
    default:
        break;
    }
}

void SetpointCommands::ipAutoTick() {
    PollState& poll = state_.poll;
    poll.autoCommand = kPeakCurrentReset;
    poll.autoCommandPending = true;
}

void SetpointCommands::queueUserCommand(const QByteArray& command) {
    PollState& poll = state_.poll;
    poll.userCommand = command;
    poll.userCommandPending = true;
}

void SetpointCommands::setIpAuto(bool on) {
    if (on) {
        model_.showOneOf(C::BitBtn9, C::BitBtn10);
        timer3_.start();
    } else {
        model_.showOneOf(C::BitBtn10, C::BitBtn9);
        timer3_.stop();
    }
}

void SetpointCommands::sendStateCommand(const QByteArray& command) {
    if (!link_.serialMode()) {
        link_.openGpibDevice(state_.io.gpibAddress, state_.io.ioType);
        link_.log().clearErrors();
    }
    // Serial: straight onto the source's port ("Port not open" when closed). GPIB: one exchange,
    // skipped while the link is busy.
    link_.sendToSource(command);
    link_.releaseGpibDevice();
}

} // namespace ktr
