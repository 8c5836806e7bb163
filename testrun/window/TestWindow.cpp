/*
 * Builds and drives the test dialog: a step grid over the session's test table, run buttons and
 * option boxes bound to the runner, fields that mirror the current step, a report grid with a
 * hidden text memo, and a status line. The runner steps through timer1_, which the runner's
 * timerChanged signal starts and stops; each tick runs one runner step and then redraws the
 * variables and run status. Runner signals fill the display fields and schedule a report sync,
 * which a single-shot timer collapses into one call. File operations are installed from outside
 * through setAction, and both closeEvent and reject ask saveChangesFirst before shutDown stops the
 * run and closes the session.
 */
#include "testrun/window/TestWindow.h"

#include "link/InstrumentLink.h"
#include "link/KtrError.h"
#include "tables/grid/StepGrid.h"
#include "testrun/ScriptLanguage.h"
#include "testrun/window/ElidedLabel.h"
#include "testrun/window/ReportTableModel.h"
#include "testrun/window/SetVarDialog.h"
#include "testrun/window/TextReportModel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace ktr {

namespace {

// The test variables shown on each line of the variables field.
constexpr qsizetype kVariablesPerLine = 3;

// Column widths in pixels; the desktop font may need more for a title.
constexpr int kTestColumnWidths[] = {75, 65, 133, 64, 62, 63, 65, 61, 143, 63};
// The Command column takes a command with a variable reference whole.
const char* const kCommandSample = "SOUR:VOLTAC,@VAR10";
// The run's state and verdict stand out this much larger than the window's text.
constexpr double kStatusScale = 1.6;
constexpr double kVerdictScale = 2.0;
// The background of the row the run stands at.
constexpr QRgb kCurrentRowColour = 0xffe08a;
// One minimum width per report column from the left; setColumnWidths may widen each one for its
// title or content.
constexpr int kReportColumnWidths[] = {53, 181, 64, 64, 64, 66};
// The report grid follows a fast run at most this often.
constexpr std::chrono::milliseconds kReportSyncInterval{100};

// Each column at least its width in pixels, and wide enough for its title and for the longest
// text it usually holds (a step time) in the desktop's font.
void setColumnWidths(QTableView* view, const int* widths, int count) {
    const QFontMetrics header(view->horizontalHeader()->font());
    const QFontMetrics cells(view->font());
    // A step time in the cell font plus 12 pixels; only a column titled "Time" is widened to this.
    const int timeWidth = cells.horizontalAdvance(QStringLiteral("00.00.00.000")) + 12;
    for (int c = 0; c < count; ++c) {
        const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
        // Each column takes the larger of its listed width and its title plus 16 pixels; for
        // example, a listed 64 stays 64 unless the title needs more.
        int width = std::max(widths[c], header.horizontalAdvance(title) + 16);
        // Matched by title text, so the extra width follows the Time and Command columns wherever
        // they stand.
        if (title == QLatin1String("Time"))
            width = std::max(width, timeWidth);
        if (title == QLatin1String("Command"))
            width = std::max(width, cells.horizontalAdvance(QLatin1String(kCommandSample)) + 16);
        view->setColumnWidth(c, width);
    }
}

int totalWidth(const QTableView* view) {
    // The row header (only if shown), every column and both frame edges: the width all columns
    // need side by side.
    int width = view->verticalHeader()->isVisible() ? view->verticalHeader()->width() : 0;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        width += view->columnWidth(c);
    return width + 2 * view->frameWidth();
}

// Fixed object names for the file-action buttons, whatever order buildButtons adds them in; the
// empty name is only reached for a value outside the listed cases.
const char* actionButtonName(TestWindow::FileAction a) {
    switch (a) {
    case TestWindow::FileAction::OpenTest: return "Button1";
    case TestWindow::FileAction::SaveTest: return "Button2";
    case TestWindow::FileAction::OpenReport: return "Button7";
    case TestWindow::FileAction::SaveReport: return "Button8";
    case TestWindow::FileAction::PrintReport: return "Button9";
    case TestWindow::FileAction::ExportText: return "Button10";
    case TestWindow::FileAction::ExcelOptions: return "Button12";
    case TestWindow::FileAction::SendToExcel: return "Button13";
    }
    return "";
}

// The default question of saveChangesFirst: Save is the default button, and any way of leaving the
// box other than Save or Discard counts as Cancel.
TestWindow::CloseChoice askWithMessageBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Test"), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save: return TestWindow::CloseChoice::Save;
    case QMessageBox::Discard: return TestWindow::CloseChoice::Discard;
    default: return TestWindow::CloseChoice::Cancel;
    }
}

} // namespace

