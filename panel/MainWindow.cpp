/*
 * Builds the main window: the grid of readings for three phases, the setting fields, the
 * toggle-button pairs, the menu and the status bar. Each widget is registered under its Control by
 * bind, and mirror copies PanelModel's text, visibility and enabled state into it whenever the
 * model reports a change. Input flows the other way: typed text goes into the model, while Enter,
 * clicks and menu items reach the panel through guarded, which passes a thrown error to the
 * ErrorSink. The test window, sequence table and I/O dialog run modally after the link is
 * disconnected; the results recorder is rebuilt whenever its settings change.
 */
#include "panel/MainWindow.h"

#include "export/ExportActions.h"
#include "panel/ControlPanel.h"
#include "panel/ControlToolTips.h"
#include "panel/ErrorReport.h"
#include "panel/InfoWindows.h"
#include "panel/IoConfigDialog.h"
#include "panel/LinkStatusBar.h"
#include "panel/PanelLayout.h"
#include "panel/Logo.h"
#include "panel/TrendWindow.h"
#include "panel/ReadingField.h"
#include "link/KtrError.h"
#include "results/ResultsRecorder.h"
#include "results/ResultsSettings.h"
#include "results/RunRecording.h"
#include "results/window/ResultsSettingsDialog.h"
#include "results/window/ResultsWindow.h"
#include "sequence/SequenceDialogs.h"
#include "sequence/SequenceWindow.h"
#include "testrun/window/TestWindow.h"
#include "testrun/window/TestWindowFiles.h"
#include "tool/ToolWindow.h"
#include "tool/WindowPlace.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <optional>

#include <algorithm>

namespace ktr {

using C = Control;

namespace {

// The size is given in pixels, not points, so captions and fields keep the same pixel height
// whatever the desktop's point-to-pixel ratio.
QFont pixelFont(int pixels, bool bold = true) {
    QFont f;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLabel* caption(const char* name, const QString& text, QWidget* parent, int pixels = 21) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(pixelFont(pixels));
    // The tool tip is looked up by object name, so the name has to be set first.
    label->setToolTip(captionToolTip(label->objectName()));
    return label;
}

// One reading row: phase[p] is the field of phase p + 1.
struct FieldRow {
    const char* labelName;
    const char* caption;
    Control phase[3];
};

// The reading rows: caption and the fields of phase 1, 2, 3.
constexpr FieldRow kReadingRows[] = {
    {"Label3", "U:", {C::Edit1, C::Edit24, C::Edit31}},
    {"Label4", "I:", {C::Edit2, C::Edit25, C::Edit32}},
    {"Label5", "P:", {C::Edit5, C::Edit26, C::Edit33}},
    {"Label6", "P:", {C::Edit6, C::Edit27, C::Edit34}},
    {"Label7", "IP:", {C::Edit7, C::Edit28, C::Edit35}},
    {"Label8", "PF:", {C::Edit8, C::Edit29, C::Edit36}},
    {"Label9", "CF:", {C::Edit9, C::Edit30, C::Edit37}},
};

// One setting row; a null labelName means a field with no caption.
struct SettingRow {
    const char* labelName;
    const char* caption;
    Control field;
};

// The last entry has no caption and only adds the Edit23 field below the others.
constexpr SettingRow kSettingRows[] = {
    {"Label12", "AC:", C::Edit14},      {"Label13", "DC:", C::Edit18},
    {"StaticText1", "Irms:", C::Edit15}, {"Label14", "F:", C::Edit17},
    {"Label44", "\xC3\xB8:", C::Edit22}, {"StaticText3", "PMax:", C::Edit16},
    {"StaticText2", "IMax:", C::Edit21}, {nullptr, "", C::Edit23},
};

// Per-phase settings: one column per quantity, one row per phase.
struct PerPhaseColumn {
    const char* caption;
    Control phase[3];
};

// In buildSettings each entry becomes a grid row, and its three phases fill that row's column
// pairs.
constexpr PerPhaseColumn kPerPhaseColumns[] = {
    {"UAC", {C::Edit38, C::Edit39, C::Edit40}}, {"UDC", {C::Edit41, C::Edit42, C::Edit43}},
    {"IAC", {C::Edit44, C::Edit45, C::Edit46}}, {"F", {C::Edit47, C::Edit48, C::Edit49}},
    {"\xC3\xB8", {C::Edit50, C::Edit51, C::Edit52}},
};

// A linear search of the three phase lists; mirror uses it to grey readings while the link is
// down.
bool isReading(Control c) {
    for (const auto* phase : {&PanelLayout::kPhase1Readings, &PanelLayout::kPhase2Readings,
                              &PanelLayout::kPhase3Readings})
        if (std::find(phase->begin(), phase->end(), c) != phase->end())
            return true;
    return false;
}

// Wide enough for the eight characters the poll shows ("230.0000"), and no wider, so the window
// keeps its size.
void fitEightCharacters(QLineEdit* edit) {
    // Example: if "8888.888" is 96 px wide in this font, the field is between 104 and 112 px wide.
    const int text = QFontMetrics(edit->font()).horizontalAdvance(QStringLiteral("8888.888"));
    edit->setMinimumWidth(text + 8);
    edit->setMaximumWidth(text + 16);
}

} // namespace

MainWindow::MainWindow(ControlPanel& panel, ErrorSink& errors, QString settingsPath,
                       QWidget* parent)
    : QMainWindow(parent), panel_(panel), errors_(errors), settingsPath_(std::move(settingsPath)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("KTR-Control"));
    resize(kNominalSize);

