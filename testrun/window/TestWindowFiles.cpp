/*
 * Connects the test window's file buttons and the session's automatic report save to one
 * TestFilesController, and lets that controller reach back into the window through the
 * TestWindowSide overrides. attach builds the object as a child of the window and registers one
 * action per button; the open actions ask about unsaved changes first, and every action updates
 * the session's changed flags only from the controller's result. The controller in turn calls the
 * overrides to read and set the header fields, to show the grids anew after a file was read, and
 * to reset the run for a new test.
 */
#include "testrun/window/TestWindowFiles.h"

#include "testrun/TestFile.h"
#include "testrun/window/TestWindow.h"

#include <QItemSelectionModel>
#include <QTableView>

namespace ktr {

// The lambdas hold the controller and the session by reference; the controller lives inside the
// returned object, which the window owns as its QObject child.
TestWindowFiles* TestWindowFiles::attach(TestWindow& window,
                                         std::unique_ptr<FileDialogs> dialogs) {
    Q_ASSERT(dialogs);
    // No delete anywhere: the window, passed as QObject parent in the constructor, deletes it.
    auto* files = new TestWindowFiles(window, std::move(dialogs));
    using A = TestWindow::FileAction;
    TestSession& session = window.session();
    TestFilesController& c = files->controller_;
    // A false from the question returns before anything is read; the table's changed flag is
    // cleared only when the controller reports the file was opened.
    window.setAction(A::OpenTest, [&c, &session](TestWindow& w) {
        // The file replaces the table and empties the report: changes are asked about first.
        if (!w.confirmTestReplaced())
            return false;
        const bool done = c.openTest();
        if (done)
            session.setTableChanged(false);
        return done;
    });
    window.setAction(A::SaveTest, [&c, &session](TestWindow&) {
        const bool done = c.saveTest();
        // Rows the file could not take are still unsaved: closing goes on asking about them.
        if (done)
            session.setTableChanged(!TestFile::rowsLeftOut(session.table()).isEmpty());
        return done;
    });
    window.setAction(A::OpenReport, [&c, &session](TestWindow& w) {
        // The report read replaces the one in the window: unsaved rows are asked about first.
        if (!w.confirmReportReplaced())
            return false;
        const bool done = c.openReport();
        if (done)
            session.setReportChanged(false);
        return done;
    });
    // A failed or cancelled save leaves the report's changed flag set, so closing still asks about
    // it.
    window.setAction(A::SaveReport, [&c, &session](TestWindow&) {
        const bool done = c.saveReport();
        if (done)
            session.setReportChanged(false);
        return done;
    });
    // Printing and the text export change nothing on the flags.
    window.setAction(A::PrintReport, [&c](TestWindow&) { return c.printReport(); });
    window.setAction(A::ExportText, [&c](TestWindow&) { return c.exportText(); });
    // The session's automatic save goes through the same controller, with the header it passes in.
    session.setAutoSaveWriter(
        [&c](const ReportHeader& header) { return c.autoSaveReport(header); });
    return files;
}

// Members initialise in declaration order, so dialogs_ already holds the dialogs when controller_
// gets *dialogs_; controller_ must stay declared after dialogs_.
TestWindowFiles::TestWindowFiles(TestWindow& window, std::unique_ptr<FileDialogs> dialogs)
    : QObject(&window), window_(window), dialogs_(std::move(dialogs)),
      controller_(window.session().table(), window.runner().reportTable(),
                  window.context().reportHeader, window.context().startDate,
                  window.context().programFolder, *this, *dialogs_) {}

ReportHeader TestWindowFiles::headerFields() const { return window_.headerFields(); }

void TestWindowFiles::setHeaderFields(const ReportHeader& header) {
    window_.setHeaderFields(header);
}

void TestWindowFiles::setDateField(const QString& date) { window_.setDateField(date); }

void TestWindowFiles::setCaption(const QString& caption) { window_.setWindowTitle(caption); }

// Looks the grid up by object name; when no child has that name, the call does nothing.
void TestWindowFiles::setTestTableEnabled(bool enabled) {
    if (auto* grid = window_.findChild<QTableView*>(QStringLiteral("StringGrid1")))
        grid->setEnabled(enabled);
}

// The row range is ignored: the whole table is shown anew.
void TestWindowFiles::testTableRowsChanged(int, int) { window_.tableReplaced(); }

// selectedRow counts from 1: row 1 selects grid row 0; selectedRow 0 gives index -1, which is
// invalid, so the selection stays as it was.
void TestWindowFiles::reportTableChanged(int selectedRow) {
    window_.reportReplaced();
    auto* grid = window_.findChild<QTableView*>(QStringLiteral("StringGrid2"));
    if (!grid || !grid->model())
        return;
    // The grid shows report rows from 1 on as its rows from 0 on.
    const QModelIndex index = grid->model()->index(selectedRow - 1, 0);
    if (!index.isValid())
        return;
    grid->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid->scrollTo(index);
}

// The runner is reset before the flag and the view, so reportReplaced shows the emptied report.
void TestWindowFiles::testReplaced() {
    window_.runner().newTest();
    // The question before opening was about the report that is gone now.
    window_.session().setReportChanged(false);
    window_.reportReplaced();
}

void TestWindowFiles::replaceTextReport(const QStringList& lines) {
    window_.runner().replaceTextReport(lines);
    window_.reportReplaced();
}

bool TestWindowFiles::reportBold() const { return window_.runner().textReport().bold(); }

} // namespace ktr