TestWindow::TestWindow(Context context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)),
      session_(context_.link, context_.reportHeader, context_.testVariables),
      timer1_(kStepInterval, [this] { Timer1Timer(); }) {
    setObjectName(QStringLiteral("TestWindow"));
    setWindowTitle(QStringLiteral("Test"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    question_ = std::make_unique<SetVarQuestion>(this);
    // The runner gets a plain pointer; question_ keeps ownership of the object.
    runner().setOperatorQuestion(question_.get());
    // saveChangesFirst asks through this function rather than a message box directly; it maps the
    // answer to Save, Discard or Cancel.
    closeQuestion_ = [this](const QString& text) { return askWithMessageBox(this, text); };

    timer1_.setObjectName(QStringLiteral("Timer1"));
    // Single-shot, and scheduleReportSync starts it only when it is idle, so every row written
    // within one interval is picked up by a single syncReport.
    reportSync_.setSingleShot(true);
    reportSync_.setInterval(kReportSyncInterval);
    connect(&reportSync_, &QTimer::timeout, this, &TestWindow::syncReport);

    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(buildTableArea(), 1);
    top->addWidget(buildButtons());
    outer->addLayout(top, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(buildReportArea(), 1);
    bottom->addWidget(buildDisplay());
    bottom->addWidget(buildHeaderFields());
    outer->addLayout(bottom, 2);
    outer->addWidget(buildRunStatus());

    // Comes after the build steps because the connections target label3_, the edit fields, memo2_
    // and timer1_ set up above.
    wireRunner();
    // File-action buttons stay disabled until setAction installs an operation for them.
    for (const auto& [which, b] : actionButtons_)
        b->setEnabled(false);
    showVariables();
    edit1_->setText(context_.startDate);
    showRunStatus();
    // Wide enough for every column of the step grid plus 220 pixels, and never below 1000 by 760.
    resize(std::max(totalWidth(grid1_) + 220, 1000), 760);
}

TestWindow::~TestWindow() {
    // The ticker stops before the session closes, so no tick reaches the runner after its session
    // is closed.
    timer1_.stop();
    session_.close();
}

// ---------------------------------------------------------------------------------------------
// Building

QPushButton* TestWindow::button(const char* name, const QString& caption, const QString& colour) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    // Not auto-default, so pressing Enter in a field of the dialog does not click this button.
    b->setAutoDefault(false);
    if (!colour.isEmpty())
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; }").arg(colour));
    return b;
}

QLineEdit* TestWindow::field(const char* name, bool readOnly) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    // Read-only display fields take focus only on a click, so Tab passes over them.
    if (readOnly)
        e->setFocusPolicy(Qt::ClickFocus);
    return e;
}

