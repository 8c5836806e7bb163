/*
 * Checks ExportActions without an office: the options dialog that loads and saves the options file
 * in the program folder, and the checks both exports make before they would start the office.
 * init() gives every test row a new temporary home, a CalcModule pointed at a library file that is
 * never created, a SpreadsheetExport over it and the ExportActions under test, whose messages are
 * collected in messages_. The tests read settings_ and reassign programFolder_ after building the
 * actions and expect the actions to see those same objects. Modal dialogs are driven from
 * zero-delay timers that fire inside their event loops.
 */
#include "support/TestHome.h"

#include "export/CalcModule.h"
#include "export/ExportActions.h"
#include "export/ExportOptionsDialog.h"
#include "export/ExportProgressDialog.h"
#include "export/ExportSettings.h"
#include "export/SpreadsheetExport.h"
#include "tables/StepTable.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

// Lets OfficeSession values be a QTest data column read back with QFETCH.
Q_DECLARE_METATYPE(ktr::OfficeSession)

using ktr::ExportActions;
using ktr::ExportOptionsDialog;
using ktr::ExportProgressDialog;
using ktr::ExportSettings;
namespace ExportSettingsFile = ktr::ExportSettingsFile;

// The options dialog and what both exports do before the office is involved: the options file,
// the messages for a missing workbook and a missing office module. No office is needed.
class TestExportActions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dialogShowsTheLoadedOptions();
    void closeSavesAndCloseBoxKeepsNothing();
    void closeWithBadNumbersStaysOpen_data();
    void closeWithBadNumbersStaysOpen();
    void closeWritesIntoTheProgramFolder_data();
    void closeWritesIntoTheProgramFolder();
    void browseOffersSpreadsheetsFirst();
    void eachOpeningLoadsAfresh();
    void exportsStopBeforeTheOffice_data();
    void exportsStopBeforeTheOffice();
    void eachSessionHasAnOfficeOfItsOwn_data();
    void eachSessionHasAnOfficeOfItsOwn();
    void failureMessageIsTheOnlyModalWindow_data();
    void failureMessageIsTheOnlyModalWindow();

private:
    QString lineText(QWidget* dialog, const char* name);
    // Runs `inside` on the options dialog once it is shown modally by openOptions().
    void openOptions(const std::function<void(QDialog*)>& inside);

    // Temporary folder made anew for each row; with a trailing slash it is the program folder
    // holding the options file.
    std::unique_ptr<TestHome> home_;
    QString programFolder_;
    // The settings the actions take values into; the tests inspect and set it directly.
    ExportSettings settings_;
    // Every message the actions report, in order; a refused step is expected to add exactly one.
    QStringList messages_;
    std::unique_ptr<ktr::CalcModule> module_;
    std::unique_ptr<ktr::SpreadsheetExport> exporter_;
    std::unique_ptr<ExportActions> actions_;
};

// Runs before each data row as well as each test, so no row sees another row's options file,
// settings or messages.
void TestExportActions::init() {
    home_ = std::make_unique<TestHome>();
    programFolder_ = home_->path() + QLatin1Char('/');
    settings_ = {};
    messages_.clear();
    // The library path under no/ is never created, so the module cannot load and an export that
    // reaches the office ends with kOfficeFailed.
    module_ = std::make_unique<ktr::CalcModule>(QStringList{home_->file("no/libktrcalc.so")});
    exporter_ = std::make_unique<ktr::SpreadsheetExport>(*module_, ktr::OfficeOptions::forOperator());
    // Messages go to messages_ instead of a message box, so the tests read them without any
    // window.
    actions_ = std::make_unique<ExportActions>(
        settings_, programFolder_, [this](const QString& m) { messages_ << m; }, *exporter_);
}

// Resets in reverse order of use: the actions refer to the exporter and the exporter to the
// module, so none outlives what it refers to; the home with its files goes last.
void TestExportActions::cleanup() {
    actions_.reset();
    exporter_.reset();
    module_.reset();
    home_.reset();
}

