#pragma once

#include "testrun/TestFilesController.h"
#include "testrun/TestWindowSide.h"
#include "testrun/window/QtFileDialogs.h"

#include <QObject>
#include <memory>

namespace ktr {

class TestWindow;

// Gives the test window its file and report buttons ("Open Test", "Save Test", "Open Report",
// "Save Report", "Print Report", "Export Text") and the report writer of "Auto Save", with the
// real dialogs. Lives as a child of the window.
class TestWindowFiles : public QObject, private TestWindowSide {
    Q_OBJECT
public:
    // Connects the buttons and the automatic save of `window`; the object belongs to the window.
    // The program gives the real dialogs (QtFileDialogs), tests their own.
    static TestWindowFiles* attach(TestWindow& window, std::unique_ptr<FileDialogs> dialogs);

    TestFilesController& controller() { return controller_; }

private:
    TestWindowFiles(TestWindow& window, std::unique_ptr<FileDialogs> dialogs);

    ReportHeader headerFields() const override;
    void setHeaderFields(const ReportHeader& header) override;
    void setDateField(const QString& date) override;
    void setCaption(const QString& caption) override;
    void setTestTableEnabled(bool enabled) override;
    void testTableRowsChanged(int first, int last) override;
    void reportTableChanged(int selectedRow) override;
    void testReplaced() override;
    void replaceTextReport(const QStringList& lines) override;
    bool reportBold() const override;

    TestWindow& window_;
    std::unique_ptr<FileDialogs> dialogs_;
    TestFilesController controller_;
};

} // namespace ktr
