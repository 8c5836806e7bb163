/*
 * Keeps runs and their rows in a local SQLite file until they reach a ResultsStore. Each Outbox
 * opens its own named connection, which every method looks up again by name. putRun() and
 * putRows() write inside begin()/commit(). sendTo() moves data out in batches and drops what the
 * store has taken. Each run carries two counters: revision goes up on every change to its record,
 * and sent_revision holds the revision last handed to the store. A run waits while the two differ
 * or while it still has rows. markInterrupted() uses the owner token from processToken() and
 * processAlive() to close runs whose recording process has ended.
 */
#include "results/Outbox.h"

#include "link/KtrError.h"
#include "results/ResultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace ktr {

namespace {

// Rows sent to the database in one transaction.
constexpr int kSendBatchRows = 2000;

// The schema is created at open only if it is absent. The rows' primary key (run_id, report_row)
// is what lets putRows() skip rows it already holds.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS runs (run_id TEXT PRIMARY KEY, target TEXT NOT NULL,"
    " owner TEXT NOT NULL, station TEXT, test_file TEXT, test_file_hash TEXT, unit TEXT,"
    " serial_number TEXT, reporter TEXT, program_version TEXT, started_ms INTEGER,"
    " ended_ms INTEGER, verdict TEXT, reason TEXT, last_ms INTEGER,"
    " revision INTEGER NOT NULL DEFAULT 1, sent_revision INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS rows (run_id TEXT NOT NULL, report_row INTEGER NOT NULL,"
    " step INTEGER, comment TEXT, lower_limit TEXT, reading TEXT, upper_limit TEXT, mark TEXT,"
    " reply TEXT, seconds REAL, at_ms INTEGER, step_cell TEXT, PRIMARY KEY (run_id, report_row))",
    "CREATE INDEX IF NOT EXISTS runs_by_target ON runs (target)",
};

// The kernel's identifier of the current boot. Process numbers and start times mean something only
// within one boot, so tokens from an earlier boot are never taken as alive.
QString bootId() {
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll().trimmed());
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks after boot.
QString startTimeOf(qint64 pid) {
    // An empty result means the process does not exist or its stat cannot be read.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray stat = f.readAll();
    // The name in parentheses may also hold ')', so the search is for the last one. Skipping ") "
    // leaves field 3 as index 0, so index 19 is field 22.
    const qsizetype close = stat.lastIndexOf(')'); // the name may hold blanks
    if (close < 0)
        return QString();
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

} // namespace

// The token has the form boot id, ':', process number, ':', start ticks. Each part is read fresh
// from /proc.
QString Outbox::processToken() {
    const qint64 pid = QCoreApplication::applicationPid();
    return bootId() + QLatin1Char(':') + QString::number(pid) + QLatin1Char(':') + startTimeOf(pid);
}

// A token only counts as alive if it has exactly three parts, comes from the current boot, and a
// process with that number has the same start time. A reused process number has a later start time
// and so fails the check.
bool Outbox::processAlive(const QString& token) {
    const QStringList parts = token.split(QLatin1Char(':'));
    if (parts.size() != 3 || parts[0] != bootId())
        return false;
    const QString started = startTimeOf(parts[1].toLongLong());
    return !started.isEmpty() && started == parts[2];
}

// The connection name gets a fresh UUID, so several Outboxes in one process never share a
// connection. The folder is created first because SQLite does not create missing directories.
Outbox::Outbox(const QString& path)
    : path_(path),
      connection_(QStringLiteral("ktroutbox-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path);
    // Other processes may hold the file's lock, so a locked file makes a statement wait up to ten
    // seconds before it fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    QString error;
    if (!db.open()) {
        error = db.lastError().text();
    } else {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        for (const char* sql : kTables)
            if (error.isEmpty() && !q.exec(QString::fromLatin1(sql)))
                error = q.lastError().text();
    }
    if (!error.isEmpty()) {
        // The local handle is emptied before removeDatabase(), which expects no handle to still
        // use the connection. The failed connection is removed before the throw, so nothing of it
        // remains.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
        throw KtrError(QStringLiteral("Cannot open the results outbox %1: %2").arg(path, error));
    }
}

Outbox::~Outbox() {
    {
        // The inner scope ends this handle before the connection is removed.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

namespace {

[[noreturn]] void failed(const QString& path, const QSqlError& e) {
    throw KtrError(QStringLiteral("Cannot write the results outbox %1: %2").arg(path, e.text()));
}

void run(QSqlQuery& q, const QString& path) {
    if (!q.exec())
        failed(path, q.lastError());
}

} // namespace

void Outbox::begin() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // begin() and commit() throw KtrError on failure. rollback() reports nothing, so it can be
    // called while another error is already on its way out.
    if (!db.transaction())
        failed(path_, db.lastError());
}

void Outbox::commit() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.commit())
        failed(path_, db.lastError());
}