    // The Tool window exists before anything can write to the log.
    tool_ = new ToolWindow(panel_.link().log(), panel_.link(), this);
    // Tool window errors reach the same ErrorSink as the main window's.
    tool_->setErrorReport([this](const QString& message) { errors_.showError(message); });
    tool_->hide();

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);

    auto* header = new QHBoxLayout;
    auto* logo = new QLabel(central);
    logo->setObjectName(QStringLiteral("Image1"));
    logo->setPixmap(logoPixmap());
    logo->setCursor(Qt::PointingHandCursor);
    // A click on the logo is caught in eventFilter, which recognises it by the name "Image1".
    logo->installEventFilter(this);
    logo->setToolTip(QStringLiteral("Tool window (Ctrl+T)"));
    header->addWidget(logo);
    auto* maker = caption("Label2", QString::fromLatin1(kMakerText), central);
    maker->setStyleSheet(QStringLiteral("color: blue"));
    header->addWidget(maker);
    header->addStretch();
    auto* model = caption("Label15", QStringLiteral("---"), central);
    model->setStyleSheet(QStringLiteral("color: green"));
    // Shows "---" until the model gives a text; mirror writes Label15 even when that text is
    // empty.
    bind(C::Label15, model);
    header->addWidget(model);
    outer->addLayout(header);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(16);
    middle->addWidget(buildReadings());
    middle->addWidget(buildSettings());
    outer->addLayout(middle);
    outer->addWidget(buildButtons());
    outer->addStretch();
    setCentralWidget(central);
    buildMenu();
    // The status bar is created before startResults, which adds its label to it.
    statusBar_ = new LinkStatusBar(panel_, this);
    setStatusBar(statusBar_);
    startResults();

    // Keys for what the mouse reaches elsewhere: QUIT and the Tool window behind the logo.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this,
            [this] { static_cast<QAbstractButton*>(control(C::Button20))->click(); });
    auto* toolKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(toolKey, &QShortcut::activated, this, &MainWindow::showToolWindow);

    // Every widget starts with the model's values before the first change arrives.
    for (int i = 0; i < kControlCount; ++i)
        mirror(static_cast<Control>(i));
    connect(&panel_.model(), &PanelModel::changed, this, &MainWindow::mirror);
    // The connected state decides whether readings are enabled, so a status change mirrors them
    // again.
    connect(&panel_, &ControlPanel::statusChanged, this, &MainWindow::showLinkState);
    showLinkState();

    // The keyboard starts on Connect.
    control(C::BitBtn7)->setFocus();
}

