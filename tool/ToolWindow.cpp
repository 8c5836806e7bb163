/*
 * Builds the service window's widgets and wires each control to the command console, the factory
 * configuration transfer and the log recorder, which the window owns and leaves all real work to.
 * The GPIB error list mirrors the log's errors: it is filled from them here, then fed by
 * errorAppended and emptied by errorsCleared, and it is kept to the log's line bound. Every
 * handler runs its work through reported(), so a KtrError or std::exception becomes a message for
 * the error report instead of leaving the slot. The configuration transfer is paced by timer1_,
 * which runs only while FactoryConfig reports it is running, and each timeout calls tick().
 */
#include "tool/ToolWindow.h"

#include "link/CommLog.h"
#include "link/InstrumentLink.h"
#include "link/FileReplace.h"
#include "link/KtrError.h"
#include "tool/LogView.h"
#include "tool/WindowPlace.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace ktr {

namespace {
constexpr int kWidth = 511;
constexpr int kHeight = 651;
const char* const kInitialCommand = "*idn?";
} // namespace

ToolWindow::ToolWindow(CommLog& log, InstrumentLink& link, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), log_(log),
      console_(log, link.sourcePort(), &link.queries()), config_(log, link.sourcePort()),
      recorder_(log) {
    setObjectName(QStringLiteral("ToolWindow"));
    setWindowTitle(QStringLiteral("Tool"));
    resize(kWidth, kHeight);

    // The build functions below set edit3_, button2_, button3_, saveLog_, logToFile_ and errBox_,
    // so they must run before any of the connects further down use those pointers.
    auto* layout = new QVBoxLayout(this);
    // The log's own lines, bounded by the log: the view holds only what is on screen.
    memo_ = new LogView(log_, this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(memo_, 1);
    layout->addWidget(buildLogFileRow());
    layout->addWidget(buildErrorArea());
    layout->addWidget(buildConsoleRow());
    layout->addWidget(buildFactoryPanel());

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    button1_ = new QPushButton(QStringLiteral("Close"), this);
    button1_->setObjectName(QStringLiteral("Button1"));
    closeRow->addWidget(button1_);
    layout->addLayout(closeRow);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    // A precise timer keeps the spacing between transfer ticks close to
    // FactoryConfig::kCommandInterval.
    timer1_->setTimerType(Qt::PreciseTimer);
    timer1_->setInterval(FactoryConfig::kCommandInterval);

    // Errors logged before this window existed are listed first; the connection that follows then
    // keeps the list in step with the log.
    for (const QString& line : log_.errors())
        appendError(line);
    connect(&log_, &CommLog::errorAppended, this, &ToolWindow::appendError);
    connect(&log_, &CommLog::errorsCleared, this, [this] {
        // clear() does not refresh the caption by itself, so the caption would otherwise keep
        // showing the old count.
        errBox_->clear();
        updateErrorCaption();
    });

    connect(button1_, &QPushButton::clicked, this, &ToolWindow::Button1Click);
    connect(button2_, &QPushButton::clicked, this, &ToolWindow::Button2Click);
    // Pressing Enter in the command field sends the command, just as the button does.
    connect(edit3_, &QLineEdit::returnPressed, this, &ToolWindow::Button2Click);
    connect(button3_, &QPushButton::clicked, this, &ToolWindow::Button3Click);
    connect(timer1_, &QTimer::timeout, this, &ToolWindow::Timer1Timer);
    connect(&config_, &FactoryConfig::runningChanged, this, [this](bool running) {
        // A restart during a transfer emits nothing: the timer keeps its rhythm.
        if (running)
            timer1_->start();
        else
            timer1_->stop();
    });
    // The filter sees Up and Down before QLineEdit handles them; see eventFilter and Edit3KeyDown.
    edit3_->installEventFilter(this);
    connect(saveLog_, &QPushButton::clicked, this, &ToolWindow::SaveLogClick);
    connect(logToFile_, &QCheckBox::toggled, this, &ToolWindow::LogToFileToggled);
    connect(&recorder_, &CommLogRecorder::failed, this, [this](const QString& message) {
        // Unchecking the box emits toggled(false), so LogToFileToggled stops the recorder and
        // resets the tool tip before the message is shown.
        logToFile_->setChecked(false);
        showError(message);
    });
}

QWidget* ToolWindow::buildLogFileRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    saveLog_ = new QPushButton(QStringLiteral("Save log\u2026"), row);
    saveLog_->setObjectName(QStringLiteral("SaveLogButton"));
    saveLog_->setAutoDefault(false);
    logToFile_ = new QCheckBox(QStringLiteral("Log to file"), row);
    logToFile_->setObjectName(QStringLiteral("LogToFileBox"));
    logToFile_->setToolTip(QStringLiteral("Writes every new log line to a file, with its time"));
    layout->addWidget(saveLog_);
    layout->addWidget(logToFile_);
    layout->addStretch(1);
    return row;
}

