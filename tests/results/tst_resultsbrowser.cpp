// The search behind the results window, on both engines: the list of runs read page by page as a
// view shows it (in order, every run once, few pages kept, jumps read from the nearer end), its
// filters, and the export of selected runs to CSV with texts that a CSV file has to quote, read
// back unchanged.

#include "ResultsEngines.h"
#include "link/KtrError.h"
#include "results/ResultsBrowser.h"
#include "results/ResultsCsv.h"
#include "results/ResultsStore.h"
#include "results/RunListModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <set>

using namespace ktr;

namespace {

constexpr qint64 kJan1 = 1767225600000LL;

RunRecord makeRun(const QString& id, const QString& serial, qint64 started,
                  const QString& verdict = Verdict::Passed) {
    RunRecord r;
    r.info = {id, "station-1", "/tests/line.tst", "hash", "KTR 3000", serial, "Tester", "2.56",
              started};
    r.end = {started + 60000, verdict, ""};
    return r;
}

// RFC 4180 read back: fields of each line, quotes undone, line ends inside quotes kept.
QList<QStringList> parseCsv(const QByteArray& bytes) {
    QList<QStringList> lines;
    QStringList fields;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << QString::fromUtf8(field);
            field.clear();
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            fields << QString::fromUtf8(field);
            field.clear();
            lines << fields;
            fields.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return lines;
}

// Reads every row of the model as a view scrolling down would, waiting for each page.
QStringList scrollThrough(RunListModel& model, int step = 1) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); row += step) {
        model.data(model.index(row, RunListModel::SerialNumber), Qt::DisplayRole);
        if (!QTest::qWaitFor([&] { return model.run(row) != nullptr; }, 20000))
            return ids << QStringLiteral("(row %1 never came)").arg(row);
        ids << model.run(row)->info.runId;
    }
    return ids;
}

} // namespace

class ResultsBrowserTest : public QObject {
    Q_OBJECT
private slots:
    // A list longer than the pages kept: read in order, every run once, the oldest pages let go;
    // a jump deep into the list reads that page by its position.
    void listReadPageByPage_data() { ResultsEngines::addRows(); }
    void listReadPageByPage() {
        FRESH_TARGET(engines_, target);
        const int runs = RunListModel::kPageRows * (RunListModel::kKeptPages + 3) + 17;
        QStringList expected;
        {
            ResultsStore store(ResultsTarget::parse(target));
            // Three runs to each start time: the order among them is by id.
            const QString error = insertRuns(store.database(), runs, kJan1);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            for (const RunRecord& r : store.findRuns({}, 0, runs))
                expected << r.info.runId;
        }
        ResultsBrowser browser(target);
        RunListModel model(browser);
        QSignalSpy searched(&model, &RunListModel::searched);
        model.search({});
        QVERIFY(searched.wait(20000));
        QCOMPARE(searched.first().at(0).toLongLong(), runs);
        QCOMPARE(model.rowCount(), runs);
        // Not there yet: shown as waiting.
        QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("\u2026"));
        const QStringList ids = scrollThrough(model);
        QCOMPARE(ids.size(), runs);
        QCOMPARE(std::set<QString>(ids.begin(), ids.end()).size(), std::size_t(runs));
        QCOMPARE(ids, expected);
        // Only the last pages are kept.
        QVERIFY(!model.run(0));
        QVERIFY(model.run(runs - 1));
        // Back to the top, and a jump to a page whose page before is gone.
        QCOMPARE(scrollThrough(model, runs).value(0), expected[0]);
        const int deep = RunListModel::kPageRows * 5 + 3;
        RunListModel fresh(browser);
        QSignalSpy searched2(&fresh, &RunListModel::searched);
        fresh.search({});
        QVERIFY(searched2.wait(20000));
        fresh.data(fresh.index(deep, 0), Qt::DisplayRole);
        QVERIFY(QTest::qWaitFor([&] { return fresh.run(deep) != nullptr; }, 20000));
        QCOMPARE(fresh.run(deep)->info.runId, expected[deep]);
        // Jumps further down and back up: each page read after the nearest page above it that
        // was read, skipping the pages between, or from the top when there is none.
        for (const int row : {RunListModel::kPageRows * 9 + 150, RunListModel::kPageRows * 2 + 7,
                              RunListModel::kPageRows * 7, runs - 1}) {
            fresh.data(fresh.index(row, 0), Qt::DisplayRole);
            QVERIFY(QTest::qWaitFor([&] { return fresh.run(row) != nullptr; }, 20000));
            QCOMPARE(fresh.run(row)->info.runId, expected[row]);
            // Its whole page, in order.
            const int first = row / RunListModel::kPageRows * RunListModel::kPageRows;
            for (int r = first; r < std::min(runs, first + RunListModel::kPageRows); ++r)
                QCOMPARE(fresh.run(r)->info.runId, expected[r]);
        }

