#pragma once

#include "panel/PanelModel.h"
#include "testrun/window/TestWindow.h"

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>

class QLineEdit;
class QAbstractButton;

namespace ktr {

class ControlPanel;
class ErrorSink;
class ToolWindow;
class DeviceInfoWindow;
class LinkStatusBar;

// "KTR-Control": readings on the left, settings on the right, link and output buttons below, the
// menu on top. It mirrors the panel model and forwards the operator's actions; it decides
// nothing itself.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(ControlPanel& panel, ErrorSink& errors, QString settingsPath,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The nominal size; the window grows where its texts need more room.
    static constexpr QSize kNominalSize{851, 763};

    ToolWindow* toolWindow() const { return tool_; }
    // Shows the window at the size its contents need, centred on the screen.
    void showCentred();
    QWidget* control(Control c) const { return widgets_[static_cast<int>(c)]; }

    // The menu actions (also reachable from tests).
    void openTestWindow();
    void openIoConfig();
    void openSequenceTable();
    void openDeviceInfo();
    void openAbout();
    void showToolWindow();
    // The test window while it is open, else null.
    TestWindow* testWindow() const { return testWindow_; }

signals:
    // The window has closed: the program ends (even while the splash is still up).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildReadings();
    QWidget* buildSettings();
    QWidget* buildButtons();
    void buildMenu();
    QWidget* field(Control c, bool reading);
    QAbstractButton* button(Control c, const QString& caption, const QString& colour = {});
    void bind(Control c, QWidget* w);
    void mirror(Control c);
    void guarded(const std::function<void()>& action);
    // Follows the link's state: readings greyed while disconnected (the layout's own greying of
    // unused phases stays).
    void showLinkState();

    ControlPanel& panel_;
    ErrorSink& errors_;
    QString settingsPath_;
    std::array<QWidget*, kControlCount> widgets_{};
    ToolWindow* tool_ = nullptr;
    QPointer<TestWindow> testWindow_;
    LinkStatusBar* statusBar_ = nullptr;
    // The other button of each pair that shares one place (Control::Count: none).
    std::array<Control, kControlCount> partner_ = [] {
        std::array<Control, kControlCount> none{};
        none.fill(Control::Count);
        return none;
    }();
};

} // namespace ktr