// Gives the named line edit's text, or a '<missing name>' text, so a comparison with an absent
// field fails with its name instead of dereferencing a null pointer.
QString TestExportActions::lineText(QWidget* dialog, const char* name) {
    auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    return edit ? edit->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// actions_->openOptions shows the dialog modally and blocks, so checks written after it could not
// reach the dialog; the zero-delay timer queued first fires inside the dialog's modal loop
// instead.
void TestExportActions::openOptions(const std::function<void(QDialog*)>& inside) {
    bool ran = false;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A failed QVERIFY here only leaves the lambda; ran then stays false and the check after
        // the call fails the test.
        QVERIFY(dialog);
        inside(dialog);
        ran = true;
        // Ends the modal loop if `inside` left the dialog open, so openOptions returns; this acts
        // like the close box, which keeps nothing.
        if (dialog->isVisible())
            dialog->reject();
    });
    actions_->openOptions(nullptr);
    QVERIFY(ran);
}

// prepareOptions builds the dialog from the options file without showing it; each field shows the
// saved text as it stands, a negative column included, and the workbook field is disabled so it is
// not typed into.
void TestExportActions::dialogShowsTheLoadedOptions() {
    ExportSettingsFile::save(actions_->settingsPath(), {"5", "-2", "/w/Mappe.ods"});
    actions_->prepareOptions(nullptr);
    ExportOptionsDialog* dialog = actions_->optionsDialog();
    QCOMPARE(dialog->objectName(), QStringLiteral("Form7"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Excel Export"));
    QCOMPARE(lineText(dialog, "Edit1"), QStringLiteral("5"));
    QCOMPARE(lineText(dialog, "Edit2"), QStringLiteral("-2"));
    QCOMPARE(lineText(dialog, "Edit3"), QStringLiteral("/w/Mappe.ods"));
    QVERIFY(!dialog->findChild<QLineEdit*>("Edit3")->isEnabled());
}

// First the close box: the typed row and column reach neither the file nor settings_. Then
// Button2: the dialog closes, a 264-byte options file is written, settings_ takes the row and no
// message is reported.
void TestExportActions::closeSavesAndCloseBoxKeepsNothing() {
    const QString file = actions_->settingsPath();
    openOptions([&](QDialog* d) {
        QCOMPARE(lineText(d, "Edit1"), QString()); // no file: three empty fields
        d->findChild<QLineEdit*>("Edit1")->setText("9");
        d->findChild<QLineEdit*>("Edit2")->setText("3");
        d->reject(); // the close box
    });
    QVERIFY(!QFile::exists(file));
    QCOMPARE(settings_.startRow, QString());

    openOptions([&](QDialog* d) {
        d->findChild<QLineEdit*>("Edit1")->setText("9");
        d->findChild<QLineEdit*>("Edit2")->setText("3");
        d->findChild<QPushButton*>("Button2")->click();
        QVERIFY(!d->isVisible());
    });
    QCOMPARE(QFileInfo(file).size(), 264);
    QCOMPARE(settings_.startRow, QStringLiteral("9"));
    QCOMPARE(messages_, QStringList());
}

// "Close" on a fresh installation, whose data folder is not made yet, and over an options file
// that is write-protected: that one is refused with the system's reason, as root too.
void TestExportActions::closeWritesIntoTheProgramFolder_data() {
    QTest::addColumn<bool>("protectedFile");
    QTest::newRow("program folder not made yet") << false;
    QTest::newRow("write-protected options file") << true;
}

void TestExportActions::closeWritesIntoTheProgramFolder() {
    QFETCH(bool, protectedFile);
    programFolder_ = home_->file("data/ktrcon/"); // read by the actions at each use
    const QString file = actions_->settingsPath();
    QByteArray before;
    if (protectedFile) {
        ExportSettingsFile::save(file, {"5", "2", "/w/old.ods"});
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The old bytes, to show afterwards that the refused save left the file untouched.
        before = f.readAll();
    }
    openOptions([&](QDialog* d) {
        d->findChild<QLineEdit*>("Edit1")->setText("9");
        d->findChild<QLineEdit*>("Edit2")->setText("3");
        d->findChild<QPushButton*>("Button2")->click();
        QCOMPARE(d->isVisible(), protectedFile); // a refused save keeps the dialog open
    });
    if (protectedFile) {
        QCOMPARE(messages_, QStringList{"Cannot write file '" + file + "': Permission denied"});
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // Gives the owner write permission back before cleanup removes the home.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
        QCOMPARE(messages_, QStringList());
        // The save made the missing data/ktrcon/ folders and wrote the whole file.
        QCOMPARE(QFileInfo(file).size(), 264);
    }
}

void TestExportActions::closeWithBadNumbersStaysOpen_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("column");
    QTest::newRow("row abc") << "abc" << "1";
    QTest::newRow("empty fields") << "" << "";
}

// A row that is not a number refuses the save: the dialog stays open, no options file is written
// and exactly one message names the rejected text.
void TestExportActions::closeWithBadNumbersStaysOpen() {
    QFETCH(QString, row);
    QFETCH(QString, column);
    openOptions([&](QDialog* d) {
        d->findChild<QLineEdit*>("Edit1")->setText(row);
        d->findChild<QLineEdit*>("Edit2")->setText(column);
        d->findChild<QPushButton*>("Button2")->click();
        QVERIFY(d->isVisible());
    });
    QCOMPARE(messages_.size(), 1);
    // The row text is quoted: 'abc' for the first row, '' for the empty fields.
    QVERIFY2(messages_.first().contains("'" + row + "'"), qPrintable(messages_.first()));
    QVERIFY(!QFile::exists(actions_->settingsPath()));
    QCOMPARE(settings_.startRow, row); // taken over before the save failed
}

// The file chooser is replaced by a lambda, so no file dialog opens; it records the filter list
// offered and answers with a fixed path, which Button1 writes into Edit3.
void TestExportActions::browseOffersSpreadsheetsFirst() {
    QString offered;
    actions_->setFileChooser([&](QWidget*, const QString&, const QString& filters) {
        offered = filters;
        return QStringLiteral("/data/Prüfung.xlsx");
    });
    openOptions([&](QDialog* d) {
        d->findChild<QPushButton*>("Button1")->click();
        QCOMPARE(lineText(d, "Edit3"), QStringLiteral("/data/Prüfung.xlsx"));
    });
    // Spreadsheets are the first filter, the one a file dialog selects when it opens.
    QCOMPARE(offered,
             QStringLiteral("Spreadsheets (*.ods *.xlsx *.xls);;Excel Files (*.xls);;Planmaker(*.pmd)"));
    QCOMPARE(settings_.workbookPath, QString()); // closed by the close box: nothing kept
}

void TestExportActions::eachOpeningLoadsAfresh() {
    actions_->prepareOptions(nullptr); // program start, no file
    settings_.workbookPath = QStringLiteral("/in/memory.ods");
    // A default sequence is enough: sendSequence sets row and column before it checks the
    // workbook, whose path here does not exist, so those values stay in settings_ for the second
    // opening.
    ktr::StepTable sequence(ktr::StepTableLayout::sequence());
    actions_->sendSequence(nullptr, sequence); // sets row and column to "1"
    // The dialog made at start still shows what it showed then; the next one what is in memory.
    openOptions([&](QDialog* d) { QCOMPARE(lineText(d, "Edit1"), QString()); });
    openOptions([&](QDialog* d) {
        QCOMPARE(lineText(d, "Edit1"), QStringLiteral("1"));
        QCOMPARE(lineText(d, "Edit2"), QStringLiteral("1"));
        QCOMPARE(lineText(d, "Edit3"), QStringLiteral("/in/memory.ods"));
    });
}

// Five cases for each export, ten rows, each ending with one message and no running exporter.
// Paths that are empty, missing or a folder fail the workbook check; an existing workbook passes
// it and fails at the office module, whose library was never created.
void TestExportActions::exportsStopBeforeTheOffice_data() {
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<QString>("workbook");   // "" none, "exists" a file, else a path
    QTest::addColumn<QByteArray>("optionsFile"); // written first when not empty
    QTest::addColumn<QString>("message");
    const QString noFile = ExportActions::kNoWorkbook;
    const QString noOffice = ExportActions::kOfficeFailed;
    for (bool sequence : {true, false}) {
        const char* which = sequence ? "sequence" : "report";
        QTest::addRow("%s: empty path", which) << sequence << "" << QByteArray() << noFile;
        QTest::addRow("%s: missing file", which) << sequence << "/no/such.ods" << QByteArray() << noFile;
        QTest::addRow("%s: a folder", which) << sequence << "/tmp" << QByteArray() << noFile;
        QTest::addRow("%s: no office module", which) << sequence << "exists" << QByteArray() << noOffice;
        // 265 zero bytes, one more than the 264 a save writes: this row expects a read failure and
        // not kOfficeFailed, so the options file is read before the office module is loaded.
        QTest::addRow("%s: damaged options file", which)
            << sequence << "exists" << QByteArray(265, '\0') << "Cannot read file";
    }
}

void TestExportActions::exportsStopBeforeTheOffice() {
    QFETCH(bool, sequence);
    QFETCH(QString, workbook);
    QFETCH(QByteArray, optionsFile);
    QFETCH(QString, message);
    if (workbook == QLatin1String("exists")) {
        workbook = home_->file("book.ods");
        QFile f(workbook);
        // An empty file is enough to pass the workbook check.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    settings_.workbookPath = workbook;
    if (!optionsFile.isEmpty()) {
        // Written over settingsPath() before the export, so the export reads this damaged file.
        QFile f(actions_->settingsPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(optionsFile);
    }
    if (sequence)
        actions_->sendSequence(nullptr, ktr::StepTable(ktr::StepTableLayout::sequence()));
    else
        actions_->sendTestReport(nullptr, ktr::ReportTable(), {}, "14.12.26");
    QCOMPARE(messages_.size(), 1);
    // The expected texts are the beginnings of the messages.
    QVERIFY2(messages_.first().startsWith(message), qPrintable(messages_.first()));
    // The early stop leaves the exporter idle.
    QVERIFY(!exporter_->running());
}

// Each row changes one or two fields of the local session; together they show which fields each
// name depends on: a new session id alone changes the pipe but keeps the profile, a new host alone
// changes the profile but keeps the pipe.
void TestExportActions::eachSessionHasAnOfficeOfItsOwn_data() {
    QTest::addColumn<ktr::OfficeSession>("other");
    QTest::addColumn<bool>("samePipe");
    QTest::addColumn<bool>("sameProfile");
    const ktr::OfficeSession local{1000, "3", ":0", "line7", "/home/op/.local/share"};
    auto with = [&](auto change) {
        ktr::OfficeSession s = local;
        change(s);
        return s;
    };
    QTest::newRow("the same session: its office is reused") << local << true << true;
    QTest::newRow("a remote desktop of the same user")
        << with([](auto& s) { s.sessionId = "12", s.display = ":10"; }) << false << false;
    QTest::newRow("a session without a known id on another display")
        << with([](auto& s) { s.sessionId.clear(), s.display = ":11"; }) << false << false;
    // Never at the same time as the first: the profile (and the settings in it) is taken over.
    QTest::newRow("a later session on the same display")
        << with([](auto& s) { s.sessionId = "4"; }) << false << true;
    // Pipes are local to a host; a home folder shared between hosts is not.
    QTest::newRow("the same display number on another host with the same home")
        << with([](auto& s) { s.host = "line8"; }) << true << false;
}

void TestExportActions::eachSessionHasAnOfficeOfItsOwn() {
    QFETCH(ktr::OfficeSession, other);
    QFETCH(bool, samePipe);
    QFETCH(bool, sameProfile);
    const ktr::OfficeSession local{1000, "3", ":0", "line7", "/home/op/.local/share"};
    // forSession turns a session into the pipe name and profile folder the office is started with;
    // each row compares the other session's result with the local one.
    const ktr::OfficeOptions mine = ktr::OfficeOptions::forSession(local);
    const ktr::OfficeOptions theirs = ktr::OfficeOptions::forSession(other);
    QVERIFY(mine.pipeName.startsWith(QStringLiteral("ktrcon_1000_")));
    QCOMPARE(mine.pipeName == theirs.pipeName, samePipe);
    // The office starts on a profile of the session's own: one of the user's usual profile would
    // hand the start over to an office of that profile running in another session.
    QCOMPARE(mine.profileFolder == theirs.profileFolder, sameProfile);
    // The profile lies under the session's own data folder, in its ktrcon subfolder.
    QVERIFY(mine.profileFolder.startsWith(local.dataFolder + QStringLiteral("/ktrcon/")));
    // The start arguments name the profile as a file URL in -env:UserInstallation and carry the
    // pipe name in the first argument.
    const QStringList args = ktr::OfficeProcess::arguments(mine);
    QVERIFY(args.contains(QStringLiteral("-env:UserInstallation=") +
                          QUrl::fromLocalFile(mine.profileFolder).toString()));
    QVERIFY(args.first().contains(mine.pipeName));
}

void TestExportActions::failureMessageIsTheOnlyModalWindow_data() {
    QTest::addColumn<int>("key"); // 0: a click on OK
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("click on OK") << 0;
}

// The export fails at once (no office module): the message box is shown as the running program
// shows it, over the calling window. Once the progress dialog's delay has passed, the box must
// still be the active window with nothing modal behind it, and close by keyboard or mouse.
void TestExportActions::failureMessageIsTheOnlyModalWindow() {
    QFETCH(int, key);
    // The calling window the message box is parented to, shown and exposed before the export so
    // the box has a visible owner.
    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The workbook exists, so the export passes the workbook check and fails at once at the
    // missing office module.
    settings_.workbookPath = home_->file("book.ods");
    QFile book(settings_.workbookPath);
    QVERIFY(book.open(QIODevice::WriteOnly));

    QStringList problems;
    bool boxClosed = false;
    // Used as the message handler: shows a modal critical box over window and blocks in exec()
    // until it closes.
    const auto showBox = [&](const QString& message) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("KTR Control"), message,
                        QMessageBox::Ok, &window);
        // Both timers are parented to the box, so they are dropped if it is destroyed first; the
        // checks run at three times the delay the progress dialog waits before showing.
        QTimer::singleShot(3 * ExportProgressDialog::kShowAfterMs, &box, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != &box && w->isVisible() && w->isModal())
                    problems << QStringLiteral("modal window behind the box: ") +
                                    QLatin1String(w->metaObject()->className());
            if (QApplication::activeModalWidget() != &box)
                problems << QStringLiteral("the box is not the active modal window");
            if (QApplication::activeWindow() != &box)
                problems << QStringLiteral("the box is not the active window");
            if (key) {
                // Keys go to the focused widget, as a real key press would; the box itself takes
                // them when nothing has focus.
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : &box, Qt::Key(key));
            } else {
                QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
            }
        });
        // A box that does not react must not hang the test.
        QTimer::singleShot(20 * ExportProgressDialog::kShowAfterMs, &box, [&] {
            if (box.isVisible()) {
                problems << QStringLiteral("the box did not close");
                // done(0) ends exec() so the export call returns and the problem is reported
                // instead of hanging.
                box.done(0);
            }
        });
        box.exec();
        // Set only once exec() returns, so it tells that the box opened and closed inside the
        // export call.
        boxClosed = true;
    };
    // A local ExportActions with the box as message handler; it shares settings_, programFolder_
    // and the exporter with the other tests' setup.
    ExportActions actions(settings_, programFolder_, showBox, *exporter_);
    actions.sendTestReport(&window, ktr::ReportTable(), {}, "14.12.26");
    QVERIFY(boxClosed);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    // Nothing pops up afterwards either.
    QTest::qWait(2 * ExportProgressDialog::kShowAfterMs);
    // Any visible modal window left after the wait fails, named by its class.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!(w->isVisible() && w->isModal()), w->metaObject()->className());
}

QTEST_MAIN(TestExportActions)
#include "tst_exportactions.moc"