QLabel* TestWindow::label(const char* name, const QString& text) {
    auto* l = new QLabel(text, this);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

QWidget* TestWindow::buildTableArea() {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label("Label1", QStringLiteral("Test-Table")));
    // The grid does the block editing of rows (Delete, Copy, Move on its pop-up menu PopupMenu1);
    // here it keeps the test table's own column widths.
    grid1_ = new StepGrid(session_.table(), selection_, box);
    grid1_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // -1 returns the minimum section size to the style's default before the widths below are
    // applied.
    grid1_->horizontalHeader()->setMinimumSectionSize(-1);
    grid1_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row is one text line plus 6 pixels high, and the operator cannot resize it.
    grid1_->verticalHeader()->setDefaultSectionSize(grid1_->fontMetrics().height() + 6);
    // Any trigger starts editing, typing into the current cell included.
    grid1_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    setColumnWidths(grid1_, kTestColumnWidths, int(std::size(kTestColumnWidths)));
    // The grid never gets narrower than all its columns plus a vertical scroll bar.
    grid1_->setMinimumWidth(totalWidth(grid1_) + grid1_->verticalScrollBar()->sizeHint().width());
    layout->addWidget(grid1_);
    // A plain left press on a row makes it the first step of "Single Step" and "Start".
    connect(grid1_, &StepGrid::leftPressed, this, [this](int row) { runner().cellClicked(row); });
    // A block operation of the grid marks the test as changed, so the close and open confirmations
    // offer to save it.
    connect(grid1_, &StepGrid::tableChanged, this, [this] { session_.setTableChanged(true); });
    return box;
}

QWidget* TestWindow::buildButtons() {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Registers each file button in actionButtons_ under its action so setAction can enable it
    // later; a click goes through runAction, which does nothing while no operation is installed.
    const auto addAction = [&](FileAction which, const QString& caption) {
        QPushButton* b = button(actionButtonName(which), caption);
        actionButtons_[which] = b;
        connect(b, &QPushButton::clicked, this, [this, which] { runAction(which); });
        layout->addWidget(b);
    };
    addAction(FileAction::OpenTest, QStringLiteral("Open Test"));
    addAction(FileAction::SaveTest, QStringLiteral("Save Test"));
    layout->addSpacing(12);
    QPushButton* start = button("Button3", QStringLiteral("Start"), QStringLiteral("green"));
    QPushButton* pause = button("Button5", QStringLiteral("Pause"));
    QPushButton* cont = button("Button6", QStringLiteral("Continue"));
    QPushButton* single = button("Button15", QStringLiteral("Single Step"), QStringLiteral("green"));
    for (QPushButton* b : {start, pause, cont, single})
        layout->addWidget(b);
    connect(start, &QPushButton::clicked, this, &TestWindow::Button3Click);
    connect(pause, &QPushButton::clicked, this, &TestWindow::Button5Click);
    connect(cont, &QPushButton::clicked, this, &TestWindow::Button6Click);
    connect(single, &QPushButton::clicked, this, &TestWindow::Button15Click);

    struct Check {
        const char* name;
        const char* caption;
        bool TestRunner::*flag;
    };
    const Check checks[] = {
        {"CheckBox3", "Start at Step 1", &TestRunner::startAtStep1},
        {"CheckBox1", "Stop at Error", &TestRunner::stopAtError},
        {"CheckBox2", "Serial # +1", &TestRunner::serialPlusOne},
        {"CheckBox4", "Auto Save", &TestRunner::autoSaveOn},
    };
    // Each box starts from the runner's flag and writes every toggle back through the member
    // pointer into that same runner field.
    for (const Check& c : checks) {
        auto* box = new QCheckBox(QString::fromLatin1(c.caption), this);
        box->setObjectName(QString::fromLatin1(c.name));
        box->setChecked(runner().*(c.flag));
        connect(box, &QCheckBox::toggled, this,
                [this, flag = c.flag](bool on) { runner().*flag = on; });
        layout->addWidget(box);
    }
    layout->addSpacing(12);
    addAction(FileAction::OpenReport, QStringLiteral("Open Report"));
    addAction(FileAction::SaveReport, QStringLiteral("Save Report"));
    addAction(FileAction::ExportText, QStringLiteral("Export Text"));
    addAction(FileAction::PrintReport, QStringLiteral("Print Report"));
    layout->addSpacing(12);
    addAction(FileAction::ExcelOptions, QStringLiteral("Excel Options"));
    addAction(FileAction::SendToExcel, QStringLiteral("Send to Excel"));
    layout->addStretch();
    QPushButton* close = button("Button4", QStringLiteral("Close"));
    // Close goes through closeEvent, so it asks about unsaved changes just like the title-bar
    // button.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close);
    return box;
}