void Outbox::rollback() {
    QSqlDatabase::database(connection_, false).rollback();
}

void Outbox::putRun(const QString& target, const QString& owner, const RunRecord& r) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // On conflict, only target, owner, end time, verdict and reason are replaced. The identity
    // fields and start time keep their first values. Raising revision makes sendTo() send the
    // record again.
    q.prepare(QStringLiteral(
        "INSERT INTO runs (run_id, target, owner, station, test_file, test_file_hash, unit,"
        " serial_number, reporter, program_version, started_ms, ended_ms, verdict, reason)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (run_id) DO UPDATE SET"
        " target = excluded.target, owner = excluded.owner, ended_ms = excluded.ended_ms,"
        " verdict = excluded.verdict, reason = excluded.reason, revision = runs.revision + 1"));
    // The fourteen values are bound in the order of the placeholders: three keys, seven texts,
    // start, end, verdict, reason.
    q.addBindValue(ResultsStore::storedText(r.info.runId));
    q.addBindValue(target);
    q.addBindValue(owner);
    for (const QString* t : {&r.info.station, &r.info.testFile, &r.info.testFileHash,
                             &r.info.unit, &r.info.serialNumber, &r.info.reporter,
                             &r.info.programVersion})
        q.addBindValue(ResultsStore::storedText(*t));
    q.addBindValue(r.info.startedMs);
    // A negative end time means not ended yet, stored as a typed NULL. sendTo() turns that NULL
    // back into -1.
    q.addBindValue(r.end.endedMs < 0 ? QVariant(QMetaType::fromType<qint64>()) : QVariant(r.end.endedMs));
    q.addBindValue(ResultsStore::storedText(r.end.verdict));
    q.addBindValue(ResultsStore::storedText(r.end.reason));
    run(q, path_);
}

void Outbox::putRows(const QString& runId, const ResultRows& rows) {
    // An empty list changes nothing, not even last_ms.
    if (rows.empty())
        return;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // One prepared statement is bound and run once per row. On conflict the existing row is left
    // untouched, so rows given twice never replace what was stored.
    q.prepare(QStringLiteral(
        "INSERT INTO rows (run_id, report_row, step, comment, lower_limit, reading, upper_limit,"
        " mark, reply, seconds, at_ms, step_cell) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT (run_id, report_row) DO NOTHING"));
    const QString id = ResultsStore::storedText(runId);
    qint64 last = 0;
    for (const ResultRow& r : rows) {
        q.addBindValue(id);
        q.addBindValue(r.reportRow);
        q.addBindValue(r.step);
        for (const QString* t : {&r.comment, &r.lowerLimit, &r.reading, &r.upperLimit, &r.mark,
                                 &r.reply})
            q.addBindValue(ResultsStore::storedText(*t));
        q.addBindValue(r.seconds);
        q.addBindValue(r.atMs);
        q.addBindValue(ResultsStore::storedText(r.stepCell));
        run(q, path_);
        last = std::max(last, r.atMs);
    }
    // SQL max() keeps last_ms from moving back. For example, a stored 5000 with new rows at 4000
    // and 4500 stays 5000, and a first batch with no earlier value sets the batch's latest time.
    q.prepare(QStringLiteral("UPDATE runs SET last_ms = max(coalesce(last_ms, 0), ?) WHERE run_id = ?"));
    q.addBindValue(last);
    q.addBindValue(id);
    run(q, path_);
}

int Outbox::markInterrupted(const std::function<bool(const QString&)>& alive) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT run_id, owner FROM runs WHERE verdict = ?"));
    q.addBindValue(Verdict::Running);
    run(q, path_);
    QStringList gone;
    // The ids are collected and the cursor is closed before any update, so no row is changed while
    // the SELECT is still being read.
    while (q.next())
        if (!alive(q.value(1).toString()))
            gone << q.value(0).toString();
    q.finish();
    for (const QString& id : gone) {
        // Repeating verdict = Running leaves alone a run that another process finished in the
        // meantime. A run with no rows ends at its start time. Raising revision queues the changed
        // record for sending.
        q.prepare(QStringLiteral(
            "UPDATE runs SET verdict = ?, reason = ?, ended_ms = coalesce(last_ms, started_ms),"
            " revision = revision + 1 WHERE run_id = ? AND verdict = ?"));
        q.addBindValue(Verdict::Interrupted);
        q.addBindValue(QStringLiteral("The program ended before the run did"));
        q.addBindValue(id);
        q.addBindValue(Verdict::Running);
        run(q, path_);
    }
    return int(gone.size());
}

