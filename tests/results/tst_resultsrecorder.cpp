// Recording through the worker thread and the outbox, on both engines: a database that goes away
// mid-run gets every row once it is back, without duplicates; a run whose process is gone is
// marked "interrupted" at the next start. And the target texts the setting and --results take.

#include "ResultsEngines.h"
#include "link/KtrError.h"
#include "results/Outbox.h"
#include "results/ResultsRecorder.h"
#include "results/ResultsStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTest>

using namespace ktr;

namespace {

constexpr qint64 kJan1 = 1767225600000LL;

RunRecord runningRun(const QString& id) {
    RunRecord r;
    r.info = {id, "station-1", "line.tst", "hash", "KTR 3000", "0505000121", "Tester", "2.56",
              kJan1};
    return r;
}

ResultRows rowsFrom(int first, int last) {
    ResultRows rows;
    for (int i = first; i <= last; ++i)
        rows.push_back({i, i, "step", "1.000", "1.500", "2.000", i == 5 ? "Error!" : "", "1.5",
                        i * 0.1, kJan1 + i * 100, {}});
    return rows;
}

} // namespace

class ResultsRecorderTest : public QObject {
    Q_OBJECT
private slots:
    void targets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("parameters"); // key=value;... in key order, or the path
        QTest::addColumn<QString>("error");      // part of the message, empty for none
        QTest::newRow("sqlite path") << "/data/results.sqlite" << false << "/data/results.sqlite" << "";
        QTest::newRow("path with =") << "/data/a=b.sqlite" << false << "/data/a=b.sqlite" << "";
        QTest::newRow("uri") << "postgresql://ktr@db1:5433/results?sslmode=require" << true
                             << "dbname=results;host=db1;port=5433;sslmode=require;user=ktr" << "";
        QTest::newRow("uri socket") << "postgresql:///results?host=/run/pg%20x" << true
                                    << "dbname=results;host=/run/pg x" << "";
        QTest::newRow("key=value") << "host=db1  dbname = 'line 3' application_name='a\\'b'"
                                   << true << "application_name=a'b;dbname=line 3;host=db1" << "";
        QTest::newRow("service") << "service=line3" << true << "service=line3" << "";
        QTest::newRow("uri password") << "postgresql://ktr:secret@db1/results" << true << ""
                                      << "password";
        QTest::newRow("key password") << "host=db1 password=secret" << true << "" << "password";
        QTest::newRow("unclosed quote") << "host='db1" << true << "" << "closing quote";
        QTest::newRow("no value") << "host=db1 dbname" << true << "" << "wants '='";
        QTest::newRow("empty") << "  " << false << "" << "no results database";
    }
    void targets() {
        QFETCH(QString, text);
        QFETCH(bool, postgres);
        QFETCH(QString, parameters);
        QFETCH(QString, error);
        try {
            const ResultsTarget t = ResultsTarget::parse(text);
            QVERIFY2(error.isEmpty(), "no error");
            QCOMPARE(t.engine() == ResultsTarget::Engine::PostgreSQL, postgres);
            if (!postgres) {
                QCOMPARE(t.path(), parameters);
                return;
            }
            QStringList got;
            for (const auto& [k, v] : t.parameters())
                got << k + '=' + v;
            QCOMPARE(got.join(';'), parameters);
            QVERIFY(!t.text().contains("secret"));
        } catch (const KtrError& e) {
            QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
            QVERIFY(!e.message().contains("secret"));
        }
    }

    // The database goes away in the middle of a run: the rows wait in the outbox, the status
    // says one run waits, and once the database is back every row is there exactly once.
    void outboxKeepsAndSends_data() { ResultsEngines::addRows(); }
    void outboxKeepsAndSends() {
        FRESH_TARGET(engines_, base);
        const bool pg = engine == QLatin1String("postgresql");
        // SQLite: a file in a folder that is not there yet cannot be opened.
        const QString folder = engines_.folder() + "/later-" + QUuid::createUuid().toString(QUuid::Id128);
        const QString target = pg ? base : folder + "/results.sqlite";
        const QString outbox = engines_.folder() + "/outbox-" + engine + ".sqlite";
        ResultsRecorder recorder({target, outbox, "station-1", "2.56", std::chrono::hours(1)});
        RunRecord run = runningRun("run-1");
        recorder.putRun(run);
        recorder.putRows("run-1", rowsFrom(1, 3));
        recorder.sync();
        if (pg) {
            QCOMPARE(recorder.waitingRuns(), 0);
            QVERIFY(engines_.server()->stop());
        }
        recorder.putRows("run-1", rowsFrom(4, 6));
        run.end = {kJan1 + 9000, Verdict::Failed, ""};
        recorder.putRun(run);
        recorder.sync();
        QCOMPARE(recorder.waitingRuns(), 1);
        QVERIFY(!recorder.problem().isEmpty());
        recorder.retryNow(); // still away: nothing lost, nothing sent
        QCOMPARE(recorder.waitingRuns(), 1);

        if (pg)
            QVERIFY(engines_.server()->start());
        else
            QVERIFY(QDir().mkpath(folder));
        recorder.retryNow();
        QCOMPARE(recorder.waitingRuns(), 0);
        QCOMPARE(recorder.problem(), QString());
        recorder.retryNow();

        ResultsStore store(ResultsTarget::parse(target));
        QVERIFY(store.rows("run-1") == rowsFrom(1, 6));
        QCOMPARE(store.countRuns({}), 1);
        QCOMPARE(store.run("run-1")->end.verdict, Verdict::Failed);
    }

    // A server that does not answer (a lock held by another connection keeps the writes
    // waiting) holds neither sync() nor the end of the recorder longer than its bounded wait; the
    // rows stay in the outbox and reach the database once it answers, each once.
    void stalledServerDoesNotHoldTheEnd() {
        const QString target = engines_.freshTarget(QStringLiteral("postgresql"));
        if (target.isEmpty())
            QSKIP(qPrintable(engines_.skipReason()));
        const QString outbox = engines_.folder() + "/outbox-stall.sqlite";
        ResultsRecorder::Options options{target, outbox, "station-1", "2.56", std::chrono::hours(1),
                                         std::chrono::milliseconds(500)};
        auto recorder = std::make_unique<ResultsRecorder>(options);
        RunRecord run = runningRun("run-stall");
        recorder->putRun(run);
        recorder->putRows("run-stall", rowsFrom(1, 3));
        QVERIFY(recorder->sync());
        QCOMPARE(recorder->waitingRuns(), 0);

        ResultsStore blocker(ResultsTarget::parse(target));
        QSqlDatabase db = blocker.database();
        QSqlQuery lock(db);
        QVERIFY(lock.exec("BEGIN"));
        QVERIFY(lock.exec("LOCK TABLE result_rows IN ACCESS EXCLUSIVE MODE"));
        recorder->putRows("run-stall", rowsFrom(4, 6));
        run.end = {kJan1 + 9000, Verdict::Failed, ""};
        recorder->putRun(run);
        QVERIFY(!recorder->sync());
        QVERIFY2(recorder->problem().contains("did not answer"), qPrintable(recorder->problem()));
        QElapsedTimer ending;
        ending.start();
        recorder.reset();
        // Bounded by the wait (500 ms), not by the lock; the margin is for a loaded machine.
        QVERIFY2(ending.elapsed() < 20000, qPrintable(QString::number(ending.elapsed())));
        QVERIFY(lock.exec("COMMIT"));

        ResultsRecorder next(options);
        QTRY_VERIFY_WITH_TIMEOUT(next.retryNow() && next.waitingRuns() == 0, 20000);
        QVERIFY(blocker.rows("run-stall") == rowsFrom(1, 6));
        QCOMPARE(blocker.run("run-stall")->end.verdict, Verdict::Failed);
    }

    // A run left "running" by a process that is gone becomes "interrupted" at the next start,
    // ended at its last row; a run of a living process is left alone.
    void interruptedAtNextStart_data() { ResultsEngines::addRows(); }
    void interruptedAtNextStart() {
        FRESH_TARGET(engines_, target);
        const QString outbox = engines_.folder() + "/outbox-int-" + engine + ".sqlite";
        {
            Outbox box(outbox);
            box.begin();
            box.putRun(ResultsTarget::parse(target).text(), "gone:1:1", runningRun("killed"));
            box.putRows("killed", rowsFrom(1, 4));
            box.putRun(ResultsTarget::parse(target).text(), Outbox::processToken(),
                       runningRun("alive"));
            box.commit();
        }
        {
            ResultsRecorder recorder({target, outbox, "station-1", "2.56", std::chrono::hours(1)});
            recorder.sync();
        }
        ResultsStore store(ResultsTarget::parse(target));
        const std::optional<RunRecord> killed = store.run("killed");
        QVERIFY(killed);
        QCOMPARE(killed->end.verdict, Verdict::Interrupted);
        QCOMPARE(killed->end.endedMs, kJan1 + 400);
        QVERIFY(!killed->end.reason.isEmpty());
        QVERIFY(store.rows("killed") == rowsFrom(1, 4));
        QCOMPARE(store.run("alive")->end.verdict, Verdict::Running);
    }

private:
    ResultsEngines engines_;
};

QTEST_GUILESS_MAIN(ResultsRecorderTest)
#include "tst_resultsrecorder.moc"
