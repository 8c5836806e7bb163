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
    static constexpr int kRefreshMs = 1000;

    explicit LinkStatusBar(ControlPanel& panel, QWidget* parent = nullptr);

    // Reads the whole status again (every status change calls it).
    void refresh();
    // Only what changes with time: the reply age and a waiting command (the timer calls it).
    void refreshAge();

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
