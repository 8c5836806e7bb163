// The real test window against ktrsim records its runs: the rows read back from the results
// database equal the report grid, on both engines; a window closed in the middle of a run leaves
// the run "stopped" with the reason, and so does opening another test file (which alone records
// nothing); a page of the list that cannot be read is shown as such.

#include "ResultsEngines.h"
#include "headless/RunFixture.h"
#include "testrun/FakeTestWindow.h"

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/PortMap.h"
#include "results/ResultsRecorder.h"
#include "results/ResultsStore.h"
#include "results/RunListModel.h"
#include "results/RunRecording.h"
#include "results/window/ResultsWindow.h"
#include "testrun/window/TestWindow.h"
#include "testrun/window/TestWindowFiles.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

using namespace ktr;

namespace {

// A set command, a reading inside and one outside its limits, a row kept out of the report, a
// raw reply, and a loop that passes through them twice more.
const QByteArray kTable = "1;00.00.00.000;SOUR:VOLTAC,115;;;;;;Set 115 V;\r\n"
                          "2;00.00.00.000;SOUR:VOLTAC?;;;;114;116;Inside;\r\n"
                          "3;00.00.00.000;SOUR:FREQ?;;;;55;56;Outside;\r\n"
                          "4;00.00.00.000;SOUR:VOLTAC?;;;;0;1000;Not reported;0\r\n"
                          "5;00.00.00.000;*idn?;;;;0;0;Raw reply;2\r\n"
                          "6;00.00.00.000;GOTO;2;;2;;;;\r\n"
                          "7;00.00.00.000;END;;;;;;;\r\n";

const QByteArray kLong = "1;00.00.00.000;SOUR:VOLTAC?;;;;0;1000;Inside;\r\n"
                         "2;00.01.00.000;SOUR:VOLTAC,115;;;;;;Wait a minute;\r\n"
                         "3;00.00.00.000;END;;;;;;;\r\n";

// The link, the window and its recording, over ktrsim on COM2.
struct WindowBench {
    explicit WindowBench(RunFixture& f, ResultsRecorder& recorder)
        : map{f.home.portMapDir(), f.home.devDir()}, link{io, log, gpib, map} {
        link.setupPorts();
        link.probeSerialPorts();
        window = std::make_unique<TestWindow>(TestWindow::Context{
            link, header, variables, QStringLiteral("1.1.26"), f.home.file("program/"),
            [this](const QString& m) { errors.append(m); }});
        auto owned = std::make_unique<FakeDialogs>();
        dialogs = owned.get();
        TestWindowFiles::attach(*window, std::move(owned));
        QObject::connect(&link, &InstrumentLink::lineReceived, window.get(),
                         [this](int, const QByteArray& line) { window->evaluateReply(line); });
        recording = std::make_unique<RunRecording>(
            window->runner(), window->session().table(), header, recorder,
            [this] { return window->windowTitle().mid(5); });
        window->openLink();
    }
    void run(const QString& table) {
        dialogs->answer = table;
        window->findChild<QPushButton*>("Button1")->click(); // Open Test
        window->findChild<QPushButton*>("Button3")->click(); // Start
    }
    void close() {
        recording.reset();
        window.reset();
    }

    IoSettings io;
    CommLog log;
    GpibLibrary gpib;
    PortMap map;
    InstrumentLink link;
    ReportHeader header;
    TestVariables variables;
    QStringList errors;
    std::unique_ptr<TestWindow> window;
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<RunRecording> recording;
};

} // namespace

