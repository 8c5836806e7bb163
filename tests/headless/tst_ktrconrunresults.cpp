// ktrcon-run records its runs in the results database, on both engines, against ktrsim: the rows
// read back equal the report file's rows; a run killed in the middle is marked "interrupted" by
// the next run; --no-results records nothing, and without --results the setting's default file
// in the data folder is used.

#include "RunFixture.h"
#include "../results/ResultsEngines.h"
#include "results/ResultsStore.h"

#include <QFile>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace ktr;

namespace {

// The table has four rows: 230 V is set, a reading is taken inside 220–240, a reading is taken
// against 240–250, which it misses, and then END. The run therefore ends Failed. Row 3's text
// holds quotes and an equals sign, and it must come back from the database equal to the report's
// cell.
const QByteArray kRows = "1;00.00.00.000;SOUR:VOLTAC,230;;;;;;Set 230 V;\r\n"
                         "2;00.00.00.500;SOUR:VOLTAC?;;;;220;240;AC voltage;\r\n"
                         "3;00.00.00.500;SOUR:VOLTAC?;;;;240;250;Too high \"x\"=1;\r\n"
                         "4;00.00.00.000;END;;;;;;;\r\n";

// The report rows of a .rpt file (lines 8 and on), six cells each.
QList<QStringList> reportRows(const QString& path) {
    // An unreadable file gives an empty list, so the row-count comparison in the caller fails
    // instead of crashing.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Splitting on '\n' leaves the '\r' of each CRLF line at its end. It also leaves an empty last
    // element after the final line break, which the empty-line check below drops.
    const QList<QByteArray> lines = f.readAll().split('\n');
    QList<QStringList> rows;
    // Index 7 is the eighth line, so the header lines before it are skipped.
    for (qsizetype i = 7; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            rows << QString::fromLatin1(line).split(QLatin1Char(';'));
    }
    return rows;
}

} // namespace

// Each test with a _data function runs once for every row added by ResultsEngines::addRows, so one
// test body covers every database engine.
class TestKtrconRunResults : public QObject {
    Q_OBJECT
private slots:
    void runRecorded_data() { ResultsEngines::addRows(); }
    void runRecorded() {
        FRESH_TARGET(engines_, target);
        RunFixture f;
        QVERIFY(f.startSim());
        // The serial number given here is the one later checked on the stored run record.
        f.testFile(QStringLiteral("table.tst"), kRows, "0505000121");
        const RunFixture::Result r =
            f.run({"table.tst", "--port", "2", "--report", "out.rpt", "--results", target});
        // Exit status 1 goes with the failed reading in row 3.
        QVERIFY2(r.status == 1, qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("warning")), qPrintable(r.err));

        ResultsStore store(ResultsTarget::parse(target));
        // A fresh target should hold exactly this one run.
        const std::vector<RunRecord> runs = store.findRuns({}, 0, 10);
        QCOMPARE(runs.size(), std::size_t(1));
        const RunRecord& run = runs.front();
        QCOMPARE(run.info.serialNumber, QStringLiteral("0505000121"));
        QCOMPARE(run.info.unit, QStringLiteral("KTR 3000"));
        QCOMPARE(run.info.reporter, QStringLiteral("Tester"));
        QCOMPARE(run.info.testFile, f.home.file(QStringLiteral("table.tst")));
        QCOMPARE(run.info.testFileHash.size(), 64);
        QCOMPARE(run.info.programVersion, QStringLiteral(KTR_PROGRAM_VERSION));
        QCOMPARE(run.end.verdict, Verdict::Failed);
        QVERIFY(run.end.endedMs >= run.info.startedMs);

