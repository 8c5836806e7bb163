#pragma once

#include <QStatusBar>
#include <QTimer>

class QLabel;

namespace ktr {

class ControlPanel;

// The main window's status bar: the link and the device it resolves to, its state with the
// reason of a disconnect the operator did not ask for, the age of the source's last reply, and
// a command that waits for the next Connect. It reads the control panel's link status; a slow
// timer keeps the reply age current.
class LinkStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 500;

    explicit LinkStatusBar(ControlPanel& panel, QWidget* parent = nullptr);

    // Reads the status again (the timer and every status change call it).
    void refresh();

private:
    ControlPanel& panel_;
    QLabel* link_;
    QLabel* state_;
    QLabel* reply_;
    QLabel* queued_;
    QTimer timer_;
    bool trouble_ = false;
};

} // namespace ktr