void MainWindow::showCentred() {
    // The nominal size is a minimum: the window takes what its texts need in the desktop's font,
    // and is centred at that size.
    if (QLayout* l = layout())
        l->activate();
    // Example: if kNominalSize were 640 x 480 and the size hint 700 x 450, the window would become
    // 700 x 480.
    resize(kNominalSize.expandedTo(minimumSizeHint()));
    if (const QScreen* screen = this->screen()) {
        // setGeometry places the client area (move would place the frame): the frame's sides
        // are alike, so the window is centred either way once the frame is known.
        QRect area = geometry();
        // moveCenter keeps the size and only moves the rectangle onto the screen's centre.
        area.moveCenter(screen->availableGeometry().center());
        setGeometry(area);
    }
    show();
}

// Only readings depend on panel_.connected() in mirror, so only they are mirrored again.
void MainWindow::showLinkState() {
    // Readings are greyed while nothing refreshes them.
    for (const auto* phase : {&PanelLayout::kPhase1Readings, &PanelLayout::kPhase2Readings,
                              &PanelLayout::kPhase3Readings})
        for (Control c : *phase)
            mirror(c);
}

MainWindow::~MainWindow() = default;

void MainWindow::showReadings() {
    // Each reading field in readings_ switches to its waiting display.
    for (ReadingField* field : readings_)
        field->showWaiting();
}

QWidget* MainWindow::field(Control c, bool reading) {
    if (reading) {
        // Readings change at every poll: a field that paints itself cheaply, only on a change.
        auto* shown = new ReadingField(this);
        shown->setFont(pixelFont(24));
        shown->setColours(QColor(0x00, 0xff, 0x00), QColor(0x4d, 0x80, 0x4d));
        shown->fitText(QStringLiteral("8888.888"));
        shown->setToolTip(controlToolTip(c));
        // All reading fields share the window's one readingsPace_ object.
        shown->setPace(&readingsPace_);
        // Kept in readings_ so that showReadings can reach every reading field.
        readings_.push_back(shown);
        bind(c, shown);
        return shown;
    }
    auto* edit = new QLineEdit(this);
    edit->setFont(pixelFont(24));
    fitEightCharacters(edit);
    // Colours by palette, not by style sheet: a style sheet makes every repaint of the field go
    // through the style sheet engine.
    QPalette colours = edit->palette();
    colours.setColor(QPalette::Base, QColor(0x40, 0x40, 0x40));
    colours.setColor(QPalette::Text, Qt::red);
    // The disabled colours keep the dark background when a setting is greyed.
    colours.setColor(QPalette::Disabled, QPalette::Base, QColor(0x40, 0x40, 0x40));
    colours.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa0, 0x50, 0x50));
    edit->setPalette(colours);
    edit->setToolTip(controlToolTip(c));
    // A setting the source only reports (no command sets it) is shown, not typed into.
    edit->setReadOnly(!SetpointCommands::sendsOnEnter(c));
    bind(c, edit);
    // The model holds what the operator typed, so a later read-back that brings the same
    // value as before still replaces the typed text.
    connect(edit, &QLineEdit::textEdited, this,
            [this, c](const QString& text) { panel_.model().setText(c, text); });
    connect(edit, &QLineEdit::returnPressed, this, [this, c, edit] {
        // The text goes into the model before fieldEntered, so the command sees the value that was
        // typed.
        panel_.model().setText(c, edit->text());
        guarded([&] { panel_.commands().fieldEntered(c); });
    });
    return edit;
}

QAbstractButton* MainWindow::button(Control c, const QString& text, const QString& colour) {
    auto* b = new QPushButton(text, this);
    // Space and the mouse press a button; a stray Return (meant for a setting field) must not
    // switch the output or drop the link.
    b->setAutoDefault(false);
    b->setToolTip(controlToolTip(c));
    if (!colour.isEmpty())
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; }").arg(colour));
    bind(c, b);
    return b;
}