QWidget* TestWindow::buildDisplay() {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(label("Label5", QStringLiteral("Test Step:")), 0, 0);
    label3_ = label("Label3", QString());
    QFont bold = label3_->font();
    bold.setBold(true);
    label3_->setFont(bold);
    grid->addWidget(label3_, 0, 1);
    edit4_ = field("Edit4", true);
    edit3_ = field("Edit3", true);
    edit5_ = field("Edit5", true);
    edit11_ = field("Edit11", true);
    edit3_->setFont(bold);
    grid->addWidget(label("Label6", QStringLiteral("Upper Limit")), 1, 0);
    grid->addWidget(edit4_, 1, 1);
    grid->addWidget(label("Label7", QStringLiteral("Result:")), 2, 0);
    grid->addWidget(edit3_, 2, 1);
    grid->addWidget(label("Label8", QStringLiteral("Lower Limit")), 3, 0);
    grid->addWidget(edit5_, 3, 1);
    grid->addWidget(label("Label9", QStringLiteral("Comment:")), 4, 0);
    grid->addWidget(edit11_, 4, 1);
    // The ten test variables, which live as long as the program.
    grid->addWidget(label("VariablesLabel", QStringLiteral("Variables:")), 5, 0, Qt::AlignTop);
    variables_ = new ElidedLabel(this);
    variables_->setObjectName(QStringLiteral("VariablesField"));
    variables_->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    variables_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Three to a line, with room for readings such as 230.50: the column may give more, and
    // longer values are cut short (whole in the tool tip).
    QStringList sample;
    for (int i = 1; i <= kVariablesPerLine; ++i)
        sample.append(QStringLiteral("%1: 230.50").arg(i, 2, 10, QLatin1Char('0')));
    // Sizes the field for four lines, the first three entries wide, e.g. "01: 230.50  02: 230.50
    // 03: 230.50", in the same layout showVariables writes.
    variables_->setSizeSample(sample.join(QStringLiteral("  ")) + QStringLiteral("\n.\n.\n."));
    grid->addWidget(variables_, 5, 1);
    grid->setRowStretch(6, 1);
    // Each display field is at least sixteen widths of "M" in its own font.
    const int fieldWidth = edit3_->fontMetrics().horizontalAdvance(QStringLiteral("M")) * 16;
    for (QLineEdit* e : {edit3_, edit4_, edit5_, edit11_})
        e->setMinimumWidth(fieldWidth);
    return box;
}

QWidget* TestWindow::buildHeaderFields() {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    edit12_ = field("Edit12", false);
    edit13_ = field("Edit13", false);
    edit14_ = field("Edit14", false);
    edit1_ = field("Edit1", false);
    // The defaults are written before the textChanged connections below exist, so they do not
    // reach the runner from here.
    const ReportHeader defaults = TestRunner::defaultHeaderFields();
    edit12_->setText(defaults.reporter);
    edit13_->setText(defaults.unit);
    edit14_->setText(defaults.serialNumber);
    int row = 0;
    for (auto [name, caption, edit] :
         {std::tuple{"Label10", "Reporter:", edit12_}, std::tuple{"Label11", "Unit:", edit13_},
          std::tuple{"Label12", "Serial #:", edit14_}, std::tuple{"Label13", "Date:", edit1_}}) {
        grid->addWidget(label(name, QString::fromLatin1(caption)), row, 0);
        grid->addWidget(edit, row, 1);
        // All four fields share one minimum: the default unit text plus 24 pixels.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(defaults.unit) + 24);
        ++row;
    }
    grid->setRowStretch(row, 1);
    // textChanged also fires for the program's setText calls, so setHeaderFields reaches the
    // runner as well; the runner's own serial number update is blocked where it is written.
    connect(edit12_, &QLineEdit::textChanged, this,
            [this](const QString& t) { runner().headerFields.reporter = t; });
    connect(edit13_, &QLineEdit::textChanged, this,
            [this](const QString& t) { runner().headerFields.unit = t; });
    connect(edit14_, &QLineEdit::textChanged, this,
            [this](const QString& t) { runner().headerFields.serialNumber = t; });
    // The three fields are saved in the test file: the operator's typing changes the test as an
    // edit of the table does. textEdited leaves out the program's own writes (an opened file,
    // the serial number counted on by a run).
    for (QLineEdit* e : {edit12_, edit13_, edit14_})
        connect(e, &QLineEdit::textEdited, this, [this] { session_.setTableChanged(true); });
    return box;
}

