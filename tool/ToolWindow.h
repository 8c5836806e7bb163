#pragma once

#include "tool/CommLogRecorder.h"
#include "tool/CommandConsole.h"
#include "tool/FactoryConfig.h"
#include "tool/SaveFileDialog.h"

#include <QWidget>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QToolButton;

namespace ktr {

class CommLog;
class InstrumentLink;
class LogView;

// The service window: communication log, command console, GPIB error list, factory
// configuration. Created hidden with the main window; the logo click shows it and "Close" hides
// it again with its contents kept. The window only owns widgets and forwards: sending lives in
// CommandConsole, the configuration transfer in FactoryConfig, the lines in CommLog.
class ToolWindow : public QWidget {
    Q_OBJECT
public:
    using ErrorReport = std::function<void(const QString& message)>;

    ToolWindow(CommLog& log, InstrumentLink& link, QWidget* parent = nullptr);

    // Shows the window, beside `anchor` the first time (where the screen has room).
    void showBeside(QWidget* anchor);

    // Where errors raised by this window's handlers go (the program's general error report).
    // Without one they are only written as warnings.
    void setErrorReport(ErrorReport report) { errorReport_ = std::move(report); }

    // How the window asks for a file to write (tests answer in place of the dialog).
    void setSaveFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }

    CommandConsole& console() { return console_; }
    CommLogRecorder& logRecorder() { return recorder_; }
    FactoryConfig& factoryConfig() { return config_; }

    // Handlers of the window's controls.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Timer1Timer();
    // Up and Down step through the commands sent; returns true when the key was used.
    bool Edit3KeyDown(int key);
    // "Save log…": the log as it stands into a file.
    void SaveLogClick();
    // "Log to file": every line from now on into a file, with its time.
    void LogToFileToggled(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildConsoleRow();
    QWidget* buildLogFileRow();
    QWidget* buildErrorArea();
    QWidget* buildFactoryPanel();
    QGroupBox* buildRadioGroup(const QString& name, const QString& caption,
                               const QStringList& items, QButtonGroup*& group);
    void appendError(const QString& line);
    void updateErrorCaption();
    void reported(const std::function<void()>& step);
    void showError(const QString& message);

    CommLog& log_;
    CommandConsole console_;
    FactoryConfig config_;
    CommLogRecorder recorder_;
    ErrorReport errorReport_;
    SaveFileChooser chooseFile_ = chooseSaveFile;

    LogView* memo_ = nullptr;
    QToolButton* errToggle_ = nullptr;
    QListWidget* errBox_ = nullptr;
    QLineEdit* edit3_ = nullptr;
    QPushButton* button2_ = nullptr;
    QPushButton* saveLog_ = nullptr;
    QCheckBox* logToFile_ = nullptr;
    QComboBox* comboBox1_ = nullptr;
    QButtonGroup* voltageGroup_ = nullptr;
    QButtonGroup* frequencyGroup_ = nullptr;
    QPushButton* button3_ = nullptr;
    QPushButton* button1_ = nullptr;
    QTimer* timer1_ = nullptr;
    bool placed_ = false;
};

} // namespace ktr