QWidget* MainWindow::buildReadings() {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    // The Measure caption spans the caption column and the first phase column.
    grid->addWidget(caption("Label10", QStringLiteral("Measure:"), box, 24), 0, 0, 1, 2);
    const char* phaseNames[] = {"Label25", "Label26", "Label27"};
    for (int p = 0; p < 3; ++p)
        grid->addWidget(caption(phaseNames[p], QStringLiteral("Phase %1:").arg(p + 1), box), 1,
                        p + 1);
    int row = 2;
    for (const auto& r : kReadingRows) {
        grid->addWidget(caption(r.labelName, QString::fromLatin1(r.caption), box), row, 0);
        for (int p = 0; p < 3; ++p)
            grid->addWidget(field(r.phase[p], true), row, p + 1);
        ++row;
    }
    // Constant-current and overload indicators of each phase.
    const Control cc[] = {C::BitBtn11, C::BitBtn12, C::BitBtn13};
    const Control ol[] = {C::BitBtn14, C::BitBtn15, C::BitBtn16};
    for (int p = 0; p < 3; ++p) {
        auto* flags = new QHBoxLayout;
        auto* ccButton = button(cc[p], QStringLiteral("C.C."), QStringLiteral("blue"));
        auto* olButton = button(ol[p], QStringLiteral("O.L."), QStringLiteral("red"));
        // The indicators take no focus, so Tab skips them.
        ccButton->setFocusPolicy(Qt::NoFocus);
        olButton->setFocusPolicy(Qt::NoFocus);
        flags->addWidget(ccButton);
        flags->addWidget(olButton);
        grid->addLayout(flags, row, p + 1);
    }
    // The stretch row below the indicators keeps the grid at the top.
    grid->setRowStretch(row + 1, 1);
    return box;
}

QWidget* MainWindow::buildSettings() {
    auto* box = new QWidget(this);
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    grid->addWidget(caption("Label11", QStringLiteral("Setting:"), box, 24), 0, 0);
    auto* single = caption("Label1", QStringLiteral("Phase 1:"), box);
    // Label1 and Label28 share cell (0, 1); the model's visibility decides which one shows.
    auto* three = caption("Label28", QStringLiteral("Phase 1,2,3:"), box);
    bind(C::Label1, single);
    bind(C::Label28, three);
    grid->addWidget(single, 0, 1);
    grid->addWidget(three, 0, 1);
    int row = 1;
    for (const auto& r : kSettingRows) {
        if (r.labelName)
            grid->addWidget(caption(r.labelName, QString::fromUtf8(r.caption), box), row, 0);
        grid->addWidget(field(r.field, false), row, 1);
        ++row;
    }
    outer->addLayout(grid);

    auto* perPhase = new QGridLayout;
    perPhase->setHorizontalSpacing(4);
    // The 15 labels are named Label29 to Label43, in order.
    int label = 29;
    for (int col = 0; col < 5; ++col) {
        const auto& column = kPerPhaseColumns[col];
        for (int p = 0; p < 3; ++p) {
            auto* l = new QLabel(
                QStringLiteral("%1 %2:").arg(QString::fromUtf8(column.caption)).arg(p + 1), box);
            l->setObjectName(QStringLiteral("Label%1").arg(label++));
            auto* edit = field(column.phase[p], false);
            // Quantity col becomes grid row col, and phase p takes columns 2p (label) and 2p + 1
            // (field): five rows of six cells.
            perPhase->addWidget(l, col, 2 * p);
            perPhase->addWidget(edit, col, 2 * p + 1);
        }
    }
    outer->addLayout(perPhase);
    return box;
}