QWidget* ToolWindow::buildErrorArea() {
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    errToggle_ = new QToolButton(area);
    errToggle_->setObjectName(QStringLiteral("ErrToggle"));
    errToggle_->setCheckable(true);
    errToggle_->setAutoRaise(true);
    errToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    errToggle_->setArrowType(Qt::RightArrow);
    errBox_ = new QListWidget(area);
    errBox_->setObjectName(QStringLiteral("ErrBox"));
    errBox_->setUniformItemSizes(true);
    // The list starts folded; the toggle's handler below shows or hides it and turns the arrow to
    // match.
    errBox_->setVisible(false);
    layout->addWidget(errToggle_);
    layout->addWidget(errBox_);
    connect(errToggle_, &QToolButton::toggled, this, [this](bool unfolded) {
        errToggle_->setArrowType(unfolded ? Qt::DownArrow : Qt::RightArrow);
        errBox_->setVisible(unfolded);
    });
    // Sets the caption before any error arrives, so it reads "GPIB errors"; errBox_ must already
    // exist at this point.
    updateErrorCaption();
    return area;
}

QWidget* ToolWindow::buildConsoleRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    edit3_ = new QLineEdit(QString::fromLatin1(kInitialCommand), row);
    edit3_->setObjectName(QStringLiteral("Edit3"));
    button2_ = new QPushButton(QStringLiteral("Send Comand"), row);
    button2_->setObjectName(QStringLiteral("Button2"));
    layout->addWidget(edit3_, 1);
    layout->addWidget(button2_);
    return row;
}

// Each radio button's id in the group is its index in `items`, so checkedId() is the index into
// the variant table the items were taken from.
QGroupBox* ToolWindow::buildRadioGroup(const QString& name, const QString& caption,
                                       const QStringList& items, QButtonGroup*& group) {
    auto* box = new QGroupBox(caption, this);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), box);
        button->setObjectName(name + QLatin1Char('_') + QString::number(i));
        group->addButton(button, i);
        layout->addWidget(button);
    }
    // The group is exclusive, so once the first button is checked checkedId() never falls back to
    // -1; `items` must not be empty.
    group->button(0)->setChecked(true);
    return box;
}

QWidget* ToolWindow::buildFactoryPanel() {
    auto* panel = new QWidget(this);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* left = new QVBoxLayout;
    comboBox1_ = new QComboBox(panel);
    comboBox1_->setObjectName(QStringLiteral("ComboBox1"));
    // Editable with NoInsert: a typed text stays as currentText() for Button3Click but is never
    // added to the list.
    comboBox1_->setEditable(true);
    comboBox1_->setInsertPolicy(QComboBox::NoInsert);
    for (const auto& row : FactoryConfig::kModels)
        comboBox1_->addItem(QString::fromLatin1(row.model));
    comboBox1_->setCurrentIndex(0);
    button3_ = new QPushButton(QStringLiteral("Send Config"), panel);
    button3_->setObjectName(QStringLiteral("Button3"));
    left->addWidget(comboBox1_);
    left->addStretch(1);
    left->addWidget(button3_);
    layout->addLayout(left, 1);

    QStringList voltages;
    for (const auto& v : FactoryConfig::kVoltageVariants)
        voltages << QString::fromLatin1(v.name);
    QStringList frequencies;
    for (const auto& f : FactoryConfig::kFrequencyVariants)
        frequencies << QString::fromLatin1(f.name);
    // The radio ids are indexes into kVoltageVariants and kFrequencyVariants in table order, which
    // is what config_.start receives.
    layout->addWidget(buildRadioGroup(QStringLiteral("RadioGroup1"), QStringLiteral("Voltage"),
                                      voltages, voltageGroup_));
    layout->addWidget(buildRadioGroup(QStringLiteral("RadioGroup2"),
                                      QStringLiteral("Frequency"), frequencies,
                                      frequencyGroup_));
    return panel;
}