class TestWindowResults : public QObject {
    Q_OBJECT
private slots:
    void runRecordedAsTheGrid_data() { ResultsEngines::addRows(); }
    void runRecordedAsTheGrid() {
        FRESH_TARGET(engines_, target);
        RunFixture f;
        QVERIFY(f.startSim());
        const QString table = f.testFile(QStringLiteral("table.tst"), kTable);
        ResultsRecorder recorder({target, f.home.file("outbox.sqlite"), "station-1", "2.56",
                                  std::chrono::hours(1)});
        WindowBench bench(f, recorder);
        bench.run(table);
        QTRY_VERIFY_WITH_TIMEOUT(!bench.window->runner().timerOn(), 60000);
        QTest::qWait(300); // the last reply, had it come late
        QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join('\n')));
        recorder.sync();

        ResultsStore store(ResultsTarget::parse(target));
        const RunRecord run = store.findRuns({}, 0, 1).front();
        QCOMPARE(run.end.verdict, Verdict::Failed);
        QCOMPARE(run.info.testFile, table);
        QCOMPARE(run.info.serialNumber, bench.header.serialNumber);
        QCOMPARE(run.info.station, QStringLiteral("station-1"));
        const ReportTable& grid = bench.window->runner().reportTable();
        const ResultRows rows = store.rows(run.info.runId);
        QCOMPARE(int(rows.size()), grid.rowCount() - 1);
        for (int r = 1; r < grid.rowCount(); ++r)
            QCOMPARE(rows[std::size_t(r - 1)].reportCells(), grid.row(r));

        // The results window finds it, shows its rows, and "Open as report" shows it in a test
        // window as the grid of the run showed it.
        QStringList shownErrors;
        std::unique_ptr<TestWindow> reportWindow;
        ReportHeader reportHeader;
        TestVariables reportVariables;
        ResultsWindow::Context context;
        context.target = target;
        context.errorReport = [&](const QString& m) { shownErrors << m; };
        context.openReport = [&](const RunReport& report) {
            reportWindow = std::make_unique<TestWindow>(TestWindow::Context{
                bench.link, reportHeader, reportVariables, report.date, f.home.file("program/"),
                [&](const QString& m) { shownErrors << m; }});
            TestWindowFiles* files =
                TestWindowFiles::attach(*reportWindow, std::make_unique<FakeDialogs>());
            files->controller().showReport(report.table, report.header, report.date);
        };
        ResultsWindow results(context);
        QSignalSpy shown(&results, &ResultsWindow::runShown);
        QVERIFY(shown.wait(20000));
        QVERIFY2(shownErrors.isEmpty(), qPrintable(shownErrors.join('\n')));
        QVERIFY(results.shownReport());
        auto* rowsView = results.findChild<QTableView*>("RunRows");
        QCOMPARE(rowsView->model()->rowCount(), grid.rowCount() - 1);
        int failedShown = 0;
        for (int r = 0; r < rowsView->model()->rowCount(); ++r)
            if (rowsView->model()->index(r, 0).data(Qt::BackgroundRole).isValid())
                ++failedShown;
        QVERIFY(failedShown > 0); // the reading outside its limits
        auto* open = results.findChild<QPushButton*>("OpenAsReportButton");
        QVERIFY(open->isEnabled());
        open->click();
        QVERIFY(reportWindow);
        const ReportTable& opened = reportWindow->runner().reportTable();
        QCOMPARE(opened.rowCount(), grid.rowCount());
        for (int r = 0; r < grid.rowCount(); ++r)
            QCOMPARE(opened.row(r), grid.row(r));
        QCOMPARE(reportWindow->headerFields().serialNumber, bench.header.serialNumber);
        QCOMPARE(reportWindow->headerFields().unit, bench.header.unit);
        QCOMPARE(reportWindow->headerFields().reporter, bench.header.reporter);
        QCOMPARE(reportWindow->findChild<QTableView*>("StringGrid2")->model()->rowCount(),
                 grid.rowCount() - 1);
        QVERIFY(!reportWindow->session().reportChanged());
        reportWindow.reset();

        bench.close();
        recorder.sync();
        QCOMPARE(store.run(run.info.runId)->end.verdict, Verdict::Failed); // closing changes nothing
    }

    void windowClosedMidRun_data() { ResultsEngines::addRows(); }
    void windowClosedMidRun() {
        FRESH_TARGET(engines_, target);
        RunFixture f;
        QVERIFY(f.startSim());
        const QString table = f.testFile(QStringLiteral("long.tst"), kLong);
        ResultsRecorder recorder({target, f.home.file("outbox.sqlite"), "station-1", "2.56",
                                  std::chrono::hours(1)});
        WindowBench bench(f, recorder);
        bench.run(table);
        QTRY_COMPARE_WITH_TIMEOUT(bench.window->runner().reportTable().rowCount(), 3, 20000);
        const QString id = bench.recording->runId();
        bench.close();
        recorder.sync();
        ResultsStore store(ResultsTarget::parse(target));
        const std::optional<RunRecord> run = store.run(id);
        QVERIFY(run);
        QCOMPARE(run->end.verdict, Verdict::Stopped);
        QCOMPARE(run->end.reason, QStringLiteral("The test window was closed during the run"));
        QCOMPARE(store.rows(id).size(), std::size_t(2));
    }

    // Opening a test file records no run; a run ended at END keeps its verdict when another file
    // is opened, and a run still going ends as stopped with the reason.
    void openingATestFileRecordsNoRun() {
        const QString target = engines_.freshTarget(QStringLiteral("sqlite"));
        RunFixture f;
        QVERIFY(f.startSim());
        const QString table = f.testFile(QStringLiteral("table.tst"), kTable);
        const QString longTable = f.testFile(QStringLiteral("long.tst"), kLong);
        ResultsRecorder recorder(
            {target, f.home.file("outbox.sqlite"), "station-1", "2.56", std::chrono::hours(1)});
        WindowBench bench(f, recorder);
        bench.window->setCloseQuestion(
            [](const QString&) { return TestWindow::CloseChoice::Discard; });
        const auto open = [&](const QString& file) {
            bench.dialogs->answer = file;
            bench.window->findChild<QPushButton*>("Button1")->click(); // Open Test
        };
        ResultsStore store(ResultsTarget::parse(target));
        const auto runs = [&] {
            recorder.sync();
            return store.findRuns({}, 0, 10);
        };

        open(table);
        QCOMPARE(runs().size(), std::size_t(0));

        bench.run(table);
        QTRY_VERIFY_WITH_TIMEOUT(!bench.window->runner().timerOn(), 60000);
        QTest::qWait(100); // the run's end is settled on the next turn of the event loop
        open(longTable);
        std::vector<RunRecord> now = runs();
        QCOMPARE(now.size(), std::size_t(1));
        QCOMPARE(now[0].end.verdict, Verdict::Failed);
        QCOMPARE(now[0].end.reason, QString());

        bench.window->findChild<QPushButton*>("Button3")->click(); // Start
        QTRY_COMPARE_WITH_TIMEOUT(bench.window->runner().reportTable().rowCount(), 3, 20000);
        open(table);
        now = runs();
        QCOMPARE(now.size(), std::size_t(2));
        QCOMPARE(now[0].info.testFile, longTable);
        QCOMPARE(now[0].end.verdict, Verdict::Stopped);
        QCOMPARE(now[0].end.reason, QStringLiteral("Another test file was opened during the run"));
        QCOMPARE(store.rows(now[0].info.runId).size(), std::size_t(2));
        bench.close();
        QCOMPARE(runs().size(), std::size_t(2));
    }

    // A window closed while it shows a run's rows: its views read nothing of the window on the
    // way out (a read of the freed rows stops the test under the address sanitizer).
    void closedWhileShowingARun() {
        const QString target = engines_.freshTarget(QStringLiteral("sqlite"));
        {
            ResultsStore store(ResultsTarget::parse(target));
            RunRecord run;
            run.info = {"run-1", "station-1", "/tests/line.tst", "hash", "KTR 3000", "0505000121",
                        "Tester", "2.56", QDateTime::currentMSecsSinceEpoch() - 60000};
            run.end = {run.info.startedMs + 1000, Verdict::Failed, ""};
            store.writeRun(run, {{1, 1, "Output", "1.000", "0.500", "2.000", "Error!", "0.500", 0.1,
                                  run.info.startedMs + 100, {}}});
        }
        auto results = std::make_unique<ResultsWindow>(ResultsWindow::Context{target, {}, {}, {}});
        QSignalSpy shown(results.get(), &ResultsWindow::runShown);
        results->show();
        QVERIFY(shown.wait(20000));
        QVERIFY(results->shownReport());
        QVERIFY(QTest::qWaitForWindowExposed(results.get()));
        results.reset();
    }

    // Runs of the list that cannot be read (the runs table gone between the count and the
    // page): the window's status line names the rows and the reason, and the error is reported
    // once; the next search reads them again.
    void pageThatCannotBeReadIsShown() {
        const QString target = engines_.freshTarget(QStringLiteral("sqlite"));
        const int runs = RunListModel::kPageRows * 6;
        ResultsStore store(ResultsTarget::parse(target));
        const QString error =
            insertRuns(store.database(), runs, QDateTime::currentMSecsSinceEpoch() - 10'000'000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QSqlQuery q(store.database());
        QStringList shownErrors;
        ResultsWindow results(
            ResultsWindow::Context{target, [&](const QString& m) { shownErrors << m; }, {}, {}});
        QSignalSpy shown(&results, &ResultsWindow::runShown);
        results.show();
        QVERIFY(QTest::qWaitForWindowExposed(&results));
        QVERIFY(shown.wait(20000)); // the first run selected and read
        const int width = results.width();
        auto* status = results.findChild<QLabel*>("ResultsSearchStatus");
        QCOMPARE(status->text(), QStringLiteral("%1 runs").arg(runs));

        QVERIFY2(q.exec("ALTER TABLE runs RENAME TO runs_away"), qPrintable(q.lastError().text()));
        const int deep = runs - 10;
        results.runs().want(deep);
        const QString expected = QStringLiteral("Runs %1 to %2 could not be read: ")
                                     .arg(runs - RunListModel::kPageRows + 1)
                                     .arg(runs);
        QTRY_VERIFY2_WITH_TIMEOUT(status->text().startsWith(expected), qPrintable(status->text()),
                                  20000);
        QVERIFY2(status->text().endsWith("Search again to try again."), qPrintable(status->text()));
        QCOMPARE(shownErrors.size(), 1);
        QVERIFY2(shownErrors[0].contains("no such table: runs"), qPrintable(shownErrors[0]));
        // A page further up fails too, with the database's own reason again: not what running a
        // statement that could not be prepared would say.
        results.runs().want(RunListModel::kPageRows * 3 + 5);
        const QString expected2 = QStringLiteral("Runs %1 to %2 could not be read: ")
                                      .arg(RunListModel::kPageRows * 3 + 1)
                                      .arg(RunListModel::kPageRows * 4);
        QTRY_VERIFY2_WITH_TIMEOUT(status->text().startsWith(expected2), qPrintable(status->text()),
                                  20000);
        QVERIFY2(status->text().contains("no such table: runs"), qPrintable(status->text()));
        QCOMPARE(shownErrors.size(), 1);
        // However long the reason, the window keeps its width.
        QTest::qWait(50);
        QCOMPARE(results.width(), width);
        QCOMPARE(results.runs()
                     .data(results.runs().index(deep, RunListModel::SerialNumber), Qt::DisplayRole)
                     .toString(),
                 QString());

        QVERIFY2(q.exec("ALTER TABLE runs_away RENAME TO runs"), qPrintable(q.lastError().text()));
        results.searchClicked();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("%1 runs").arg(runs), 20000);
        results.runs().want(deep);
        QTRY_VERIFY_WITH_TIMEOUT(results.runs().run(deep), 20000);
        QCOMPARE(results.runs().run(deep)->info.runId, QStringLiteral("r10009"));
        QCOMPARE(shownErrors.size(), 1);
    }

private:
    ResultsEngines engines_;
};

QTEST_MAIN(TestWindowResults)
#include "tst_windowresults.moc"
