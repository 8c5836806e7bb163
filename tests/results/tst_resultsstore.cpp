// The results database on both engines: schema and migration, runs written and read back,
// texts that would break pasted SQL, searches.

#include "ResultsEngines.h"
#include "link/KtrError.h"
#include "results/ResultsSchema.h"
#include "results/ResultsStore.h"

#include <QSqlQuery>
#include <QTest>

// Declared before any use, or an optimising build instantiates the default first.
Q_DECLARE_METATYPE(ktr::RunFilter)

using namespace ktr;

namespace {

constexpr qint64 kDay = 24LL * 3600 * 1000;
constexpr qint64 kJan1 = 1767225600000LL; // 2026-01-01 00:00 UTC

RunRecord makeRun(const QString& id, const QString& serial, qint64 started,
                  const QString& verdict = Verdict::Passed, const QString& unit = "KTR 3000",
                  const QString& testFile = "/tests/line.tst") {
    RunRecord r;
    r.info = {id, "station-1", testFile, QString(64, QLatin1Char('a')), unit, serial,
              "Tester", "2.56", started};
    r.end = {started + 60000, verdict, verdict == Verdict::Stopped ? "Port not open" : ""};
    return r;
}

ResultRow makeRow(int reportRow, int step, const QString& mark, qint64 at,
                  const QString& comment = "Volt check") {
    return {reportRow, step, comment, "225.000", "230.100", "235.000", mark, "230.1V",
            reportRow * 0.5, at, {}};
}

} // namespace

class ResultsStoreTest : public QObject {
    Q_OBJECT
private slots:
    void schemaCreated_data() { ResultsEngines::addRows(); }
    void schemaCreated() {
        FRESH_TARGET(engines_, target);
        ResultsStore store(ResultsTarget::parse(target));
        QSqlDatabase db = store.database();
        QCOMPARE(ResultsSchema::version(db), ResultsSchema::kCurrentVersion);
        for (const char* table : {"stations", "runs", "result_rows", "schema_version"})
            QVERIFY2(db.tables().contains(QString::fromLatin1(table)), table);
        // Opening again changes nothing.
        ResultsStore again(ResultsTarget::parse(target));
        QSqlDatabase db2 = again.database();
        QCOMPARE(ResultsSchema::version(db2), ResultsSchema::kCurrentVersion);
    }

