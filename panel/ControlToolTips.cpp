/*
 * Builds the tooltip text for the main window's controls and row captions from constant tables.
 * controlToolTip searches three tables in turn: the grid of measured readings (by phase and
 * quantity), the setting fields, then the fixed button texts. The first match gives the text, and
 * no match gives an empty string. Setting fields ask SetpointCommands whether Enter sends them,
 * which picks between an editing hint and a note that the value is only reported. captionToolTip
 * matches a label's object name against a table of its own.
 */
#include "panel/ControlToolTips.h"

#include "panel/SetpointCommands.h"

#include <array>

namespace ktr {

namespace {

using C = Control;

// Name and unit of one reading row. An empty unit makes withUnit leave the text without a
// parenthesis.
struct Quantity {
    const char* name; // "Voltage"
    const char* unit; // "V", or "" for a ratio
};

// The readings of one phase, in the order of the rows U, I, P, P, IP, PF, CF.
constexpr std::array<Quantity, 7> kReadingQuantities{{
    {"Voltage", "V"},
    {"Current", "A"},
    {"Active power", "W"},
    {"Apparent power", "VA"},
    {"Peak current", "A"},
    {"Power factor", ""},
    {"Crest factor", ""},
}};

// Rows are phases 1 to 3 and columns follow kReadingQuantities. For example, kReadings[1][2] is
// Edit26, which gives "Active power of phase 2, measured (W)".
constexpr std::array<std::array<Control, 7>, 3> kReadings{{
    {C::Edit1, C::Edit2, C::Edit5, C::Edit6, C::Edit7, C::Edit8, C::Edit9},
    {C::Edit24, C::Edit25, C::Edit26, C::Edit27, C::Edit28, C::Edit29, C::Edit30},
    {C::Edit31, C::Edit32, C::Edit33, C::Edit34, C::Edit35, C::Edit36, C::Edit37},
}};

// One setting field. A phase of 0 leaves "of phase N" out of the text.
struct SettingTip {
    Control control;
    const char* name;
    const char* unit;
    int phase; // 0: all phases
};

// Searched only after kReadings, so a control listed in both tables would get the reading text.
constexpr SettingTip kSettings[] = {
    {C::Edit14, "AC voltage", "V", 0},       {C::Edit18, "DC voltage", "V", 0},
    {C::Edit15, "Current", "A", 0},          {C::Edit17, "Frequency", "Hz", 0},
    {C::Edit22, "Phase angle", "\u00B0", 0}, {C::Edit16, "Power limit", "W", 0},
    {C::Edit21, "Current limit", "A", 0},    {C::Edit23, "Current limit time", "s", 0},
    {C::Edit38, "AC voltage", "V", 1},       {C::Edit39, "AC voltage", "V", 2},
    {C::Edit40, "AC voltage", "V", 3},       {C::Edit41, "DC voltage", "V", 1},
    {C::Edit42, "DC voltage", "V", 2},       {C::Edit43, "DC voltage", "V", 3},
    {C::Edit44, "Current", "A", 1},          {C::Edit45, "Current", "A", 2},
    {C::Edit46, "Current", "A", 3},          {C::Edit47, "Frequency", "Hz", 1},
    {C::Edit48, "Frequency", "Hz", 2},       {C::Edit49, "Frequency", "Hz", 3},
    {C::Edit50, "Phase angle", "\u00B0", 1}, {C::Edit51, "Phase angle", "\u00B0", 2},
    {C::Edit52, "Phase angle", "\u00B0", 3},
};

struct ButtonTip {
    Control control;
    const char* text;
};

// These texts are returned as they stand; no unit or phase is added.
constexpr ButtonTip kButtons[] = {
    {C::BitBtn11, "C.C.: phase 1 is in constant-current operation"},
    {C::BitBtn12, "C.C.: phase 2 is in constant-current operation"},
    {C::BitBtn13, "C.C.: phase 3 is in constant-current operation"},
    {C::BitBtn14, "O.L.: phase 1 is overloaded"},
    {C::BitBtn15, "O.L.: phase 2 is overloaded"},
    {C::BitBtn16, "O.L.: phase 3 is overloaded"},
    {C::BitBtn7, "Connect: start polling the source"},
    {C::BitBtn8, "Disconnect: stop polling the source"},
    {C::BitBtn1, "The output is off. Click to switch it on."},
    {C::BitBtn2, "The output is on. Click to switch it off."},
    {C::BitBtn4, "The auxiliary output is off. Click to switch it on."},
    {C::BitBtn3, "The auxiliary output is on. Click to switch it off."},
    {C::BitBtn6, "The phase switch is off. Click to switch it on."},
    {C::BitBtn5, "The phase switch is on. Click to switch it off."},
    {C::BitBtn10, "Automatic clearing of the peak current is off. Click to switch it on."},
    {C::BitBtn9, "Automatic clearing of the peak current is on. Click to switch it off."},
    {C::Button16, "Clear the stored peak current"},
    {C::Button5, "Click to switch the current range to x10"},
    {C::Button6, "Click to switch the current range to x1"},
    {C::Button7, "Click to switch OT1 off"},
    {C::Button8, "Click to switch OT1 on"},
    {C::Button1, "Recall the device state with the number in \"State Nr.\" (while disconnected)"},
    {C::Button4, "Store the device state under the number in \"State Nr.\" (while disconnected)"},
    {C::Button18, "Recall device state 0 (while disconnected)"},
    {C::Button20, "End the program (Ctrl+Q)"},
    {C::Edit3, "Number of a stored device state"},
};

struct CaptionTip {
    const char* label;
    const char* text;
};

// Matched by the label's object name, so the two "P:" captions are told apart as Label5 and
// Label6.
constexpr CaptionTip kCaptions[] = {
    {"Label3", "Voltage (V)"},      {"Label4", "Current (A)"},
    {"Label5", "Active power (W)"}, {"Label6", "Apparent power (VA)"},
    {"Label7", "Peak current (A)"}, {"Label8", "Power factor"},
    {"Label9", "Crest factor"},
};

// The unit must not be null, since it is dereferenced; the tables use "" for no unit. For example,
// "Current" with "A" gives "Current (A)".
QString withUnit(const QString& text, const char* unit) {
    return *unit ? text + QStringLiteral(" (") + QString::fromUtf8(unit) + QLatin1Char(')') : text;
}

} // namespace

// A linear search through each table; the controls are compared by value.
QString controlToolTip(Control c) {
    for (int phase = 0; phase < 3; ++phase)
        for (std::size_t i = 0; i < kReadingQuantities.size(); ++i)
            if (kReadings[phase][i] == c)
                return withUnit(QStringLiteral("%1 of phase %2, measured")
                                    .arg(QLatin1StringView(kReadingQuantities[i].name))
                                    .arg(phase + 1),
                                kReadingQuantities[i].unit);
    for (const SettingTip& s : kSettings) {
        if (s.control != c)
            continue;
        // For example, name "Current" with phase 2 gives "Current of phase 2", and phase 0 gives
        // just "Current".
        const QString what =
            s.phase == 0
                ? QString::fromLatin1(s.name)
                : QStringLiteral("%1 of phase %2").arg(QLatin1StringView(s.name)).arg(s.phase);
        // A setting the source reports but no command sets (the per-phase frequencies).
        if (!SetpointCommands::sendsOnEnter(c))
            return withUnit(what + QStringLiteral(" setting"), s.unit) +
                   QStringLiteral(", as the source reports it: the field F sets all phases");
        // The unit sits before the suffix. For example, name Frequency, phase 2, unit Hz gives
        // text that begins "Frequency of phase 2 setting (Hz)".
        return withUnit(what + QStringLiteral(" setting"), s.unit) +
               QStringLiteral(": type a value and press Enter to send it");
    }
    for (const ButtonTip& b : kButtons)
        if (b.control == c)
            return QString::fromLatin1(b.text);
    // A control that is in none of the three tables.
    return {};
}

// An exact, case-sensitive comparison with each label name; the first match wins.
QString captionToolTip(const QString& labelName) {
    for (const CaptionTip& t : kCaptions)
        if (labelName == QLatin1StringView(t.label))
            return QString::fromLatin1(t.text);
    return {};
}

} // namespace ktr
