#pragma once

#include <QObject>
#include <QString>
#include <array>

namespace ktr {

// The main window's controls that the program logic writes, by their names.
#define KTR_PANEL_CONTROLS(X)                                                                      \
    /* readings of phase 1, 2, 3 */                                                                \
    X(Edit1) X(Edit2) X(Edit5) X(Edit6) X(Edit7) X(Edit8) X(Edit9)                                 \
    X(Edit24) X(Edit25) X(Edit26) X(Edit27) X(Edit28) X(Edit29) X(Edit30)                          \
    X(Edit31) X(Edit32) X(Edit33) X(Edit34) X(Edit35) X(Edit36) X(Edit37)                          \
    /* settings common to all phases */                                                            \
    X(Edit14) X(Edit15) X(Edit16) X(Edit17) X(Edit18) X(Edit21) X(Edit22) X(Edit23)               \
    /* per-phase settings */                                                                       \
    X(Edit38) X(Edit39) X(Edit40) X(Edit41) X(Edit42) X(Edit43) X(Edit44) X(Edit45) X(Edit46)      \
    X(Edit47) X(Edit48) X(Edit49) X(Edit50) X(Edit51) X(Edit52)                                    \
    /* state number, captions */                                                                   \
    X(Edit3) X(Label1) X(Label28) X(Label15)                                                       \
    /* switch pairs and link buttons */                                                            \
    X(BitBtn1) X(BitBtn2) X(BitBtn3) X(BitBtn4) X(BitBtn5) X(BitBtn6) X(BitBtn7) X(BitBtn8)        \
    X(BitBtn9) X(BitBtn10)                                                                         \
    /* flag indicators: C.C. phase 1..3, O.L. phase 1..3 */                                        \
    X(BitBtn11) X(BitBtn12) X(BitBtn13) X(BitBtn14) X(BitBtn15) X(BitBtn16)                        \
    X(Button1) X(Button4) X(Button5) X(Button6) X(Button7) X(Button8) X(Button16) X(Button18)      \
    X(Button20)

enum class Control {
#define KTR_CONTROL_ENUM(name) name,
    KTR_PANEL_CONTROLS(KTR_CONTROL_ENUM)
#undef KTR_CONTROL_ENUM
        Count
};

constexpr int kControlCount = static_cast<int>(Control::Count);

// The object name of a control ("Edit14").
const char* controlName(Control c);

// What the main window shows: the text, visibility and enabled state of each named control. The
// logic writes it; the window mirrors it and passes the operator's input back in. It holds no
// widget, so tests read it directly.
class PanelModel : public QObject {
    Q_OBJECT
public:
    explicit PanelModel(QObject* parent = nullptr);

    const QString& text(Control c) const { return state(c).text; }
    bool visible(Control c) const { return state(c).visible; }
    bool enabled(Control c) const { return state(c).enabled; }

    void setText(Control c, const QString& text);
    void setVisible(Control c, bool visible);
    void setEnabled(Control c, bool enabled);
    // Shows `shown` and hides `hidden`: the two buttons of a pair that share one place.
    void showOneOf(Control shown, Control hidden);

signals:
    void changed(ktr::Control c);

private:
    struct State {
        QString text;
        bool visible = true;
        bool enabled = true;
    };
    const State& state(Control c) const { return states_[static_cast<int>(c)]; }
    State& state(Control c) { return states_[static_cast<int>(c)]; }

    std::array<State, kControlCount> states_;
};

} // namespace ktr