QWidget* TestWindow::buildReportArea() {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label("Label2", QStringLiteral("Test-Report")));
    reportModel_ = new ReportTableModel(runner().reportTable(), this);
    grid2_ = new QTableView(box);
    grid2_->setObjectName(QStringLiteral("StringGrid2"));
    grid2_->setModel(reportModel_);
    grid2_->verticalHeader()->hide();
    grid2_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid2_->verticalHeader()->setDefaultSectionSize(grid2_->fontMetrics().height() + 6);
    // Read-only grid with single whole-row selection, which syncReport uses to mark the row
    // written last.
    grid2_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid2_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid2_->setSelectionMode(QAbstractItemView::SingleSelection);
    setColumnWidths(grid2_, kReportColumnWidths, int(std::size(kReportColumnWidths)));
    grid2_->setMinimumWidth(totalWidth(grid2_) + grid2_->verticalScrollBar()->sizeHint().width());
    layout->addWidget(grid2_);

    // The text report lives in a hidden memo in a fixed-pitch font; printing takes its font.
    textModel_ = new TextReportModel(runner().textReport(), this);
    memo2_ = new QListView(box);
    memo2_->setObjectName(QStringLiteral("Memo2"));
    // Uniform item sizes spare the list from measuring every line as the text report grows.
    memo2_->setUniformItemSizes(true);
    memo2_->setModel(textModel_);
    memo2_->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    memo2_->hide();
    layout->addWidget(memo2_);
    return box;
}

QWidget* TestWindow::buildRunStatus() {
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 0);
    // Both status labels take the window font scaled and bold; they stay selectable so the text
    // can be copied.
    const auto large = [this](const char* name, double scale) {
        QLabel* l = label(name, QString());
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * scale);
        f.setBold(true);
        l->setFont(f);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    runState_ = large("RunStateLabel", kStatusScale);
    verdict_ = large("VerdictLabel", kVerdictScale);
    layout->addWidget(runState_);
    layout->addSpacing(24);
    layout->addWidget(verdict_);
    layout->addSpacing(24);
    // Where the Auto Save of the run put the report; a long path is cut short, its tooltip
    // holds all of it.
    reportSaved_ = new ElidedLabel(this);
    reportSaved_->setObjectName(QStringLiteral("ReportSavedLabel"));
    reportSaved_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(reportSaved_, 1);
    // Set when the session reports a save; cleared when a report is started or emptied.
    connect(&session_, &TestSession::reportSaved, this, [this](const QString& path) {
        reportSaved_->setFullText(QStringLiteral("Report saved to ") +
                                  QDir::toNativeSeparators(path));
    });
    return box;
}

