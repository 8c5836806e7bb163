#pragma once

#include "panel/PanelModel.h"
#include "tool/RefreshPace.h"
#include "tool/SaveFileDialog.h"
#include "testrun/window/TestWindow.h"

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QAbstractButton;

namespace ktr {

class ControlPanel;
class ExportActions;
class ErrorSink;
class ToolWindow;
class ReadingField;
class DeviceInfoWindow;
class TrendWindow;
class LinkStatusBar;
class ResultsRecorder;
class ResultsWindow;
struct RunReport;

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
    // What the spreadsheet buttons of the sequence and test windows call; without it they stay
    // disabled.
    void setExportActions(ExportActions* actions) { exportActions_ = actions; }
    void openTestWindow();
    // "Test" → "Results…": the results window (one at a time, beside the others).
    void openResults();
    // A run of the results database in the test window, as a report.
    void openRunAsReport(const RunReport& report);
    // "Setup" → "Results database…"; an accepted change takes effect at once.
    void openResultsSettings();
    // (Re)starts recording as the setting says.
    void startResults();
    void openIoConfig();
    void openSequenceTable();
    void openDeviceInfo();
    void openAbout();
    void showToolWindow();
    void showTrendWindow();
    // "Log readings…": asks for a file and starts logging; chosen again, stops.
    void logReadingsToggled(bool on);

    TrendWindow* trendWindow() const { return trend_; }
    // How this window and the Tool window ask for a file to write (tests answer in its place).
    void setSaveFileChooser(SaveFileChooser chooser);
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
    void runTestWindow(const RunReport* report);
    QWidget* field(Control c, bool reading);
    QAbstractButton* button(Control c, const QString& caption, const QString& colour = {});
    void bind(Control c, QWidget* w);
    void mirror(Control c);
    void guarded(const std::function<void()>& action);
    // Follows the link's state: readings greyed while disconnected (the layout's own greying of
    // unused phases stays).
    void showLinkState();
    // Paints the readings that changed since their last paint.
    void showReadings();

    ControlPanel& panel_;
    ErrorSink& errors_;
    QString settingsPath_;
    std::array<QWidget*, kControlCount> widgets_{};
    ToolWindow* tool_ = nullptr;
    // Readings come one per poll tick: the fields that changed are painted together a few times
    // a second.
    std::vector<ReadingField*> readings_;
    RefreshPace readingsPace_{[this] { showReadings(); }};
    TrendWindow* trend_ = nullptr;
    QAction* logReadings_ = nullptr;
    SaveFileChooser chooseFile_ = chooseSaveFile;
    QPointer<TestWindow> testWindow_;
    ExportActions* exportActions_ = nullptr;
    LinkStatusBar* statusBar_ = nullptr;
    // Records the test window's runs in the results database of the setting (none when off).
    std::unique_ptr<ResultsRecorder> results_;
    QLabel* resultsStatus_ = nullptr;
    QPointer<ResultsWindow> resultsWindow_;
    // The other button of each pair that shares one place (Control::Count: none).
    std::array<Control, kControlCount> partner_ = [] {
        std::array<Control, kControlCount> none{};
        none.fill(Control::Count);
        return none;
    }();
};

} // namespace ktr
