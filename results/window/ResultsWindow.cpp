/*
 * Builds the results window: search fields over a list of runs, the selected run's rows below, and
 * a status line with export and report buttons. Searches go to a RunListModel that pages runs in
 * through a ResultsBrowser; choosing a row asks the browser for that run and keeps its ticket, and
 * export asks for a CSV file under another ticket. Replies arrive as browser signals and are
 * matched against runTicket_ and exportTicket_, so a reply to a request since replaced is dropped.
 * The window searches once with its blank fields as it opens.
 */
#include "results/window/ResultsWindow.h"

#include "results/ResultsBrowser.h"
#include "results/RunListModel.h"
#include "testrun/window/ReportTableModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace ktr {

namespace {

// Shared setup of both tables: whole-row selection, read-only cells, no wrapping, and the last
// column stretched to the view's width.
QTableView* table(const char* name, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setAlternatingRowColors(true);
    // Rows of one height: a list of a million runs lays out no row it does not show.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One text line plus 6 pixels for every row.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

} // namespace

ResultsWindow::ResultsWindow(Context context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("ResultsWindow"));
    setWindowTitle(QStringLiteral("Results"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    // The browser and the run list are children of the window; the list reads its pages through
    // the browser.
    browser_ = new ResultsBrowser(context_.target, this);
    runs_ = new RunListModel(*browser_, this);
    // The rows model shows rowsTable_, a member of the window: after rowsTable_ is replaced,
    // sync() must be called for the view to see it.
    rowsModel_ = new ReportTableModel(rowsTable_, this);

    auto* outer = new QVBoxLayout(this);
    auto* where = new QLabel(QStringLiteral("Results database: ") + context_.target, this);
    where->setObjectName(QStringLiteral("ResultsTarget"));
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(where);

    auto* fields = new QGridLayout;
    // Return in any of these fields starts a search, as the Search button does.
    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setClearButtonEnabled(true);
        connect(e, &QLineEdit::returnPressed, this, &ResultsWindow::searchClicked);
        return e;
    };
    serial_ = edit("SerialEdit");
    unit_ = edit("UnitEdit");
    testFile_ = edit("TestFileEdit");
    testFile_->setPlaceholderText(QStringLiteral("name or path"));
    verdict_ = new QComboBox(this);
    verdict_->setObjectName(QStringLiteral("VerdictBox"));
    verdict_->addItem(QStringLiteral("(any)"), QString());
    // Each verdict item carries its own text as data, which filterOfFields puts into the filter;
    // "(any)" carries an empty string.
    for (const QString& v : {Verdict::Passed, Verdict::Failed, Verdict::Stopped,
                             Verdict::Interrupted, Verdict::Running})
        verdict_->addItem(v, v);
    const QDate today = QDate::currentDate();
    fromOn_ = new QCheckBox(QStringLiteral("From"), this);
    fromOn_->setObjectName(QStringLiteral("FromCheck"));
    // From starts a month back and To at today; both stay disabled until their checkbox is ticked,
    // and an unticked date is left out of the filter.
    from_ = new QDateEdit(today.addMonths(-1), this);
    from_->setObjectName(QStringLiteral("FromDate"));
    toOn_ = new QCheckBox(QStringLiteral("To"), this);
    toOn_->setObjectName(QStringLiteral("ToCheck"));
    to_ = new QDateEdit(today, this);
    to_->setObjectName(QStringLiteral("ToDate"));
    for (QDateEdit* d : {from_, to_}) {
        d->setCalendarPopup(true);
        d->setEnabled(false);
    }
    connect(fromOn_, &QCheckBox::toggled, from_, &QWidget::setEnabled);
    connect(toOn_, &QCheckBox::toggled, to_, &QWidget::setEnabled);
    auto* search = new QPushButton(QStringLiteral("&Search"), this);
    search->setObjectName(QStringLiteral("SearchButton"));
    search->setDefault(true);
    connect(search, &QPushButton::clicked, this, &ResultsWindow::searchClicked);

    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    fields->addWidget(label(QStringLiteral("Serial &#"), serial_), 0, 0);
    fields->addWidget(serial_, 0, 1);
    fields->addWidget(label(QStringLiteral("&Unit"), unit_), 0, 2);
    fields->addWidget(unit_, 0, 3);
    fields->addWidget(label(QStringLiteral("&Verdict"), verdict_), 0, 4);
    fields->addWidget(verdict_, 0, 5);
    fields->addWidget(label(QStringLiteral("Test &file"), testFile_), 1, 0);
    fields->addWidget(testFile_, 1, 1);
    auto* dates = new QHBoxLayout;
    dates->addWidget(fromOn_);
    dates->addWidget(from_);
    dates->addSpacing(12);
    dates->addWidget(toOn_);
    dates->addWidget(to_);
    dates->addStretch();
    fields->addLayout(dates, 1, 2, 1, 4);
    // The Search button spans both rows of fields in the last column.
    fields->addWidget(search, 0, 6, 2, 1);
    fields->setColumnStretch(1, 2);
    fields->setColumnStretch(3, 1);
    outer->addLayout(fields);

    auto* split = new QSplitter(Qt::Vertical, this);
    runView_ = table("RunList", split);
    runView_->setModel(runs_);
    // Several rows can be selected for export; only the current row decides which run is shown
    // below.
    runView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    runView_->horizontalHeader()->resizeSection(RunListModel::Started, 150);
    runView_->horizontalHeader()->resizeSection(RunListModel::SerialNumber, 130);
    runView_->horizontalHeader()->resizeSection(RunListModel::TestFile, 150);
    connect(runView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ResultsWindow::currentRunChanged);
    auto* lower = new QWidget(split);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    runTitle_ = new QLabel(lower);
    runTitle_->setObjectName(QStringLiteral("RunTitle"));
    lowerLayout->addWidget(runTitle_);
    rowView_ = table("RunRows", lower);
    rowView_->setModel(rowsModel_);
    rowView_->verticalHeader()->hide();
    rowView_->horizontalHeader()->resizeSection(1, 220);
    lowerLayout->addWidget(rowView_);
    split->addWidget(runView_);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    outer->addWidget(split, 1);

    auto* bottom = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("ResultsSearchStatus"));
    // A long message (a database error) wraps within the width the window has: it never makes
    // the window wider than the screen.
    status_->setWordWrap(true);
    // An ignored width keeps the label's text from asking for width; height-for-width gives the
    // wrapped lines their height.
    QSizePolicy statusPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusPolicy.setHeightForWidth(true);
    status_->setSizePolicy(statusPolicy);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bottom->addWidget(status_, 1);
    export_ = new QPushButton(QStringLiteral("&Export\u2026"), this);
    export_->setObjectName(QStringLiteral("ExportButton"));
    export_->setToolTip(QStringLiteral("The selected runs with their rows to a CSV file"));
    connect(export_, &QPushButton::clicked, this, &ResultsWindow::exportClicked);
    openReport_ = new QPushButton(QStringLiteral("&Open as report"), this);
    openReport_->setObjectName(QStringLiteral("OpenAsReportButton"));
    openReport_->setToolTip(QStringLiteral("The selected run in the test window, to print it or "
                                           "send it to the spreadsheet"));
    openReport_->setEnabled(false);
    connect(openReport_, &QPushButton::clicked, this, &ResultsWindow::openAsReportClicked);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    // Not auto-default, like the export and report buttons below, so Return in the window presses
    // Search instead.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    for (QPushButton* b : {export_, openReport_})
        b->setAutoDefault(false);
    bottom->addWidget(export_);
    bottom->addWidget(openReport_);
    bottom->addWidget(close);
    outer->addLayout(bottom);

