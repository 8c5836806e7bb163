/*
 * Keeps the text, visibility and enabled state of each named control. It emits changed only when a
 * stored value actually differs. The name table comes from the same control list as the enum, so
 * both keep one order.
 */
#include "panel/PanelModel.h"

namespace ktr {

const char* controlName(Control c) {
    static constexpr const char* names[] = {
#define KTR_CONTROL_NAME(name) #name,
        KTR_PANEL_CONTROLS(KTR_CONTROL_NAME)
#undef KTR_CONTROL_NAME
    };
    const int i = static_cast<int>(c);
    // Control::Count or any cast value outside the list yields an empty name instead of reading
    // past the table.
    return i >= 0 && i < kControlCount ? names[i] : "";
}

PanelModel::PanelModel(QObject* parent) : QObject(parent) {}

// Writing the same text again emits nothing, so a repeated reading causes no signal.
void PanelModel::setText(Control c, const QString& text) {
    if (state(c).text == text)
        return;
    state(c).text = text;
    emit changed(c);
}

void PanelModel::setVisible(Control c, bool visible) {
    if (state(c).visible == visible)
        return;
    state(c).visible = visible;
    emit changed(c);
}

void PanelModel::setEnabled(Control c, bool enabled) {
    if (state(c).enabled == enabled)
        return;
    state(c).enabled = enabled;
    emit changed(c);
}

// Emits changed up to twice, once for each control whose visibility really changes.
void PanelModel::showOneOf(Control shown, Control hidden) {
    setVisible(shown, true);
    setVisible(hidden, false);
}

} // namespace ktr