QWidget* MainWindow::buildButtons() {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    // Pairs that share one place: the program shows exactly one of the two.
    struct Pair {
        Control first;
        const char* firstCaption;
        const char* firstColour;
        Control second;
        const char* secondCaption;
        const char* secondColour;
    };
    // Both buttons of a pair go into the same cell; the model shows one of them at a time.
    const Pair pairs[] = {
        {C::BitBtn7, "Connect", "green", C::BitBtn8, "Disconnect", "red"},
        {C::BitBtn10, "IP-Auto OFF", "", C::BitBtn9, "IP-Auto ON ", "green"},
        {C::Button5, "Irms x10", "", C::Button6, "Irms x1", ""},
        {C::BitBtn3, "AUX ON  ", "green", C::BitBtn4, "AUX OFF   ", "red"},
        {C::BitBtn5, "Phase ON", "green", C::BitBtn6, "Phase OFF", "red"},
        {C::BitBtn2, "Output  ON", "green", C::BitBtn1, "Output OFF", "red"},
        {C::Button7, "OT1 Off", "", C::Button8, "OT1 ON", ""},
    };
    int col = 0;
    for (const Pair& p : pairs) {
        // The partner is recorded in both directions so that mirror can move the focus either way.
        partner_[static_cast<int>(p.first)] = p.second;
        partner_[static_cast<int>(p.second)] = p.first;
        grid->addWidget(button(p.first, QString::fromLatin1(p.firstCaption),
                               QString::fromLatin1(p.firstColour)),
                        0, col);
        grid->addWidget(button(p.second, QString::fromLatin1(p.secondCaption),
                               QString::fromLatin1(p.secondColour)),
                        0, col);
        ++col;
    }
    grid->addWidget(button(C::Button16, QStringLiteral("IP-Clear")), 1, 0);
    auto* stateLabel = new QLabel(QStringLiteral("State Nr.:"), box);
    stateLabel->setObjectName(QStringLiteral("Label16"));
    grid->addWidget(stateLabel, 1, 1, Qt::AlignRight);
    auto* state = new QLineEdit(box);
    state->setMaximumWidth(60);
    state->setToolTip(controlToolTip(C::Edit3));
    bind(C::Edit3, state);
    // The state number is only copied into the model as it is typed; Enter here sends nothing.
    connect(state, &QLineEdit::textEdited, this,
            [this](const QString& text) { panel_.model().setText(C::Edit3, text); });
    grid->addWidget(state, 1, 2);
    grid->addWidget(button(C::Button1, QStringLiteral("RCL State")), 1, 3);
    grid->addWidget(button(C::Button4, QStringLiteral("SAV State")), 1, 4);
    grid->addWidget(button(C::Button18, QStringLiteral("RCL State 0")), 1, 5);
    grid->addWidget(button(C::Button20, QStringLiteral("QUIT")), 1, 6);

    // Every button click runs through guarded, so a thrown error is reported and the window stays.
    const auto wire = [this](Control c, std::function<void()> action) {
        connect(static_cast<QAbstractButton*>(control(c)), &QAbstractButton::clicked, this,
                [this, action] { guarded(action); });
    };
    wire(C::BitBtn7, [this] { panel_.connectLink(); });
    wire(C::BitBtn8, [this] { panel_.disconnectLink(); });
    // Quitting goes through close(), so closeEvent saves the settings.
    wire(C::Button20, [this] {
        panel_.quit();
        close();
    });
    for (Control c : {C::BitBtn1, C::BitBtn2, C::BitBtn3, C::BitBtn4, C::BitBtn5, C::BitBtn6,
                      C::BitBtn9, C::BitBtn10, C::Button16, C::Button5, C::Button6, C::Button7,
                      C::Button8, C::Button1, C::Button4, C::Button18})
        wire(c, [this, c] { panel_.commands().buttonClicked(c); });
    return box;
}

