/*
 * Holds the main window's control groups and the three layout operations that write them into the
 * panel model. resetReadings clears every reading and setting field and hides the flags. The two
 * layout functions set the poll bounds that PollCycle::tick uses to wrap its index. They also
 * enable or disable the phase 2 and 3 fields. Each write passes through the PanelModel setters, so
 * only real changes reach the window.
 */
#include "panel/PanelLayout.h"

namespace ktr::PanelLayout {

using C = Control;

const std::array<Control, 7> kPhase1Readings{C::Edit1, C::Edit2, C::Edit5, C::Edit6,
                                             C::Edit7, C::Edit8, C::Edit9};
const std::array<Control, 7> kPhase2Readings{C::Edit24, C::Edit25, C::Edit26, C::Edit27,
                                             C::Edit28, C::Edit29, C::Edit30};
const std::array<Control, 7> kPhase3Readings{C::Edit31, C::Edit32, C::Edit33, C::Edit34,
                                             C::Edit35, C::Edit36, C::Edit37};
const std::array<Control, 8> kCommonSettings{C::Edit14, C::Edit18, C::Edit15, C::Edit17,
                                             C::Edit22, C::Edit16, C::Edit21, C::Edit23};
const std::array<Control, 15> kPerPhaseSettings{
    C::Edit38, C::Edit39, C::Edit40, C::Edit41, C::Edit42, C::Edit43, C::Edit44, C::Edit45,
    C::Edit46, C::Edit47, C::Edit48, C::Edit49, C::Edit50, C::Edit51, C::Edit52};
const std::array<Control, 6> kFlagIndicators{C::BitBtn11, C::BitBtn12, C::BitBtn13,
                                             C::BitBtn14, C::BitBtn15, C::BitBtn16};

namespace {
// N is deduced from the array, so the same helper serves the 7-, 8- and 15-entry groups.
template <std::size_t N> void setTexts(PanelModel& model, const std::array<Control, N>& cs) {
    for (Control c : cs)
        model.setText(c, QStringLiteral("0.000"));
}

// Phase 1 readings and the common settings are never touched here, so they stay enabled in both
// layouts.
void enableUpperPhases(PanelModel& model, bool enabled) {
    for (const auto* group : {&kPhase2Readings, &kPhase3Readings})
        for (Control c : *group)
            model.setEnabled(c, enabled);
    for (Control c : kPerPhaseSettings)
        model.setEnabled(c, enabled);
}
} // namespace

// Changes no enabled state and no poll bound, so the current layout's greying of phases 2 and 3
// survives a reset.
void resetReadings(PanelModel& model) {
    setTexts(model, kPhase1Readings);
    setTexts(model, kPhase2Readings);
    setTexts(model, kPhase3Readings);
    setTexts(model, kCommonSettings);
    setTexts(model, kPerPhaseSettings);
    model.showOneOf(C::Label1, C::Label28);
    for (Control c : kFlagIndicators)
        model.setVisible(c, false);
}

// With measEnd 9, the tick jumps from index 10 to the command places, so the meas2 and meas3
// queries (10 to 23) are never sent.
void showSinglePhaseLayout(PanelModel& model, PollState& poll) {
    poll.measEnd = PollState::kSinglePhaseMeasEnd;
    poll.readbackEnd = PollState::kSinglePhaseReadbackEnd;
    model.showOneOf(C::Label1, C::Label28);
    enableUpperPhases(model, false);
}

// With measEnd 23, indices 10 to 23 are polled too, and the read-back runs on to 58 to cover the
// Sour1..3 settings.
void showThreePhaseLayout(PanelModel& model, PollState& poll) {
    poll.measEnd = PollState::kThreePhaseMeasEnd;
    poll.readbackEnd = PollState::kThreePhaseReadbackEnd;
    model.showOneOf(C::Label28, C::Label1);
    enableUpperPhases(model, true);
}

} // namespace ktr::PanelLayout