void TestWindow::showRunStatus() {
    const RunStatus status = RunStatus::of(runner().state(), runner().timerOn());
    // Skips an unchanged status unless the state label is still empty, so the first call from the
    // constructor always paints.
    if (status == shownStatus_ && !runState_->text().isEmpty())
        return;
    shownStatus_ = status;
    runState_->setText(status.stateText);
    verdict_->setText(status.verdictText);
    QString colour;
    switch (status.verdict) {
    case RunStatus::Verdict::Pass: colour = QStringLiteral("#007a1f"); break;
    case RunStatus::Verdict::Fail: colour = QStringLiteral("#c00000"); break;
    case RunStatus::Verdict::Incomplete: colour = QStringLiteral("#a05a00"); break;
    case RunStatus::Verdict::None: break;
    }
    // With no verdict the style sheet is cleared and the label returns to the window's text
    // colour.
    verdict_->setStyleSheet(colour.isEmpty() ? QString()
                                             : QStringLiteral("QLabel { color: %1; }").arg(colour));
    // The row the run stands at, while a run has begun in this window.
    const int marked = runner().state().started ? status.step : 0;
    StepTableModel& model = grid1_->tableModel();
    // Only when the row changes, so a redraw on the same row leaves the view where the operator
    // scrolled it.
    if (model.markedRow() != marked) {
        model.setMarkedRow(marked, QColor(kCurrentRowColour));
        // The view follows the marked row only while the timer is on; with it off the row is
        // marked but not scrolled to.
        if (marked > 0 && runner().timerOn())
            grid1_->scrollTo(model.index(StepTableModel::viewRow(marked), 0));
    }
}

// ---------------------------------------------------------------------------------------------
// The runner's signals

void TestWindow::wireRunner() {
    TestRunner& r = runner();
    // The runner decides when stepping runs; each start lays a new grid of ticks from that moment.
    connect(&r, &TestRunner::timerChanged, this, [this](bool on) {
        if (on)
            timer1_.start();
        else
            timer1_.stop();
    });
    connect(&r, &TestRunner::stepShown, label3_, &QLabel::setText);
    // A long comment or result shows its start; the tooltip holds all of it.
    connect(&r, &TestRunner::commentShown, this, [this](const QString& text) {
        edit11_->setText(text);
        edit11_->setCursorPosition(0);
        edit11_->setToolTip(text);
    });
    connect(&r, &TestRunner::limitsShown, this, [this](const QString& lower, const QString& upper) {
        edit5_->setText(lower);
        edit4_->setText(upper);
    });
    connect(&r, &TestRunner::resultShown, this, [this](const QString& text) {
        edit3_->setText(text);
        edit3_->setCursorPosition(0);
        edit3_->setToolTip(text);
    });
    connect(&r, &TestRunner::resultRedChanged, this, [this](bool red) {
        edit3_->setStyleSheet(red ? QStringLiteral("QLineEdit { color: red; }") : QString());
    });
    connect(&r, &TestRunner::serialNumberFieldChanged, this, [this](const QString& serial) {
        // Blocked so the runner's own serial number does not come back through textChanged into
        // headerFields.
        const QSignalBlocker block(edit14_);
        edit14_->setText(serial);
    });
    connect(&r, &TestRunner::dateFieldReset, this,
            [this] { edit1_->setText(context_.startDate); });
    // A report begun by a run, or emptied by a test file opened: the window shows it as it is.
    for (const auto signal : {&TestRunner::reportStarted, &TestRunner::reportCleared}) {
        connect(&r, signal, this, [this] {
            QFont f = memo2_->font();
            f.setBold(runner().textReport().bold());
            memo2_->setFont(f);
            scheduleReportSync();
            reportSaved_->setFullText(QString());
            showRunStatus();
        });
    }
    connect(&r, &TestRunner::reportRowWritten, this, &TestWindow::scheduleReportSync);
    connect(&r, &TestRunner::portOpenFailed, this, &TestWindow::showError);
    // The state and verdict follow the run.
    connect(&r, &TestRunner::timerChanged, this, &TestWindow::showRunStatus);
    connect(&r, &TestRunner::reportRowWritten, this, &TestWindow::showRunStatus);
    connect(&r, &TestRunner::stayedAtEnd, this, &TestWindow::showRunStatus);
}

