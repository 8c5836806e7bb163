/*
 * Shows the link, its state, the reply age and a waiting command in four plain-text labels.
 * refresh reads everything again on each statusChanged signal, and a one-second timer calls
 * refreshAge for the two texts that change with time. A label gets setText only when its text
 * differs, so an unchanged status does not repaint it.
 */
#include "panel/LinkStatusBar.h"

#include "panel/ControlPanel.h"

#include <QLabel>

namespace ktr {

namespace {
QLabel* part(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text, so a reason or device name that holds markup characters is shown as typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

LinkStatusBar::LinkStatusBar(ControlPanel& panel, QWidget* parent)
    : QStatusBar(parent), panel_(panel), link_(part("StatusLink", this)),
      state_(part("StatusState", this)), reply_(part("StatusReply", this)),
      queued_(part("StatusQueued", this)) {
    setObjectName(QStringLiteral("StatusBar1"));
    setSizeGripEnabled(false);
    link_->setToolTip(QStringLiteral("The link to the source"));
    state_->setToolTip(QStringLiteral("State of the link"));
    reply_->setToolTip(QStringLiteral("Time since the source last answered"));
    queued_->setToolTip(QStringLiteral("A command that waits for the next Connect"));
    addWidget(link_);
    // The state label takes the spare width; the waiting command and the reply age stay at the
    // right.
    addWidget(state_, 1);
    addPermanentWidget(queued_);
    addPermanentWidget(reply_);
    connect(&panel_, &ControlPanel::statusChanged, this, &LinkStatusBar::refresh);
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, &LinkStatusBar::refreshAge);
    timer_.start();
    // Fills the labels before the first signal or tick arrives.
    refresh();
}

void LinkStatusBar::refresh() {
    const LinkStatus& status = panel_.status();
    const auto set = [](QLabel* label, const QString& text) {
        if (label->text() != text)
            label->setText(text);
    };
    set(link_, panel_.linkText());
    set(state_, status.stateText());
    // These three states count as trouble and turn the state text bold red.
    const bool trouble = status.state() == LinkStatus::State::NoReply ||
                         status.state() == LinkStatus::State::PortLost ||
                         status.state() == LinkStatus::State::PortNotOpen;
    // The style sheet is set only when trouble changes, not on every refresh.
    if (trouble != trouble_) {
        trouble_ = trouble;
        state_->setStyleSheet(trouble ? QStringLiteral("color: #b00000; font-weight: bold")
                                      : QString());
    }
    refreshAge();
}

void LinkStatusBar::refreshAge() {
    const QString age = panel_.status().replyAgeText(panel_.now());
    if (reply_->text() != age)
        reply_->setText(age);
    const QString queued = LinkStatus::queuedText(panel_.state().poll, panel_.pollRunning());
    if (queued_->text() != queued)
        queued_->setText(queued);
    // Hidden when empty, so it takes no room in the bar.
    queued_->setVisible(!queued.isEmpty());
}

} // namespace ktr