        const ResultRows rows = store.rows(run.info.runId);
        const QList<QStringList> report = reportRows(f.home.file(QStringLiteral("out.rpt")));
        // Every table row is counted, END included, so four rows are compared cell by cell.
        QCOMPARE(qsizetype(rows.size()), report.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].reportCells(), report[qsizetype(i)]);
        // The simulator answers the query with the 230 V that row 1 set. A row that only sends a
        // command keeps an empty reply.
        QCOMPARE(rows[1].reply, QStringLiteral("230.0000"));
        QCOMPARE(rows[0].reply, QString());
        QVERIFY(rows[2].failed());
        // Row 3 runs half a second after row 2, so its time cannot be earlier.
        QVERIFY(rows[2].seconds >= rows[1].seconds);
        // Exactly one failed row, row 3, falls within the run's time span.
        QCOMPARE(store.countFailedRows(3, run.info.startedMs, run.end.endedMs + 1), 1);
    }

    // A run killed in the middle stays "running" until the next run of the program marks it.
    void killedRunInterrupted_data() { ResultsEngines::addRows(); }
    // Row 2 waits a minute, which leaves time to kill the program while the run is open.
    void killedRunInterrupted() {
        FRESH_TARGET(engines_, target);
        RunFixture f;
        QVERIFY(f.startSim());
        f.testFile(QStringLiteral("long.tst"),
                   "1;00.00.00.500;SOUR:VOLTAC?;;;;220;240;AC voltage;\r\n"
                   "2;00.01.00.000;SOUR:VOLTAC,230;;;;;;Wait a minute;\r\n"
                   "3;00.00.00.000;END;;;;;;;\r\n");
        // The process is started directly rather than through the fixture, so that its pid is at
        // hand for the kill.
        QProcess p;
        p.setWorkingDirectory(f.home.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KTRCON_DEVICE_DIR"), f.home.devDir());
        p.setProcessEnvironment(env);
        p.start(RunFixture::bin(QStringLiteral("ktrcon-run")),
                {"long.tst", "--port", "2", "--results", target});
        QVERIFY(p.waitForStarted());
        // Wait until the database has both rows of the run so far.
        std::optional<RunRecord> run;
        // The loop polls every 100 ms, 300 times, so it gives up after about 30 seconds. It opens
        // a new store each time to see what the running program has written.
        for (int i = 0; i < 300 && !run; ++i) {
            QThread::msleep(100);
            ResultsStore store(ResultsTarget::parse(target));
            const std::vector<RunRecord> runs = store.findRuns({}, 0, 1);
            if (!runs.empty() && store.rows(runs.front().info.runId).size() == 2)
                run = runs.front();
        }
        QVERIFY(run);
        QCOMPARE(run->end.verdict, Verdict::Running);
        ::kill(pid_t(p.processId()), SIGKILL);
        // SIGKILL gives the program no chance to close its run, so the record stays Running.
        QVERIFY(p.waitForFinished());

        // The killed run leaves COM2 marked for exclusive use: the next run goes to a second
        // simulated source.
        QProcess sim;
        sim.start(RunFixture::bin("ktrsim"), {"--port", "4", "--portmap", f.home.portMapDir()});
        QVERIFY(sim.waitForStarted());
        // The simulator's first output is awaited before the next run uses port 4.
        QVERIFY(sim.waitForReadyRead(RunFixture::kWaitMs));
        f.testFile(QStringLiteral("short.tst"), "1;00.00.00.000;END;;;;;;;\r\n");
        const RunFixture::Result r = f.run({"short.tst", "--port", "4", "--results", target});
        sim.terminate();
        sim.waitForFinished();
        QVERIFY2(r.status == 0, qPrintable(r.err));
        ResultsStore store(ResultsTarget::parse(target));
        const std::optional<RunRecord> after = store.run(run->info.runId);
        // The next run marks the open run as interrupted and sets its end to the time of its last
        // recorded row.
        QCOMPARE(after->end.verdict, Verdict::Interrupted);
        QCOMPARE(after->end.endedMs, store.rows(run->info.runId).back().atMs);
        // The killed run and the short run make two runs.
        QCOMPARE(store.countRuns({}), 2);
    }

    // This test has no _data function, so it runs only once and not per engine.
    void defaultAndNone() {
        RunFixture f;
        QVERIFY(f.startSim());
        f.testFile(QStringLiteral("short.tst"), "1;00.00.00.000;END;;;;;;;\r\n");
        const QString defaultFile = f.home.dataDir() + QStringLiteral("/ktrcon/results.sqlite");
        RunFixture::Result r = f.run({"short.tst", "--port", "2", "--no-results"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // --no-results must not even create the default database file.
        QVERIFY(!QFile::exists(defaultFile));
        r = f.run({"short.tst", "--port", "2"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        ResultsStore store(ResultsTarget::parse(defaultFile));
        QCOMPARE(store.countRuns({}), 1);
        QCOMPARE(store.findRuns({}, 0, 1).front().end.verdict, Verdict::Passed);
        // A password in the target is refused before anything runs.
        r = f.run({"short.tst", "--port", "2", "--results", "host=/tmp password=secret"});
        // Status 2 and no run: the target is rejected while the arguments are checked.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("password file")), qPrintable(r.err));
    }

private:
    ResultsEngines engines_;
};

// Only a core application is made, since this test needs no GUI.
QTEST_GUILESS_MAIN(TestKtrconRunResults)
#include "tst_ktrconrunresults.moc"