// Calls made while the timer waits add nothing: the one sync picks up every change made meanwhile.
void TestWindow::scheduleReportSync() {
    if (!reportSync_.isActive())
        reportSync_.start();
}

void TestWindow::syncReport() {
    reportModel_->sync();
    textModel_->sync();
    const int rows = reportModel_->rowCount();
    // Model row is reportRow minus 2; e.g. reportRow 5 selects model row 3, and a result below 0
    // or past the last row selects nothing.
    const int selected = runner().state().reportRow - 2; // the row written last
    if (selected >= 0 && selected < rows) {
        const QModelIndex last = reportModel_->index(selected, 0);
        grid2_->selectionModel()->setCurrentIndex(
            last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        grid2_->scrollTo(last);
    }
}

void TestWindow::showVariables() {
    QStringList parts;
    const auto& values = context_.testVariables.values;
    for (std::size_t i = 0; i < values.size(); ++i)
        parts.append(QStringLiteral("%1: %2").arg(i + 1, 2, 10, QLatin1Char('0'))
                         .arg(Script::variableText(values[i])));
    QStringList lines;
    for (qsizetype i = 0; i < parts.size(); i += kVariablesPerLine)
        lines.append(parts.mid(i, kVariablesPerLine).join(QStringLiteral("  ")));
    variables_->setFullText(lines.join(QLatin1Char('\n')));
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TestWindow::guarded(const std::function<void()>& step) {
    // KtrError and standard exceptions from a step become shown errors and do not leave the slot;
    // exceptions of other types still propagate.
    try {
        step();
    } catch (const KtrError& e) {
        showError(e.message());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
}

// A message box runs its own event loop, in which the step timer goes on: errors of later ticks
// while a message is open are shown after it, each text once.
void TestWindow::showError(const QString& message) {
    if (reportingError_) {
        if (!pendingErrors_.contains(message))
            pendingErrors_.append(message);
        return;
    }
    reportingError_ = true;
    QString next = message;
    for (;;) {
        if (context_.errorReport)
            context_.errorReport(next);
        else
            qWarning("%s", qPrintable(next));
        // Messages queued meanwhile are shown in arrival order by this same outer call, each taken
        // off the queue before it is shown.
        if (pendingErrors_.isEmpty())
            break;
        next = pendingErrors_.takeFirst();
    }
    reportingError_ = false;
}

void TestWindow::openLink() {
    QStringList errors;
    // An exception from open and each error it returns are shown separately, the exception first.
    guarded([&] { errors = session_.open(); });
    for (const QString& e : errors)
        showError(e);
}

void TestWindow::evaluateReply(const QByteArray& line) {
    guarded([&] { session_.evaluateReply(line); });
}

void TestWindow::Button3Click() {
    // The status is redrawn even when start throws, so the labels show whatever state start left.
    guarded([this] { runner().start(); });
    showRunStatus();
}
void TestWindow::Button5Click() {
    runner().pause();
    showRunStatus();
}
void TestWindow::Button6Click() {
    runner().continueRun();
    showRunStatus();
}
void TestWindow::Button15Click() {
    guarded([this] { runner().singleStep(); });
    showRunStatus();
}

void TestWindow::Timer1Timer() {
    // A tick that comes after the runner turned its timer off stops the ticker instead of
    // stepping.
    if (!runner().timerOn()) {
        timer1_.stop();
        return;
    }
    guarded([this] { runner().tick(); });
    showVariables();
    showRunStatus();
}

// ---------------------------------------------------------------------------------------------
// Operations of other parts, the header fields, closing

void TestWindow::setAction(FileAction which, Action action) {
    // An empty action disables the button again; runAction also treats it as absent.
    actions_[which] = std::move(action);
    if (QPushButton* b = actionButtons_[which])
        b->setEnabled(bool(actions_[which]));
}

bool TestWindow::runAction(FileAction which) {
    // Returns false when no operation is installed or it threw; otherwise whatever the operation
    // returns.
    const auto it = actions_.find(which);
    if (it == actions_.end() || !it->second)
        return false;
    bool done = false;
    guarded([&] { done = it->second(*this); });
    return done;
}

void TestWindow::tableReplaced() { grid1_->refresh(); }

void TestWindow::reportReplaced() {
    // A pending sync is dropped and done at once, so both report views show the new report without
    // waiting.
    reportSync_.stop();
    syncReport();
}

void TestWindow::setHeaderFields(const ReportHeader& fields) {
    edit12_->setText(fields.reporter);
    edit13_->setText(fields.unit);
    edit14_->setText(fields.serialNumber);
}

ReportHeader TestWindow::headerFields() const {
    return {edit12_->text(), edit13_->text(), edit14_->text()};
}

void TestWindow::setDateField(const QString& text) { edit1_->setText(text); }

bool TestWindow::confirmClose() {
    return saveChangesFirst(session_.tableChanged(), session_.reportChanged(),
                            QStringLiteral("closing"));
}

bool TestWindow::confirmReportReplaced() {
    // Replacing the report puts only report changes at stake, so the table flag is passed as
    // false.
    return saveChangesFirst(false, session_.reportChanged(),
                            QStringLiteral("opening another report"));
}

bool TestWindow::confirmTestReplaced() {
    return saveChangesFirst(session_.tableChanged(), session_.reportChanged(),
                            QStringLiteral("opening another test"));
}

bool TestWindow::saveChangesFirst(bool table, bool report, const QString& before) {
    // Returns true when the caller may go on. E.g. only the report changed before closing: the
    // question reads "The report has changed since it was last saved. Save before closing?"
    if (!table && !report)
        return true;
    const QString what =
        table && report ? QStringLiteral("The test table and the report have changed since they were")
        : table         ? QStringLiteral("The test table has changed since it was")
                        : QStringLiteral("The report has changed since it was");
    const CloseChoice choice =
        closeQuestion_(what + QStringLiteral(" last saved.\nSave before ") + before +
                       QLatin1Char('?'));
    if (choice == CloseChoice::Cancel)
        return false;
    if (choice == CloseChoice::Discard)
        return true;
    // Save: each changed part through its own save operation; a part that was not saved, or not
    // saved whole, stops what was asked for.
    const auto save = [this](FileAction which, const QString& what) {
        if (!actions_.count(which) || !actions_[which]) {
            showError(what + QStringLiteral(" cannot be saved: this program has no writer for it."));
            return false;
        }
        return runAction(which);
    };
    // The table is saved before the report; a failed table save returns before the report is saved
    // at all.
    if (table && (!save(FileAction::SaveTest, QStringLiteral("The test table")) ||
                  session_.tableChanged()))
        return false;
    if (report && (!save(FileAction::SaveReport, QStringLiteral("The report")) ||
                   session_.reportChanged()))
        return false;
    return true;
}

void TestWindow::closeEvent(QCloseEvent* event) {
    // closing_ skips the question once shutDown has run, so a later close event does not ask
    // again.
    if (!closing_ && !confirmClose()) {
        event->ignore();
        return;
    }
    shutDown();
    QDialog::closeEvent(event);
}

void TestWindow::reject() {
    // Escape reaches reject rather than closeEvent, so the same confirmation guards it.
    if (!closing_ && !confirmClose())
        return;
    shutDown();
    QDialog::reject();
}

void TestWindow::shutDown() {
    // Runs once, since the window can be closed through both closeEvent and reject.
    if (closing_)
        return;
    closing_ = true;
    // A run in progress ends with the window.
    timer1_.stop();
    reportSync_.stop();
    // Guarded, so a failure while closing is shown rather than thrown out of the close handler.
    guarded([this] { session_.close(); });
}

} // namespace ktr
