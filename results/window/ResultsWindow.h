#pragma once

#include "results/ResultsTypes.h"
#include "results/RunReport.h"
#include "tool/SaveFileDialog.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace ktr {

class ReportTableModel;
class ResultsBrowser;
class RunListModel;

// "Results": searches the results database and shows what it finds. The search fields on top,
// the runs found (newest first) in the middle, the selected run's rows as the report grid shows
// them below, and the buttons "Export…" (the selected runs to a CSV file) and "Open as report"
// (the selected run in the test window, to print it or send it to the spreadsheet). Every query
// runs on the browser's own thread: the window never waits for the database.
class ResultsWindow : public QDialog {
    Q_OBJECT
public:
    // What the program hands the window: the database, where errors are shown, how a run is
    // opened as a report (the button stays disabled without it) and how a file name is asked for.
    struct Context {
        QString target;
        std::function<void(const QString&)> errorReport;
        std::function<void(const RunReport&)> openReport;
        SaveFileChooser chooseFile = chooseSaveFile;
    };

    explicit ResultsWindow(Context context, QWidget* parent = nullptr);
    ~ResultsWindow() override;

    // The search of the fields as they stand.
    RunFilter filterOfFields() const;
    RunListModel& runs() { return *runs_; }
    // The selected run as a report, once its rows are here.
    const std::optional<RunReport>& shownReport() const { return shown_; }

    // Handlers of the controls (also reached from tests).
    void searchClicked();
    void exportClicked();
    void openAsReportClicked();

signals:
    // The rows of the run selected last are shown (or could not be read).
    void runShown();
    // An export has ended; `message` says how.
    void exportEnded(const QString& message);

private:
    void currentRunChanged();
    void showError(const QString& message);

    Context context_;
    ResultsBrowser* browser_ = nullptr;
    RunListModel* runs_ = nullptr;
    ReportTable rowsTable_;
    ReportTableModel* rowsModel_ = nullptr;
    std::optional<RunReport> shown_;
    quint64 runTicket_ = 0;
    quint64 exportTicket_ = 0;
    // A page of the list could not be read since the last search (reported once per search).
    bool pageFailureShown_ = false;

    QLineEdit* serial_ = nullptr;
    QLineEdit* unit_ = nullptr;
    QLineEdit* testFile_ = nullptr;
    QComboBox* verdict_ = nullptr;
    QCheckBox* fromOn_ = nullptr;
    QDateEdit* from_ = nullptr;
    QCheckBox* toOn_ = nullptr;
    QDateEdit* to_ = nullptr;
    QTableView* runView_ = nullptr;
    QTableView* rowView_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* runTitle_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* openReport_ = nullptr;
};

} // namespace ktr
