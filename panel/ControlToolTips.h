#pragma once

#include "panel/PanelModel.h"

#include <QString>

namespace ktr {

// What each control of the main window means, for its tooltip: readings and settings with
// their unit, the flag indicators, and what a state button shows and does. Empty for a control
// that needs none.
QString controlToolTip(Control c);

// The tooltip of a row caption ("P:" twice: active and apparent power), by the label's object
// name; empty when it has none.
QString captionToolTip(const QString& labelName);

} // namespace ktr