void MainWindow::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    const auto item = [this](QMenu* menu, const char* name, const char* text,
                             std::function<void()> action) {
        // UTF-8, so the ellipsis in "Results…" reaches the menu intact.
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, action] { guarded(action); });
        return a;
    };
    // Mnemonics: Alt and the underlined letter open a menu, the letter alone picks an item.
    QMenu* test = bar->addMenu(QStringLiteral("&Test"));
    item(test, "Start1", "&Start", [this] { openTestWindow(); });
    item(test, "Results1", "&Results\u2026", [this] { openResults(); });
    QMenu* sequence = bar->addMenu(QStringLiteral("&Sequenz"));
    item(sequence, "able1", "&Table", [this] { openSequenceTable(); });
    QMenu* setup = bar->addMenu(QStringLiteral("Set&up"));
    item(setup, "IO1", "&I/O Config", [this] { openIoConfig(); });
    item(setup, "ResultsDb1", "&Results database\u2026", [this] { openResultsSettings(); });
    QMenu* info = bar->addMenu(QStringLiteral("&Info"));
    item(info, "Device1", "&Device", [this] { openDeviceInfo(); });
    item(info, "About1", "&About", [this] { openAbout(); });
    info->addSeparator();
    item(info, "Trend1", "T&rend", [this] { showTrendWindow(); });
    // Added without item, because the slot needs the checked value that triggered passes.
    logReadings_ = info->addAction(QStringLiteral("&Log readings\u2026"));
    logReadings_->setObjectName(QStringLiteral("LogReadings1"));
    logReadings_->setCheckable(true);
    connect(logReadings_, &QAction::triggered, this, &MainWindow::logReadingsToggled);
    connect(&panel_.readings(), &ReadingRecorder::loggingChanged, this, [this](bool on) {
        // The action's signals are blocked while the recorder's state is copied in.
        const QSignalBlocker quiet(logReadings_);
        logReadings_->setChecked(on);
    });
}

void MainWindow::bind(Control c, QWidget* w) {
    // The object name comes from controlName, and widgets_ is indexed by the Control's value.
    w->setObjectName(QString::fromLatin1(controlName(c)));
    widgets_[static_cast<int>(c)] = w;
}

void MainWindow::mirror(Control c) {
    QWidget* w = control(c);
    // A Control with no widget of its own is skipped.
    if (!w)
        return;
    const PanelModel& model = panel_.model();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // The text is set only when it differs, so an unchanged value does not move the cursor.
        if (edit->text() != model.text(c)) {
            edit->setText(model.text(c));
            if (!edit->hasFocus())
                edit->setCursorPosition(0); // show the start of a value that does not fit
        }
    } else if (auto* reading = qobject_cast<ReadingField*>(w)) {
        reading->setText(model.text(c));
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        // A label keeps its built-in caption while the model holds no text, except Label15, which
        // always follows the model.
        if (!model.text(c).isEmpty() || c == C::Label15)
            label->setText(model.text(c));
    }
    // Example: Connect has the focus and the model now hides BitBtn7 and shows BitBtn8. The
    // partner is shown and focused before BitBtn7 is hidden, so the focus does not jump to the
    // next widget in the chain.
    const bool hiding = w->isVisible() && !model.visible(c);
    if (hiding && w->hasFocus()) {
        // A toggle that swaps to its partner keeps the focus on the pair.
        const Control other = partner_[static_cast<int>(c)];
        if (other != C::Count && model.visible(other)) {
            control(other)->setVisible(true);
            control(other)->setFocus(Qt::OtherFocusReason);
        }
    }
    w->setVisible(model.visible(c));
    // Readings are also disabled while the link is down; every other control follows the model
    // alone.
    w->setEnabled(model.enabled(c) && (panel_.connected() || !isReading(c)));
}

void MainWindow::guarded(const std::function<void()>& action) { runReported(errors_, action); }

void MainWindow::openTestWindow() { runTestWindow(nullptr); }

void MainWindow::openRunAsReport(const RunReport& report) { runTestWindow(&report); }

