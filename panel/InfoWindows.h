#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <array>

class QLabel;

namespace ktr {

struct DeviceIdentity;

// The splash window: shown first at start, on top, without buttons. It hides once the main
// window has been shown and at least kHoldMs have passed since its creation, whichever comes
// last, whatever modal box runs in between. It never deletes itself (its owner does), and the
// operator cannot close it: Escape and the window manager's close do nothing.
class SplashWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 3000;
    explicit SplashWindow(QWidget* parent = nullptr);
    // The start-up has shown the main window: the splash may go once its time is up.
    void mainWindowShown();
    // The timer's tick: hides the splash when the main window is up and the time has passed;
    // a tick that comes early waits for the rest of the time.
    void tick();
    // The program is ending (its main window closed): the splash goes at once, so that it does
    // not refuse the close that ends the program.
    void programEnds() {
        if (!done_)
            finish();
    }
    // Milliseconds since the splash was created.
    qint64 shownMs() const { return since_.elapsed(); }
    bool done() const { return done_; }
    // How long it was shown, once it has gone (-1 before).
    qint64 hiddenAfterMs() const { return hiddenAfterMs_; }

public slots:
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finish();

    QTimer timer_;
    QElapsedTimer since_;
    bool mainWindowShown_ = false;
    bool done_ = false;
    qint64 hiddenAfterMs_ = -1;
};

// The about box: logo, maker, program name, version, "Close".
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
};

// "Device Info": what the connected source reported about itself. It copies the identity into
// its labels whenever it repaints, so it follows the poll while it is open.
class DeviceInfoWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kNominalSize{247, 183};
    DeviceInfoWindow(const DeviceIdentity& identity, QWidget* parent = nullptr);
    // Copies the identity into the labels; true when a text changed.
    bool refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DeviceIdentity& identity_;
    std::array<QLabel*, 5> values_{};
    QTimer repaint_;
};

} // namespace ktr
