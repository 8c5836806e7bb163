#pragma once

#include <QDialog>
#include <QTimer>
#include <array>

class QLabel;

namespace ktr {

struct DeviceIdentity;

// The splash window: shown first at start, on top, without buttons; it removes itself on the
// first tick of its 3000 ms timer, which cannot come before the event loop runs, so it stays
// until the main window is ready and for at least 3 s.
class SplashWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 3000;
    explicit SplashWindow(QWidget* parent = nullptr);
    // The timer's tick: the splash hides and removes itself.
    void tick();

private:
    QTimer timer_;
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
    DeviceInfoWindow(const DeviceIdentity& identity, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DeviceIdentity& identity_;
    std::array<QLabel*, 5> values_{};
    QTimer repaint_;
};

} // namespace ktr
