#pragma once

#include "tables/BlockSelection.h"
#include "testrun/ReportHeader.h"
#include "testrun/RunStatus.h"
#include "testrun/TestSession.h"
#include "testrun/window/StepTicker.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QTableView;

namespace ktr {

class ElidedLabel;
class InstrumentLink;
class ReportTableModel;
class SetVarQuestion;
class StepGrid;
class TextReportModel;

// The test window "Test": the test table, the run buttons and check boxes, the step display,
// the report header fields and the report grid. It owns widgets and forwards: the run lives in
// TestRunner, the link set-up and the change tracking in TestSession. Created for one opening
// and destroyed after it closed.
class TestWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStepInterval{100};

    // What the program hands the window: the link, the program-wide records and where errors
    // are shown.
    struct Context {
        InstrumentLink& link;
        ReportHeader& reportHeader;
        TestVariables& testVariables;
        QString startDate;
        QString programFolder;
        std::function<void(const QString&)> errorReport;
    };

    // Operations that other parts of the program supply (test files, report files, printing,
    // the spreadsheet export). A button without its action stays disabled. The save actions
    // return true when the file was written; the others' return value is not used.
    using Action = std::function<bool(TestWindow&)>;
    enum class FileAction { OpenTest, SaveTest, OpenReport, SaveReport, ExportText, PrintReport,
                            ExcelOptions, SendToExcel };
    void setAction(FileAction which, Action action);

    // The question before closing when the table or the report changed since last saved (and
    // before another report replaces a changed one).
    enum class CloseChoice { Save, Discard, Cancel };
    using CloseQuestion = std::function<CloseChoice(const QString& text)>;
    void setCloseQuestion(CloseQuestion question) { closeQuestion_ = std::move(question); }

    explicit TestWindow(Context context, QWidget* parent = nullptr);
    ~TestWindow() override;

    // Sets up the link (auxiliary ports, GPIB); the messages of ports that failed are shown.
    void openLink();

    TestSession& session() { return session_; }
    TestRunner& runner() { return session_.runner(); }
    const Context& context() const { return context_; }
    StepTicker& stepTimer() { return timer1_; }

    // A line from any port while the window exists.
    void evaluateReply(const QByteArray& line);

    // For the file operations: show the table or the report anew after they were read, set the
    // header fields (and the runner's copy of them), the date field, the caption.
    void tableReplaced();
    void reportReplaced();
    void setHeaderFields(const ReportHeader& fields);
    ReportHeader headerFields() const;
    void setDateField(const QString& text);
    // Before another report replaces the report: when it changed since last saved, asks whether
    // to save it first. True when it may be replaced.
    bool confirmReportReplaced();
    // Before a test file replaces the table and empties the report: the same question about
    // both. True when they may be replaced.
    bool confirmTestReplaced();

    // Handlers of the controls.
    void Button3Click();
    void Button5Click();
    void Button6Click();
    void Button15Click();
    void Timer1Timer();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override; // Escape asks like the close box

private:
    QWidget* buildTableArea();
    QWidget* buildButtons();
    QWidget* buildDisplay();
    QWidget* buildHeaderFields();
    QWidget* buildReportArea();
    QWidget* buildRunStatus();
    // Shows where the run stands and its verdict, and marks the current row in the table.
    void showRunStatus();
    QPushButton* button(const char* name, const QString& caption, const QString& colour = {});
    QLineEdit* field(const char* name, bool readOnly);
    QLabel* label(const char* name, const QString& text);
    void wireRunner();
    void guarded(const std::function<void()>& step);
    void showError(const QString& message);
    void scheduleReportSync();
    void syncReport();
    void showVariables();
    bool confirmClose();
    bool saveChangesFirst(bool table, bool report, const QString& before);
    void shutDown();
    bool runAction(FileAction which);

    Context context_;
    TestSession session_;
    std::unique_ptr<SetVarQuestion> question_;
    // The block marked in StringGrid1: fresh for every window.
    BlockSelection selection_;
    ReportTableModel* reportModel_ = nullptr;
    TextReportModel* textModel_ = nullptr;
    StepTicker timer1_;
    QTimer reportSync_;
    std::map<FileAction, Action> actions_;
    std::map<FileAction, QPushButton*> actionButtons_;
    CloseQuestion closeQuestion_;

    StepGrid* grid1_ = nullptr;
    QTableView* grid2_ = nullptr;
    QListView* memo2_ = nullptr;
    QLabel* label3_ = nullptr;
    QLineEdit* edit1_ = nullptr;
    QLineEdit* edit3_ = nullptr;
    QLineEdit* edit4_ = nullptr;
    QLineEdit* edit5_ = nullptr;
    QLineEdit* edit11_ = nullptr;
    QLineEdit* edit12_ = nullptr;
    QLineEdit* edit13_ = nullptr;
    QLineEdit* edit14_ = nullptr;
    ElidedLabel* variables_ = nullptr;
    QLabel* runState_ = nullptr;
    QLabel* verdict_ = nullptr;
    ElidedLabel* reportSaved_ = nullptr;
    bool closing_ = false;
    bool reportingError_ = false;
    RunStatus shownStatus_;
    QStringList pendingErrors_;
};

} // namespace ktr
