#pragma once

#include "panel/AppState.h"
#include "panel/PanelModel.h"

#include <array>

namespace ktr {

// The main window's layout operations and the groups of controls they work on.
namespace PanelLayout {

// Readings of phase 1, 2 and 3 in the order U, I, P, S, IP, PF, CF.
extern const std::array<Control, 7> kPhase1Readings;
extern const std::array<Control, 7> kPhase2Readings;
extern const std::array<Control, 7> kPhase3Readings;
extern const std::array<Control, 8> kCommonSettings;
extern const std::array<Control, 15> kPerPhaseSettings;
// C.C. of phase 1..3, then O.L. of phase 1..3.
extern const std::array<Control, 6> kFlagIndicators;

// Every reading and setting field "0.000"; Label1 shown, Label28 hidden; flags hidden.
void resetReadings(PanelModel& model);
// measEnd 9, readbackEnd 43; Label1 shown; phase 2 and 3 readings and per-phase settings disabled.
void showSinglePhaseLayout(PanelModel& model, PollState& poll);
// measEnd 23, readbackEnd 58; Label28 shown; the same fields enabled.
void showThreePhaseLayout(PanelModel& model, PollState& poll);

} // namespace PanelLayout
} // namespace ktr