void ToolWindow::showBeside(QWidget* anchor) {
    // Only the first call with an anchor places the window; later calls just show and raise it
    // where it was left.
    if (!placed_ && anchor) {
        // Beside the main window where the screen has room, so the readings stay in view
        // (setGeometry, unlike move, places the client area).
        const QScreen* shown = anchor->screen();
        QRect area = geometry();
        if (shown)
            area = WindowPlace::beside(anchor->geometry(), area.size(), shown->availableGeometry());
        else
            area.moveCenter(anchor->geometry().center());
        setGeometry(area);
        placed_ = true;
    }
    show();
    raise();
}

void ToolWindow::appendError(const QString& line) {
    errBox_->addItem(line);
    // The same bound as the log: a GPIB link that fails on every poll cannot exhaust memory.
    while (errBox_->count() > log_.maxLines())
        delete errBox_->takeItem(0);
    // Scrolls only while the list is unfolded; a hidden list is left as it is.
    if (errBox_->isVisible())
        errBox_->scrollToBottom();
    updateErrorCaption();
}

void ToolWindow::updateErrorCaption() {
    const int n = errBox_->count();
    // With three errors listed, for example, the caption reads "GPIB errors (3)".
    errToggle_->setText(n == 0 ? QStringLiteral("GPIB errors")
                               : QStringLiteral("GPIB errors (%1)").arg(n));
}

// Returns straight away on success. Only KtrError and std::exception are caught, and KtrError is
// caught first so that its own message is used; any other exception passes on to the caller.
void ToolWindow::reported(const std::function<void()>& step) {
    QString message;
    try {
        step();
        return;
    } catch (const KtrError& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    }
    showError(message);
}

void ToolWindow::showError(const QString& message) {
    if (errorReport_)
        errorReport_(message);
    else
        qWarning("%s", qPrintable(message));
}

// Hiding rather than closing keeps the log, the history and the error list for the next
// showBeside.
void ToolWindow::Button1Click() { hide(); }

void ToolWindow::Button2Click() {
    reported([this] { console_.send(edit3_->text()); });
}

void ToolWindow::Button3Click() {
    reported([this] {
        // A typed text that names no model leaves the model table out of this transfer.
        config_.start(comboBox1_->currentText(), voltageGroup_->checkedId(),
                      frequencyGroup_->checkedId());
    });
}

void ToolWindow::Timer1Timer() {
    // A failing tick is only reported here; the timer is stopped only when FactoryConfig emits
    // runningChanged(false).
    reported([this] { config_.tick(); });
}

// Returns false for every other key, so eventFilter passes those keys on to the line edit.
bool ToolWindow::Edit3KeyDown(int key) {
    if (key == Qt::Key_Up)
        edit3_->setText(console_.historyUp(edit3_->text()));
    else if (key == Qt::Key_Down)
        edit3_->setText(console_.historyDown(edit3_->text()));
    else
        return false;
    return true;
}

void ToolWindow::SaveLogClick() {
    const QString path = chooseFile_(this, QStringLiteral("Save log"),
                                     QStringLiteral("Log files (*.log *.txt)"), QStringLiteral("log"));
    // An empty path from the chooser writes nothing.
    if (path.isEmpty())
        return;
    // Capturing by reference is fine here, because reported() runs the step before this function
    // returns.
    reported([&] { replaceFile(path, CommLogRecorder::logText(log_), LinkAtTarget::Follow); });
}

void ToolWindow::LogToFileToggled(bool on) {
    if (!on) {
        recorder_.stop();
        logToFile_->setToolTip(QStringLiteral("Writes every new log line to a file, with its time"));
        return;
    }
    const QString path = chooseFile_(this, QStringLiteral("Log to file"),
                                     QStringLiteral("Log files (*.log *.txt)"), QStringLiteral("log"));
    // Stays false when no path was chosen or when start() threw.
    bool started = false;
    if (!path.isEmpty())
        reported([&] {
            recorder_.start(path);
            started = true;
        });
    if (!started) {
        // Blocking signals stops the unchecking from coming back into this handler with on ==
        // false, which would stop a recorder that never started.
        const QSignalBlocker quiet(logToFile_);
        logToFile_->setChecked(false);
        return;
    }
    logToFile_->setToolTip(QStringLiteral("Writing the log to %1").arg(path));
}

// Only key presses on edit3_ that Edit3KeyDown uses are consumed; everything else goes on to
// QWidget.
bool ToolWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit3_ && event->type() == QEvent::KeyPress &&
        Edit3KeyDown(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace ktr