    // A database of the first version, with a run in it, is brought up to date at open: the run
    // stays, its failed row is found by the new index's search.
    void migratedFromPreviousVersion_data() { ResultsEngines::addRows(); }
    void migratedFromPreviousVersion() {
        FRESH_TARGET(engines_, target);
        {
            ResultsStore old(ResultsTarget::parse(target), 1);
            QSqlDatabase db = old.database();
            QCOMPARE(ResultsSchema::version(db), 1);
            QSqlQuery q(db);
            QVERIFY(q.exec("INSERT INTO stations VALUES ('station-1', 0)"));
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO runs VALUES ('old-run', 'station-1', 't.tst', 'h', 'U', '0505', 'R',"
                " %1, %2, 'failed', '')").arg(kJan1).arg(kJan1 + 1000)));
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO result_rows VALUES ('old-run', 1, 12, 'c', '1.000', '0.500',"
                " '2.000', 'Error!', '0.5', 0.1, %1, '12')").arg(kJan1 + 100)));
        }
        ResultsStore store(ResultsTarget::parse(target));
        QSqlDatabase db = store.database();
        QCOMPARE(ResultsSchema::version(db), ResultsSchema::kCurrentVersion);
        const std::optional<RunRecord> run = store.run("old-run");
        QVERIFY(run);
        QCOMPARE(run->info.serialNumber, QStringLiteral("0505"));
        QCOMPARE(run->info.programVersion, QString());
        QCOMPARE(store.rows("old-run").size(), std::size_t(1));
        QCOMPARE(store.countFailedRows(12, kJan1, kJan1 + kDay), 1);
    }

    void newerSchemaRefused_data() { ResultsEngines::addRows(); }
    void newerSchemaRefused() {
        FRESH_TARGET(engines_, target);
        {
            ResultsStore store(ResultsTarget::parse(target));
            QSqlQuery q(store.database());
            QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = %1")
                               .arg(ResultsSchema::kCurrentVersion + 1)));
            store.writeRun(makeRun("kept", "1", kJan1), {});
        }
        try {
            ResultsStore refused(ResultsTarget::parse(target));
            QFAIL("a newer schema was opened");
        } catch (const KtrError& e) {
            QVERIFY2(e.message().contains("newer than this program knows"), qPrintable(e.message()));
            QVERIFY(e.message().contains("left as it is"));
        }
        // Left alone: still the newer version, the run still there.
        ResultsStore check(ResultsTarget::parse(target), 0);
        QSqlDatabase db = check.database();
        QCOMPARE(ResultsSchema::version(db), ResultsSchema::kCurrentVersion + 1);
        QVERIFY(check.run("kept"));
    }

    // Every text of a run and of its rows comes back unchanged, whatever characters it holds.
    void textsRoundTrip_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("text");
        const std::pair<const char*, QString> texts[] = {
            {"quotes", QStringLiteral("it's \"quoted\" '' \\' \\")},
            {"pasted SQL", QStringLiteral("x'); DROP TABLE runs; --")},
            {"semicolons and =", QStringLiteral("a;b;;c = d=e;")},
            {"NUL", QString::fromUtf16(u"before\0after\0", 13)},
            {"escape char", QString::fromUtf16(u"\uE000 0 \uE0000\uE000\uE000", 9)},
            {"non-Latin-1", QStringLiteral("Spannung \u03a9 \u4e2d\u6587 \U0001F50C \u00e4\u00df")},
            {"Latin-1 bytes", QString::fromLatin1("\xb5V \xb0" "C \xff\x80", 8)},
            {"line ends", QStringLiteral("one\r\ntwo\nthree\r")},
            {"empty", QString()},
        };
        for (const char* engine : {"sqlite", "postgresql"})
            for (const auto& [name, text] : texts)
                QTest::addRow("%s %s", engine, name) << QString::fromLatin1(engine) << text;
    }
    void textsRoundTrip() {
        FRESH_TARGET(engines_, target);
        QFETCH(QString, text);
        ResultsStore store(ResultsTarget::parse(target));
        RunRecord run = makeRun(QStringLiteral("run ") + text, text, kJan1, Verdict::Stopped, text, text);
        run.info.reporter = text;
        run.info.station = text;
        run.end.reason = text;
        ResultRows rows{{1, 3, text, text, text, text, text, text, 0.25, kJan1 + 250, text},
                        makeRow(2, 4, "", kJan1 + 500)};
        store.writeRun(run, rows);
        const std::optional<RunRecord> back = store.run(run.info.runId);
        QVERIFY(back);
        QCOMPARE(back->info.runId, run.info.runId);
        QCOMPARE(back->info.unit, text);
        QCOMPARE(back->info.serialNumber, text);
        QCOMPARE(back->info.reporter, text);
        QCOMPARE(back->info.station, text);
        QCOMPARE(back->info.testFile, text);
        QCOMPARE(back->end.reason, text);
        QCOMPARE(back->end.endedMs, run.end.endedMs);
        QVERIFY(store.rows(run.info.runId) == rows);
        // A search by such a text finds the run.
        RunFilter f;
        f.serialNumber = text.isEmpty() ? QString() : text;
        f.unit = text;
        QCOMPARE(store.countRuns(f), 1);
    }

    // Sending a run again (its end now known, some rows already there) makes no second copy.
    void writtenAgainWithoutDuplicates_data() { ResultsEngines::addRows(); }
    void writtenAgainWithoutDuplicates() {
        FRESH_TARGET(engines_, target);
        ResultsStore store(ResultsTarget::parse(target));
        RunRecord run = makeRun("r1", "0505000121", kJan1, Verdict::Running);
        run.end = {};
        const ResultRows first{makeRow(1, 1, "", kJan1 + 1), makeRow(2, 2, "", kJan1 + 2)};
        store.writeRun(run, first);
        run.end = {kJan1 + 5000, Verdict::Failed, ""};
        const ResultRows all{makeRow(1, 1, "", kJan1 + 1), makeRow(2, 2, "", kJan1 + 2),
                             makeRow(3, 3, "Error!", kJan1 + 3)};
        store.writeRun(run, all);
        store.writeRun(run, all);
        QVERIFY(store.rows("r1") == all);
        QCOMPARE(store.countRuns({}), 1);
        QCOMPARE(store.run("r1")->end.verdict, Verdict::Failed);
        QCOMPARE(store.run("r1")->end.endedMs, kJan1 + 5000);
    }

    void searchFilters_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<RunFilter>("filter");
        QTest::addColumn<QStringList>("expected"); // newest first
        const auto rows = [](const char* engine) {
            const QString e = QString::fromLatin1(engine);
            const auto add = [&](const char* name, RunFilter f, QStringList ids) {
                QTest::addRow("%s %s", engine, name) << e << f << ids;
            };
            add("all", {}, {"e", "d", "c", "b", "a"});
            RunFilter serial;
            serial.serialNumber = "0505000121";
            add("serial number", serial, {"c", "a"});
            RunFilter unit;
            unit.unit = "KTR 1000";
            add("unit", unit, {"d"});
            RunFilter verdict;
            verdict.verdict = Verdict::Failed;
            add("verdict", verdict, {"e", "b"});
            RunFilter file;
            file.testFile = "/tests/other.tst";
            add("test file", file, {"e"});
            RunFilter fileName;
            fileName.testFile = "other.tst";
            add("test file name", fileName, {"e"});
            RunFilter folderPart;
            folderPart.testFile = "tests/other.tst"; // a name matches whole, after a "/"
            add("test file part of a name", folderPart, {"e"});
            RunFilter wildcard;
            wildcard.testFile = "%.tst";
            add("test file wildcard taken as it is", wildcard, {});
            RunFilter underscore;
            underscore.testFile = "lin_.tst";
            add("test file underscore taken as it is", underscore, {});
            RunFilter range;
            range.fromMs = kJan1 + kDay;
            range.toMs = kJan1 + 3 * kDay;
            add("date range", range, {"c", "b"});
            RunFilter both = serial;
            both.fromMs = kJan1 + kDay;
            add("serial and date", both, {"c"});
            RunFilter none;
            none.serialNumber = "0505000121";
            none.verdict = Verdict::Failed;
            add("nothing", none, {});
        };
        rows("sqlite");
        rows("postgresql");
    }
    void searchFilters() {
        FRESH_TARGET(engines_, target);
        QFETCH(RunFilter, filter);
        QFETCH(QStringList, expected);
        ResultsStore store(ResultsTarget::parse(target));
        store.writeRun(makeRun("a", "0505000121", kJan1), {makeRow(1, 12, "", kJan1 + 1)});
        store.writeRun(makeRun("b", "0505000122", kJan1 + kDay, Verdict::Failed),
                       {makeRow(1, 12, "Error!", kJan1 + kDay + 1)});
        store.writeRun(makeRun("c", "0505000121", kJan1 + 2 * kDay), {});
        store.writeRun(makeRun("d", "0505000123", kJan1 + 3 * kDay, Verdict::Passed, "KTR 1000"),
                       {});
        store.writeRun(makeRun("e", "0505000124", kJan1 + 4 * kDay, Verdict::Failed, "KTR 3000",
                               "/tests/other.tst"),
                       {makeRow(1, 12, "Error!", kJan1 + 4 * kDay + 1),
                        makeRow(2, 13, "Error!", kJan1 + 4 * kDay + 2)});
        QStringList found;
        for (const RunRecord& r : store.findRuns(filter, 0, 100))
            found << r.info.runId;
        QCOMPARE(found, expected);
        QCOMPARE(store.countRuns(filter), expected.size());
        // Paging: the second of them alone.
        if (expected.size() >= 2)
            QCOMPARE(store.findRuns(filter, 1, 1).front().info.runId, expected[1]);
        // Failed rows of step 12 over a time span.
        QCOMPARE(store.countFailedRows(12, kJan1, kJan1 + 10 * kDay), 2);
        QCOMPARE(store.countFailedRows(12, kJan1 + 2 * kDay, kJan1 + 10 * kDay), 1);
        QCOMPARE(store.countFailedRows(13, kJan1, kJan1 + 4 * kDay), 0);
    }

    // Rows go in statements of many rows: every count around a statement's size arrives whole
    // and in order, and rows sent again among new ones are kept once.
    void rowsInStatementsOfMany_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("sentBefore");
        const int n = int(ResultsStore::kRowsPerStatement);
        for (const char* engine : {"sqlite", "postgresql"}) {
            const QString e = QString::fromLatin1(engine);
            QTest::addRow("%s one", engine) << e << 1 << 0;
            QTest::addRow("%s one statement less one", engine) << e << n - 1 << 0;
            QTest::addRow("%s one statement", engine) << e << n << 0;
            QTest::addRow("%s one statement and one", engine) << e << n + 1 << 0;
            QTest::addRow("%s some again among new ones", engine) << e << 2 * n + 50 << n / 2 + 3;
        }
    }
    void rowsInStatementsOfMany() {
        FRESH_TARGET(engines_, target);
        QFETCH(int, count);
        QFETCH(int, sentBefore);
        ResultsStore store(ResultsTarget::parse(target));
        ResultRows rows;
        for (int i = 1; i <= count; ++i)
            rows.push_back(makeRow(i, i % 17, i % 5 ? "" : "Error!", kJan1 + i,
                                   QStringLiteral("row %1 'x';\"y\"").arg(i)));
        const RunRecord run = makeRun("many", "0505000121", kJan1);
        store.writeRun(run, ResultRows(rows.begin(), rows.begin() + sentBefore));
        store.writeRun(run, rows);
        QVERIFY(store.rows("many") == rows);
        QCOMPARE(store.countFailedRows(0, kJan1, kJan1 + kDay), count / 85);
    }

    // Paging after the last run of the page before reads every run once, in the order of the list
    // (newest first, ties of the start time by id), with and without a filter (a serial number,
    // a time span as the window's list always has), also when runs are written between two pages;
    // and so does paging upward, before the first run of the page below.
    void pagesByKey_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<bool>("serialOnly");
        QTest::addColumn<bool>("span");
        for (const char* engine : {"sqlite", "postgresql"}) {
            const QString e = QString::fromLatin1(engine);
            QTest::addRow("%s pages of 1", engine) << e << 1 << false << false;
            QTest::addRow("%s pages of 7", engine) << e << 7 << false << false;
            QTest::addRow("%s one page for all", engine) << e << 100 << false << false;
            QTest::addRow("%s serial number, pages of 4", engine) << e << 4 << true << false;
            QTest::addRow("%s time span, pages of 3", engine) << e << 3 << false << true;
        }
    }
    void pagesByKey() {
        FRESH_TARGET(engines_, target);
        QFETCH(int, pageSize);
        QFETCH(bool, serialOnly);
        QFETCH(bool, span);
        ResultsStore store(ResultsTarget::parse(target));
        // 40 runs over 10 start times: four runs share each time.
        for (int i = 0; i < 40; ++i)
            store.writeRun(makeRun(QStringLiteral("run-%1").arg(i * 7 % 40, 2, 10, QLatin1Char('0')),
                                   i % 2 ? "0505000121" : "0505000122", kJan1 + (i % 10) * 1000),
                           {});
        RunFilter filter;
        if (serialOnly)
            filter.serialNumber = "0505000121";
        if (span) {
            // Five of the ten start times: the runs of the last one are not in it.
            filter.fromMs = kJan1 + 2000;
            filter.toMs = kJan1 + 7000;
        }
        QStringList expected;
        for (const RunRecord& r : store.findRuns(filter, 0, 1000))
            expected << r.info.runId;
        QCOMPARE(expected.size(), serialOnly || span ? 20 : 40);
        for (int i = 1; i < expected.size(); ++i) {
            const RunRecord a = *store.run(expected[i - 1]);
            const RunRecord b = *store.run(expected[i]);
            QVERIFY(a.info.startedMs > b.info.startedMs ||
                    (a.info.startedMs == b.info.startedMs && a.info.runId > b.info.runId));
        }
        // Upward from the end, before the first run of the page below: the same list.
        QStringList upward;
        std::optional<RunKey> before;
        for (int pages = 0; pages < 100; ++pages) {
            const std::vector<RunRecord> page = store.findRunsBefore(filter, before, pageSize);
            QStringList ids;
            for (const RunRecord& r : page)
                ids << r.info.runId;
            upward = ids + upward;
            if (int(page.size()) < pageSize)
                break;
            before = RunKey::of(page.front());
        }
        QCOMPARE(upward, expected);
        // Skipping: from the end, and from a run in the middle.
        const int n = int(expected.size());
        QStringList skipped;
        for (const RunRecord& r : store.findRunsBefore(filter, std::nullopt, 3, 2))
            skipped << r.info.runId;
        QCOMPARE(skipped, expected.mid(n - 5, 3));
        skipped.clear();
        const RunKey middle = RunKey::of(*store.run(expected[n / 2]));
        for (const RunRecord& r : store.findRunsBefore(filter, middle, 4, 3))
            skipped << r.info.runId;
        QCOMPARE(skipped, expected.mid(n / 2 - 7, 4));

        QStringList paged;
        std::optional<RunKey> after;
        for (int pages = 0; pages < 100; ++pages) {
            const std::vector<RunRecord> page = store.findRunsAfter(filter, after, pageSize);
            for (const RunRecord& r : page)
                paged << r.info.runId;
            if (int(page.size()) < pageSize)
                break;
            after = RunKey::of(page.back());
            // A run that starts now (before the list's first) and one at a time already read:
            // neither shows up in a later page.
            if (pages == 0) {
                store.writeRun(makeRun("new-run", "0505000121", kJan1 + 100000), {});
                store.writeRun(makeRun("run-99", "0505000121", kJan1 + 9000), {});
            }
        }
        QCOMPARE(paged, expected);
    }

private:
    ResultsEngines engines_;
};

QTEST_GUILESS_MAIN(ResultsStoreTest)
#include "tst_resultsstore.moc"