int Outbox::waitingRuns(const QString& target) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // This uses the same condition as sendTo(), so the count is the number of runs that sendTo()
    // would work on for this target.
    q.prepare(QStringLiteral(
        "SELECT count(*) FROM runs WHERE target = ? AND (revision > sent_revision"
        " OR EXISTS (SELECT 1 FROM rows WHERE rows.run_id = runs.run_id))"));
    q.addBindValue(target);
    run(q, path_);
    return q.next() ? q.value(0).toInt() : 0;
}

void Outbox::sendTo(ResultsStore& store) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // All waiting runs are read into memory and the cursor is closed before sending starts. The
    // per-run transactions that follow then never overlap an open read.
    q.prepare(QStringLiteral(
        "SELECT run_id, station, test_file, test_file_hash, unit, serial_number, reporter,"
        " program_version, started_ms, ended_ms, verdict, reason, revision FROM runs"
        " WHERE target = ? AND (revision > sent_revision"
        " OR EXISTS (SELECT 1 FROM rows WHERE rows.run_id = runs.run_id))"));
    q.addBindValue(store.target().text());
    run(q, path_);
    struct Waiting {
        RunRecord record;
        qint64 revision;
    };
    std::vector<Waiting> waiting;
    while (q.next()) {
        const auto text = [&](int i) { return ResultsStore::readText(q.value(i).toString()); };
        Waiting w;
        w.record.info = {text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7),
                         q.value(8).toLongLong()};
        w.record.end = {q.value(9).isNull() ? -1 : q.value(9).toLongLong(), text(10), text(11)};
        // The revision is kept as it was read. A putRun() during sending raises the stored
        // revision above it, so the run stays waiting.
        w.revision = q.value(12).toLongLong();
        waiting.push_back(std::move(w));
    }
    q.finish();

    for (const Waiting& w : waiting) {
        const QString id = ResultsStore::storedText(w.record.info.runId);
        // Each pass sends at most kSendBatchRows rows, lowest report_row first. With 4500 rows
        // there are passes of 2000, 2000 and 500. With exactly 4000 rows, a third pass finds none
        // and sends the record alone. A run without rows takes one pass.
        while (true) {
            QSqlQuery rq(db);
            rq.setForwardOnly(true);
            rq.prepare(QStringLiteral(
                "SELECT report_row, step, comment, lower_limit, reading, upper_limit, mark, reply,"
                " seconds, at_ms, step_cell FROM rows WHERE run_id = ? ORDER BY report_row LIMIT ?"));
            rq.addBindValue(id);
            rq.addBindValue(kSendBatchRows);
            run(rq, path_);
            ResultRows rows;
            while (rq.next()) {
                const auto text = [&](int i) { return ResultsStore::readText(rq.value(i).toString()); };
                rows.push_back({rq.value(0).toInt(), rq.value(1).toInt(), text(2), text(3), text(4),
                                text(5), text(6), text(7), rq.value(8).toDouble(),
                                rq.value(9).toLongLong(), text(10)});
            }
            rq.finish();
            // The store is written before anything is removed here. If writeRun() throws, the
            // batch is still in the outbox for the next send.
            store.writeRun(w.record, rows);

            begin();
            try {
                if (!rows.empty()) {
                    // The batch is a contiguous, ordered range, so its first and last report_row
                    // bound exactly the rows just read.
                    rq.prepare(QStringLiteral(
                        "DELETE FROM rows WHERE run_id = ? AND report_row >= ? AND report_row <= ?"));
                    rq.addBindValue(id);
                    rq.addBindValue(rows.front().reportRow);
                    rq.addBindValue(rows.back().reportRow);
                    run(rq, path_);
                }
                // The condition sent_revision < ? only ever raises sent_revision.
                rq.prepare(QStringLiteral(
                    "UPDATE runs SET sent_revision = ? WHERE run_id = ? AND sent_revision < ?"));
                rq.addBindValue(w.revision);
                rq.addBindValue(id);
                rq.addBindValue(w.revision);
                run(rq, path_);
                // A finished run leaves the outbox once the database has all of it.
                rq.prepare(QStringLiteral(
                    "DELETE FROM runs WHERE run_id = ? AND revision = sent_revision AND verdict <> ?"
                    " AND NOT EXISTS (SELECT 1 FROM rows WHERE rows.run_id = runs.run_id)"));
                rq.addBindValue(id);
                rq.addBindValue(Verdict::Running);
                run(rq, path_);
                commit();
            } catch (...) {
                // On any failure, the batch's removals are undone before the error goes on. The
                // rows stay, to be sent again.
                db.rollback();
                throw;
            }
            if (int(rows.size()) < kSendBatchRows)
                break;
        }
    }
}

} // namespace ktr