    // Reports the count or the error; with runs found and no current row, row 0 becomes current,
    // which calls currentRunChanged for it.
    connect(runs_, &RunListModel::searched, this, [this](qint64 runs, const QString& error) {
        if (!error.isEmpty()) {
            status_->setText(QStringLiteral("The search failed"));
            showError(error);
            return;
        }
        status_->setText(runs == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(runs));
        if (runs > 0 && !runView_->currentIndex().isValid())
            runView_->selectionModel()->setCurrentIndex(
                runs_->index(0, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    // Runs that could not be read show empty rows: the status line says which and why, and the
    // first such failure of a search is reported as an error too.
    connect(runs_, &RunListModel::pageFailed, this,
            [this](int first, int last, const QString& error) {
                status_->setText(QStringLiteral("Runs %1 to %2 could not be read: %3. Search "
                                                "again to try again.")
                                     .arg(first + 1)
                                     .arg(last + 1)
                                     .arg(error));
                // Each search clears pageFailureShown_, so only the first failed page of a search
                // raises the error report; later ones only update the status line.
                if (!pageFailureShown_) {
                    pageFailureShown_ = true;
                    showError(error);
                }
            });
    // The selected run's page came after it was selected: its rows are asked for now.
    connect(runs_, &QAbstractItemModel::dataChanged, this, [this] {
        // Any change of the list's data retries the current row while no read is pending and
        // nothing is shown; if its page is still missing, currentRunChanged asks for it again.
        if (runTicket_ == 0 && !shown_ && runView_->currentIndex().isValid())
            currentRunChanged();
    });
    connect(browser_, &ResultsBrowser::runRead, this,
            [this](quint64 ticket, const RunRecord& run, const ResultRows& rows) {
                // Only the reply to the latest request is used; one for a run selected earlier is
                // dropped.
                if (ticket != runTicket_)
                    return;
                runTicket_ = 0;
                // The run becomes a RunReport, kept for Open as report, and its table is copied
                // into rowsTable_ for the rows view.
                shown_ = RunReport::of(run, rows);
                rowsTable_ = shown_->table;
                rowsModel_->sync();
                runTitle_->setText(QStringLiteral("%1 \u2014 %2, unit %3, serial # %4")
                                       .arg(shown_->title, run.end.verdict, run.info.unit,
                                            run.info.serialNumber));
                // Open as report is enabled only when the window was given a way to open a report.
                openReport_->setEnabled(bool(context_.openReport));
                emit runShown();
            });
    connect(browser_, &ResultsBrowser::exported, this,
            [this](quint64 ticket, const QString& path, qint64 runs, qint64 rows) {
                // As with runs, only the latest export's reply is used; the button comes back on
                // once that export ends.
                if (ticket != exportTicket_)
                    return;
                exportTicket_ = 0;
                export_->setEnabled(true);
                const QString message = QStringLiteral("%1 run(s) with %2 row(s) exported to %3")
                                            .arg(runs)
                                            .arg(rows)
                                            .arg(QDir::toNativeSeparators(path));
                status_->setText(message);
                emit exportEnded(message);
            });
    connect(browser_, &ResultsBrowser::failed, this, [this](quint64 ticket, const QString& message) {
        // A failure is matched against the pending run read first, then the pending export; one
        // matching neither is ignored. Each case emits its usual end signal, so whatever waits on
        // it learns the request is over.
        if (ticket == runTicket_) {
            runTicket_ = 0;
            runTitle_->setText(QString());
            showError(message);
            emit runShown();
        } else if (ticket == exportTicket_) {
            exportTicket_ = 0;
            export_->setEnabled(true);
            status_->setText(QStringLiteral("The export failed"));
            showError(message);
            emit exportEnded(message);
        }
    });
    resize(960, 680);
    searchClicked();
}

ResultsWindow::~ResultsWindow() {
    // The model of the run's rows shows a table of this window's own, which is gone before the
    // base class closes the views: a view that read the model on its way out (its header sizes
    // itself as it is hidden) would read freed memory. The model goes first; the views are left
    // with none.
    delete rowsModel_;
}

// Turns the fields into a filter: texts trimmed, dates set only when ticked.
RunFilter ResultsWindow::filterOfFields() const {
    RunFilter f;
    f.serialNumber = serial_->text().trimmed();
    f.unit = unit_->text().trimmed();
    f.testFile = testFile_->text().trimmed();
    f.verdict = verdict_->currentData().toString();
    // Whole days of the local calendar: "To" takes its day in.
    if (fromOn_->isChecked())
        f.fromMs = from_->date().startOfDay().toMSecsSinceEpoch();
    // toMs is the start of the day after To: From and To on the same day give exactly that day,
    // from its midnight to the next.
    if (toOn_->isChecked())
        f.toMs = to_->date().addDays(1).startOfDay().toMSecsSinceEpoch();
    return f;
}

void ResultsWindow::searchClicked() {
    const RunFilter f = filterOfFields();
    // Checked only when both dates are set (not negative). With To bounded at the next midnight,
    // From equal to To passes; From one day after To gives fromMs equal to toMs and is refused.
    if (f.fromMs >= 0 && f.toMs >= 0 && f.fromMs >= f.toMs) {
        showError(QStringLiteral("The date range is empty: \"From\" is after \"To\""));
        return;
    }
    // A new search drops the shown run and any pending read before the list empties, so no reply
    // about the old list is shown.
    shown_.reset();
    runTicket_ = 0;
    rowsTable_ = ReportTable();
    rowsModel_->sync();
    runTitle_->setText(QString());
    openReport_->setEnabled(false);
    status_->setText(QStringLiteral("Searching\u2026"));
    // Cleared so the new search reports its first failed page again.
    pageFailureShown_ = false;
    runs_->search(f);
}

void ResultsWindow::currentRunChanged() {
    shown_.reset();
    openReport_->setEnabled(false);
    const int row = runView_->currentIndex().row();
    // run() gives null while the row's page is not here.
    const RunRecord* run = runs_->run(row);
    if (!run) {
        // Its rows are asked for when its page comes.
        runTicket_ = 0;
        runs_->want(row);
        return;
    }
    runTitle_->setText(QStringLiteral("Reading the run\u2026"));
    // The returned ticket is what the runRead and failed handlers match against.
    runTicket_ = browser_->run(run->info.runId);
}

void ResultsWindow::exportClicked() {
    // The selected positions of the list, as ranges in order: runs not on screen are read
    // again by the export itself.
    std::vector<std::pair<qint64, qint64>> ranges;
    // Each selection range becomes (first row, row count): rows 3 to 7 give (3, 5).
    for (const QItemSelectionRange& r : runView_->selectionModel()->selection())
        ranges.emplace_back(r.top(), r.bottom() - r.top() + 1);
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<qint64, qint64>> merged;
    for (const auto& r : ranges) {
        // Sorted by first row, a range that starts no later than the end of the one before joins
        // it: (0, 5) then (3, 7) give (0, 10), and (0, 5) then (5, 2) give (0, 7), since touching
        // ranges merge too.
        if (!merged.empty() && r.first <= merged.back().first + merged.back().second)
            merged.back().second =
                std::max(merged.back().first + merged.back().second, r.first + r.second) -
                merged.back().first;
        else
            merged.push_back(r);
    }
    if (merged.empty()) {
        showError(QStringLiteral("Select the runs to export first"));
        return;
    }
    const QString path = context_.chooseFile(this, QStringLiteral("Export runs"),
                                             QStringLiteral("CSV files (*.csv)"),
                                             QStringLiteral("csv"));
    // An empty path means the file dialog was cancelled; nothing changes.
    if (path.isEmpty())
        return;
    export_->setEnabled(false);
    status_->setText(QStringLiteral("Exporting\u2026"));
    // The filter is the list's own, not the fields': the positions in the ranges refer to the list
    // as searched, even after the fields were edited.
    exportTicket_ = browser_->exportCsv(runs_->filter(), merged, path);
}

void ResultsWindow::openAsReportClicked() {
    // shown_ is set only once the selected run's rows have come.
    if (shown_ && context_.openReport)
        context_.openReport(*shown_);
}

// Errors go only to the given callback; without it they are not shown.
void ResultsWindow::showError(const QString& message) {
    if (context_.errorReport)
        context_.errorReport(message);
}

} // namespace ktr