        // Jumps to the end first, then up and into the middle: pages read upward from the end of
        // the list, or from the first run of the nearest page below, where that skips fewer runs.
        RunListModel fromEnd(browser);
        QSignalSpy searched3(&fromEnd, &RunListModel::searched);
        fromEnd.search({});
        QVERIFY(searched3.wait(20000));
        for (const int row :
             {runs - 1, runs - RunListModel::kPageRows - 5, RunListModel::kPageRows * 12 + 1,
              RunListModel::kPageRows * 10 + 199, RunListModel::kPageRows * 2}) {
            fromEnd.data(fromEnd.index(row, 0), Qt::DisplayRole);
            QVERIFY(QTest::qWaitFor([&] { return fromEnd.run(row) != nullptr; }, 20000));
            const int first = row / RunListModel::kPageRows * RunListModel::kPageRows;
            for (int r = first; r < std::min(runs, first + RunListModel::kPageRows); ++r)
                QCOMPARE(fromEnd.run(r)->info.runId, expected[r]);
        }

        // A filter: a third of them.
        RunFilter f;
        f.serialNumber = "1";
        model.search(f);
        QVERIFY(searched.wait(20000));
        QStringList third;
        for (const QString& id : expected)
            if ((id.mid(1).toInt() - 10000) % 3 == 1)
                third << id;
        QCOMPARE(scrollThrough(model), third);
    }

    // A run that starts after the search does not push the list down.
    void listIsTheOneOfTheSearch_data() { ResultsEngines::addRows(); }
    void listIsTheOneOfTheSearch() {
        FRESH_TARGET(engines_, target);
        ResultsStore store(ResultsTarget::parse(target));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 5; ++i)
            store.writeRun(makeRun(QStringLiteral("old-%1").arg(i), "1", now - 10000 + i), {});
        ResultsBrowser browser(target);
        RunListModel model(browser);
        QSignalSpy searched(&model, &RunListModel::searched);
        model.search({});
        QVERIFY(searched.wait(20000));
        store.writeRun(makeRun("later", "1", now + 5000), {});
        QCOMPARE(scrollThrough(model),
                 QStringList({"old-4", "old-3", "old-2", "old-1", "old-0"}));
        model.search({});
        QVERIFY(searched.wait(20000));
        QCOMPARE(model.rowCount(), 5); // the later run's start is still ahead of the clock
    }

    // A database that cannot be opened: the search says why.
    void searchFailureReported() {
        ResultsBrowser browser(engines_.folder() + QStringLiteral("/no/such/folder/x.sqlite"));
        RunListModel model(browser);
        QSignalSpy searched(&model, &RunListModel::searched);
        model.search({});
        QVERIFY(searched.wait(20000));
        QCOMPARE(searched.first().at(0).toLongLong(), -1);
        QVERIFY2(searched.first().at(1).toString().contains("Cannot open the results database"),
                 qPrintable(searched.first().at(1).toString()));
        QCOMPARE(model.rowCount(), 0);
    }

    // Closing while a query waits for a server that does not answer (a lock held by another
    // connection): the window is not held; the query's answer goes nowhere.
    void closedWhileAQueryWaits() {
        const QString target = engines_.freshTarget(QStringLiteral("postgresql"));
        if (target.isEmpty())
            QSKIP(qPrintable(engines_.skipReason()));
        ResultsStore blocker(ResultsTarget::parse(target));
        QSqlQuery lock(blocker.database());
        QVERIFY(lock.exec("BEGIN"));
        QVERIFY(lock.exec("LOCK TABLE runs IN ACCESS EXCLUSIVE MODE"));
        auto browser = std::make_unique<ResultsBrowser>(target);
        QSignalSpy counted(browser.get(), &ResultsBrowser::counted);
        browser->count({});
        QVERIFY(!counted.wait(500));
        QElapsedTimer closing;
        closing.start();
        browser.reset();
        // Bounded by the browser's wait (1 s), not by the lock; the margin is for a loaded machine.
        QVERIFY2(closing.elapsed() < 20000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(lock.exec("COMMIT"));
        QTest::qWait(200); // the let-go thread ends after its query
    }

    // One field of the file: quoted where the text needs it, never otherwise changed.
    void csvField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << QStringLiteral("230.1") << QByteArray("230.1");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("quotes") << QStringLiteral("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("comma") << QStringLiteral("a,b") << QByteArray("\"a,b\"");
        QTest::newRow("semicolon") << QStringLiteral("a;b") << QByteArray("\"a;b\"");
        QTest::newRow("formula left as it is") << QStringLiteral("=1+2") << QByteArray("=1+2");
        QTest::newRow("line ends") << QStringLiteral("one\r\ntwo\n") << QByteArray("\"one\r\ntwo\n\"");
        QTest::newRow("blank at the start") << QStringLiteral(" 5") << QByteArray("\" 5\"");
        QTest::newRow("non-Latin-1") << QStringLiteral("\u03a9 \u4e2d \U0001F50C")
                                     << QStringLiteral("\u03a9 \u4e2d \U0001F50C").toUtf8();
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << QByteArray("a\0b", 3);
    }
    void csvField() {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        QCOMPARE(ResultsCsv::field(text), field);
    }

    // The selected runs (two ranges of the list) with their rows to a file, read back field by
    // field: every text as it was recorded.
    void exportedRunsReadBack_data() { ResultsEngines::addRows(); }
    void exportedRunsReadBack() {
        FRESH_TARGET(engines_, target);
        const QStringList texts{QStringLiteral("it's \"quoted\""), QStringLiteral("a;b;;c"),
                                QStringLiteral("=SUM(A1:A3)"), QStringLiteral("one\r\ntwo\nthree"),
                                QStringLiteral("Spannung \u03a9 \u4e2d\u6587 \U0001F50C \u00e4\u00df"),
                                QStringLiteral("a,b"), QStringLiteral(" padded ")};
        {
            ResultsStore store(ResultsTarget::parse(target));
            for (int i = 0; i < 6; ++i) {
                RunRecord run = makeRun(QStringLiteral("run-%1").arg(i), texts[i % texts.size()],
                                        kJan1 + i * 1000, i == 2 ? Verdict::Failed : Verdict::Passed);
                run.info.unit = texts[(i + 1) % texts.size()];
                ResultRows rows;
                if (i != 4) // a run without rows
                    for (int k = 0; k < texts.size(); ++k)
                        rows.push_back({k + 1, k + 10, texts[k], "1.000", texts[(k + i) % texts.size()],
                                        "2.000", k == 1 ? "Error!" : "", texts[(k + 3) % texts.size()],
                                        k * 0.25, kJan1 + i * 1000 + k, {}});
                store.writeRun(run, rows);
            }
        }
        ResultsBrowser browser(target);
        QSignalSpy exported(&browser, &ResultsBrowser::exported);
        QSignalSpy failed(&browser, &ResultsBrowser::failed);
        const QString path = engines_.folder() + QStringLiteral("/export-%1.csv").arg(engine);
        // List positions 0..1 and 3..4: run-5, run-4, run-2, run-1.
        browser.exportCsv({}, {{0, 2}, {3, 2}}, path);
        QVERIFY(QTest::qWaitFor([&] { return exported.size() + failed.size() > 0; }, 20000));
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().at(1).toString()));
        QCOMPARE(exported.first().at(2).toLongLong(), 4);
        QCOMPARE(exported.first().at(3).toLongLong(), 3 * texts.size());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QStringList> lines = parseCsv(file.readAll());
        QCOMPARE(lines.size(), 1 + 3 * texts.size() + 1);
        QCOMPARE(lines[0].value(0), QStringLiteral("Run"));
        ResultsStore store(ResultsTarget::parse(target));
        int line = 1;
        for (const QString id : {"run-5", "run-4", "run-2", "run-1"}) {
            const RunRecord run = *store.run(id);
            const ResultRows rows = store.rows(id);
            const int count = rows.empty() ? 1 : int(rows.size());
            for (int k = 0; k < count; ++k, ++line) {
                const QStringList& f = lines[line];
                QCOMPARE(f.size(), 22);
                QCOMPARE(f[0], id);
                QCOMPARE(f[4], run.info.unit);
                QCOMPARE(f[5], run.info.serialNumber);
                QCOMPARE(f[10], run.end.verdict);
                QCOMPARE(f[8], ResultsCsv::time(run.info.startedMs));
                if (rows.empty()) {
                    QCOMPARE(f[12], QString());
                    continue;
                }
                const ResultRow& r = rows[std::size_t(k)];
                QCOMPARE(f[12], QString::number(r.reportRow));
                QCOMPARE(f[13], QString::number(r.step));
                QCOMPARE(f[14], r.comment);
                QCOMPARE(f[16], r.reading);
                QCOMPARE(f[18], r.mark);
                QCOMPARE(f[19], r.reply);
            }
        }
    }

private:
    ResultsEngines engines_;
};

QTEST_GUILESS_MAIN(ResultsBrowserTest)
#include "tst_resultsbrowser.moc"