void MainWindow::runTestWindow(const RunReport* report) {
    // Only one test window exists; another request brings it to the front.
    if (testWindow_) {
        // A second test window would share the first one's link and header.
        testWindow_->raise();
        testWindow_->activateWindow();
        return;
    }
    // The link is dropped first; the test window opens it again with openLink below.
    panel_.disconnectLink();
    AppState& state = panel_.state();
    // A recorded run's report is printed and sent with the date it ran.
    TestWindow window({panel_.link(), state.reportHeader, state.testVariables,
                       report ? report->date : state.startDate, state.programFolder,
                       [this](const QString& m) { errors_.showError(m); }},
                      this);
    // testWindow_ points at this local window and is cleared once exec returns.
    testWindow_ = &window;
    TestWindowFiles* files = TestWindowFiles::attach(
        window, std::make_unique<QtFileDialogs>(&window, QString::fromLatin1(kApplicationTitle)));
    if (report) {
        files->controller().showReport(report->table, report->header, report->date);
        // A recorded report that is only shown does not count as a change.
        window.session().setReportChanged(false);
    }
    if (exportActions_) {
        exportActions_->resetForTestWindow();
        window.setAction(TestWindow::FileAction::ExcelOptions, [this](TestWindow& w) {
            exportActions_->openOptions(&w);
            return true;
        });
        window.setAction(TestWindow::FileAction::SendToExcel, [this](TestWindow& w) {
            const AppState& s = panel_.state();
            exportActions_->sendTestReport(&w, w.runner().reportTable(), s.reportHeader,
                                           s.startDate);
            return true;
        });
    }
    // While the window exists every line of every port is also a reading of the current step.
    connect(&panel_, &ControlPanel::lineHandled, &window,
            [&window](int, const QByteArray& line) { window.evaluateReply(line); });
    // Each run of this window goes into the results database; a run still going when the
    // window closes ends there as stopped.
    std::optional<RunRecording> recording;
    if (results_)
        recording.emplace(window.runner(), window.session().table(), state.reportHeader, *results_,
                          [&window] {
                              const QString title = window.windowTitle();
                              // Example: the title "Test Motor A" gives the run name "Motor A";
                              // any other title gives an empty name.
                              return title.startsWith(QLatin1String("Test "))
                                         ? title.mid(5)
                                         : QString();
                          });
    window.openLink();
    // exec blocks until the operator closes the test window.
    window.exec();
    testWindow_ = nullptr;
}

void MainWindow::startResults() {
    // The label is created once and reused by each later restart.
    if (!resultsStatus_) {
        resultsStatus_ = new QLabel(this);
        resultsStatus_->setObjectName(QStringLiteral("ResultsStatus"));
        statusBar_->addPermanentWidget(resultsStatus_);
    }
    // The recorder of the old setting hands what it still holds to its outbox first.
    results_.reset();
    resultsStatus_->clear();
    resultsStatus_->setToolTip(QString());
    const ResultsSettings settings = ResultsSettings::load();
    // When results are disabled, results_ stays null, the label stays empty, and test runs are not
    // recorded.
    if (!settings.enabled)
        return;
    ResultsRecorder::Options options;
    options.target = settings.target();
    options.programVersion = QCoreApplication::applicationVersion();
    try {
        results_ = std::make_unique<ResultsRecorder>(options);
    } catch (const KtrError& e) {
        resultsStatus_->setText(QStringLiteral("Results database: ") + e.message());
        return;
    }
    const auto show = [this] {
        const int waiting = results_->waitingRuns();
        QString text;
        // A count of waiting runs takes the place of the problem text; the tool tip always holds
        // the problem.
        if (waiting > 0)
            text = QStringLiteral("%1 run(s) wait for the results database").arg(waiting);
        else if (!results_->problem().isEmpty())
            text = QStringLiteral("Results database: ") + results_->problem();
        resultsStatus_->setText(text);
        resultsStatus_->setToolTip(results_->problem());
    };
    connect(results_.get(), &ResultsRecorder::waitingRunsChanged, this, show);
    connect(results_.get(), &ResultsRecorder::problemChanged, this, show);
}

