#pragma once

#include "tool/CommandConsole.h"
#include "tool/FactoryConfig.h"

#include <QWidget>
#include <functional>

class QButtonGroup;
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

    // Shows the window, centred on `anchor` the first time.
    void showCentredOn(QWidget* anchor);

    // Where errors raised by this window's handlers go (the program's general error report).
    // Without one they are only written as warnings.
    void setErrorReport(ErrorReport report) { errorReport_ = std::move(report); }

    CommandConsole& console() { return console_; }
    FactoryConfig& factoryConfig() { return config_; }

    // Handlers of the window's controls.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Timer1Timer();
    // Up and Down step through the commands sent; returns true when the key was used.
    bool Edit3KeyDown(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildConsoleRow();
    QWidget* buildErrorArea();
    QWidget* buildFactoryPanel();
    QGroupBox* buildRadioGroup(const QString& name, const QString& caption,
                               const QStringList& items, QButtonGroup*& group);
    void appendError(const QString& line);
    void updateErrorCaption();
    void reported(const std::function<void()>& step);

    CommLog& log_;
    CommandConsole console_;
    FactoryConfig config_;
    ErrorReport errorReport_;

    LogView* memo_ = nullptr;
    QToolButton* errToggle_ = nullptr;
    QListWidget* errBox_ = nullptr;
    QLineEdit* edit3_ = nullptr;
    QPushButton* button2_ = nullptr;
    QComboBox* comboBox1_ = nullptr;
    QButtonGroup* voltageGroup_ = nullptr;
    QButtonGroup* frequencyGroup_ = nullptr;
    QPushButton* button3_ = nullptr;
    QPushButton* button1_ = nullptr;
    QTimer* timer1_ = nullptr;
    bool placed_ = false;
};

} // namespace ktr