void MainWindow::openResults() {
    // Only one results window exists; another request shows it again and brings it to the front.
    if (resultsWindow_) {
        resultsWindow_->show();
        resultsWindow_->raise();
        resultsWindow_->activateWindow();
        return;
    }
    ResultsWindow::Context context;
    context.target = ResultsSettings::load().target();
    context.errorReport = [this](const QString& m) { errors_.showError(m); };
    context.openReport = [this](const RunReport& report) { openRunAsReport(report); };
    context.chooseFile = chooseFile_;
    resultsWindow_ = new ResultsWindow(context, this);
    resultsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    resultsWindow_->show();
}

void MainWindow::openResultsSettings() {
    ResultsSettingsDialog dialog(ResultsSettings::load(),
                                 [this](const QString& m) { errors_.showError(m); }, this);
    // Cancel leaves the recorder and the results window as they were.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The window searched the database of the old setting.
    if (resultsWindow_)
        resultsWindow_->close();
    startResults();
}

void MainWindow::openIoConfig() {
    // The link is dropped before its settings can change.
    panel_.disconnectLink();
    IoConfigDialog dialog(panel_, errors_, settingsPath_, this);
    dialog.exec();
    statusBar_->refresh(); // the link may be another one now
}

void MainWindow::openSequenceTable() {
    // The sequence table works on the link itself, so the panel's link is dropped first.
    panel_.disconnectLink();
    QtSequenceDialogs dialogs;
    SequenceWindow window(panel_.link(), panel_.state().sequenceSelection, dialogs,
                          [this](const QString& message) { errors_.showError(message); }, this);
    if (exportActions_)
        window.setExportActions(
            [this, &window] { exportActions_->sendSequence(&window, window.editor().table()); },
            [this, &window] { exportActions_->openOptions(&window); });
    window.exec();
}

void MainWindow::openDeviceInfo() {
    DeviceInfoWindow window(panel_.state().identity, this);
    window.exec();
}

void MainWindow::openAbout() {
    AboutBox box(this);
    box.exec();
}

void MainWindow::showToolWindow() { tool_->showBeside(this); }

void MainWindow::showTrendWindow() {
    if (!trend_) {
        trend_ = new TrendWindow(panel_.readings(), this);
        // Beside this window where the screen has room, so the readings stay in view; else
        // centred on it. Kept on the screen, title bar included: a window manager that places
        // new windows at the pointer can leave the lower part off-screen.
        QRect area = trend_->geometry();
        if (const QScreen* shown = screen())
            area = WindowPlace::beside(geometry(), area.size(), shown->availableGeometry());
        trend_->setGeometry(area);
    }
    trend_->show();
    trend_->raise();
    trend_->activateWindow();
}

void MainWindow::logReadingsToggled(bool on) {
    ReadingRecorder& readings = panel_.readings();
    // Unchecking the item only stops logging.
    if (!on) {
        readings.stopLogging();
        return;
    }
    const QString path = chooseFile_(this, QStringLiteral("Log readings"),
                                     QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"));
    // An empty path (the choice was cancelled) starts nothing; the item then takes the recorder's
    // real state, so a cancel or a failure leaves it unchecked.
    if (!path.isEmpty())
        guarded([&] { readings.startLogging(path); });
    const QSignalBlocker quiet(logReadings_);
    logReadings_->setChecked(readings.logging());
}

void MainWindow::setSaveFileChooser(SaveFileChooser chooser) {
    // The tool window gets the same chooser.
    chooseFile_ = chooser;
    tool_->setSaveFileChooser(std::move(chooser));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        watched->objectName() == QLatin1String("Image1")) {
        showToolWindow();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A settings file that cannot be written is reported; the program still ends.
    guarded([this] { panel_.closeDown(settingsPath_); });
    tool_->close();
    if (trend_)
        trend_->close();
    if (resultsWindow_)
        resultsWindow_->close();
    // The window always closes, even when saving failed.
    event->accept();
    // closed is emitted only after the panel has closed down and the other windows are closed.
    emit closed();
}

} // namespace ktr
