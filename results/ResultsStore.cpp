/*
 * Reads and writes runs and their result rows in a SQLite or PostgreSQL database through one named
 * Qt connection per store. The constructor opens that connection and brings it to the current
 * schema, and the destructor removes it. Every text goes in through storedText and comes out
 * through readText, so a NUL survives the round trip. writeRun puts a run and its rows in one
 * transaction, with multi-row inserts prepared once per size. The find methods build their WHERE
 * clause from a RunFilter and read pages either by offset or after a (start time, id) key.
 */
#include "results/ResultsStore.h"

#include "link/KtrError.h"
#include "results/ResultsSchema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace ktr {

namespace {

// Marks an escaped character in stored texts: followed by '0' it stands for NUL, followed by
// itself it stands for itself.
constexpr QChar kEscape(0xE000);

const QString kRunColumns = QStringLiteral(
    "run_id, station, test_file, test_file_hash, unit, serial_number, reporter, program_version,"
    " started_ms, ended_ms, verdict, reason");

// An INSERT of `count` result rows (13 values each; SQLite takes up to 32766 values in one
// statement, PostgreSQL 65535).
QString rowsInsert(int count) {
    QString sql = QStringLiteral(
        "INSERT INTO result_rows (run_id, report_row, step, comment, lower_limit, reading,"
        " upper_limit, mark, reply, seconds, at_ms, step_cell, failed) VALUES ");
    sql.reserve(sql.size() + count * 42);
    // For a count of 2 the values part reads "(?, …, ?),(?, …, ?)": 26 placeholders, bound by
    // position in writeRun.
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            sql += QLatin1Char(',');
        sql += QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    }
    // A row already stored under the same run and report row is skipped, so sending a batch a
    // second time adds nothing.
    sql += QStringLiteral(" ON CONFLICT (run_id, report_row) DO NOTHING");
    return sql;
}

QVariant timeValue(qint64 ms) {
    // A negative time, such as the -1 of a run not yet ended, becomes a null qint64 and so NULL in
    // ended_ms; runFrom turns NULL back into -1.
    return ms < 0 ? QVariant(QMetaType::fromType<qint64>()) : QVariant(ms);
}

RunRecord runFrom(const QSqlQuery& q) {
    // Columns are read in the order of kRunColumns; each text passes through readText to undo
    // storedText.
    const auto text = [&](int i) { return ResultsStore::readText(q.value(i).toString()); };
    RunRecord r;
    r.info.runId = text(0);
    r.info.station = text(1);
    r.info.testFile = text(2);
    r.info.testFileHash = text(3);
    r.info.unit = text(4);
    r.info.serialNumber = text(5);
    r.info.reporter = text(6);
    r.info.programVersion = text(7);
    r.info.startedMs = q.value(8).toLongLong();
    r.end.endedMs = q.value(9).isNull() ? -1 : q.value(9).toLongLong();
    r.end.verdict = text(10);
    r.end.reason = text(11);
    return r;
}

// The WHERE clause of a filter and its values, in order.
QString whereOf(const RunFilter& f, QVariantList& values) {
    QStringList terms;
    const auto equal = [&](const char* column, const QString& value) {
        // An empty filter field places no condition on its column.
        if (value.isEmpty())
            return;
        terms << QString::fromLatin1(column) + QStringLiteral(" = ?");
        values << ResultsStore::storedText(value);
    };
    equal("serial_number", f.serialNumber);
    equal("unit", f.unit);
    equal("verdict", f.verdict);
    if (!f.testFile.isEmpty()) {
        // The path as recorded, or a file of that name in any folder.
        QString pattern = ResultsStore::storedText(f.testFile);
        // '!' is doubled first so that the escapes added for '%' and '_' are not escaped again.
        // "a_b.ktr" becomes the pattern "%/a!_b.ktr", which matches "/tests/a_b.ktr" but not
        // "/tests/aXb.ktr".
        pattern.replace(QLatin1Char('!'), QStringLiteral("!!"))
            .replace(QLatin1Char('%'), QStringLiteral("!%"))
            .replace(QLatin1Char('_'), QStringLiteral("!_"));
        terms << QStringLiteral("(test_file = ? OR test_file LIKE ? ESCAPE '!')");
        values << ResultsStore::storedText(f.testFile) << QStringLiteral("%/") + pattern;
    }
    // The span is half open: a run starting exactly at toMs belongs to the next span. A negative
    // bound means no bound.
    if (f.fromMs >= 0) {
        terms << QStringLiteral("started_ms >= ?");
        values << f.fromMs;
    }
    if (f.toMs >= 0) {
        terms << QStringLiteral("started_ms < ?");
        values << f.toMs;
    }
    // With no terms the result is empty, so callers can append it directly after "FROM runs".
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// Prepares `sql`, binds `values` in order and runs it. A statement that cannot be prepared (a
// table missing, a schema changed by someone else) is not run: its own error stays the query's
// last error, where running it anyway would only report "Parameter count mismatch".
bool execStatement(QSqlQuery& q, const QString& sql, const QVariantList& values) {
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
}

} // namespace

QString ResultsStore::storedText(const QString& text) {
    // Qt binds a null text as NULL; an empty text is a text.
    if (text.isNull())
        return QStringLiteral("");
    // A text with neither NUL nor the escape character is returned unchanged.
    if (!text.contains(QChar(0)) && !text.contains(kEscape))
        return text;
    QString out;
    out.reserve(text.size() + 4);
    // "a", NUL, "b" becomes "a", escape, "0", "b". An escape character already in the text is
    // written twice, so readText can tell the two cases apart.
    for (const QChar c : text) {
        if (c == QChar(0)) {
            out += kEscape;
            out += QLatin1Char('0');
        } else if (c == kEscape) {
            out += kEscape;
            out += kEscape;
        } else {
            out += c;
        }
    }
    return out;
}

QString ResultsStore::readText(const QString& stored) {
    if (!stored.contains(kEscape))
        return stored;
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // A lone escape at the very end is kept as it is; an escape before any character other
        // than '0' yields that character.
        if (stored[i] == kEscape && i + 1 < stored.size()) {
            ++i;
            out += stored[i] == QLatin1Char('0') ? QChar(0) : stored[i];
        } else {
            out += stored[i];
        }
    }
    return out;
}

ResultsStore::ResultsStore(const ResultsTarget& target, int toVersion)
    : target_(target),
      connection_(QStringLiteral("ktrresults-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    QSqlDatabase db = target_.addConnection(connection_);
    if (!db.open()) {
        const QString message = db.lastError().text();
        // The local handle is dropped before removeDatabase, which otherwise would find the
        // connection still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
        throw KtrError(QStringLiteral("Cannot open the results database %1: %2")
                           .arg(target_.text(), message.trimmed()));
    }
    try {
        if (target_.engine() == ResultsTarget::Engine::SQLite) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        }
        // A toVersion of 0 opens the database without touching the schema; a negative one means
        // the current version.
        if (toVersion != 0)
            ResultsSchema::migrate(db, target_.text(),
                                   toVersion < 0 ? ResultsSchema::kCurrentVersion : toVersion);
        if (target_.engine() == ResultsTarget::Engine::PostgreSQL) {
            // A statement kept waiting by a lock ends with an error after a while (the rows
            // then wait in the outbox) instead of holding its thread for good. Set after the
            // migration, which may take long on a large database.
            QSqlQuery q(db);
            q.exec(QStringLiteral("SET statement_timeout = %1").arg(kStatementTimeout.count()));
        }
    } catch (...) {
        // A failed migration leaves no connection behind: it is closed and removed before the
        // error goes on.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
        throw;
    }
}

ResultsStore::~ResultsStore() {
    // The cached prepared inserts use the connection, so they go first; the block ends db's handle
    // before removeDatabase runs.
    rowInserts_.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

QSqlDatabase ResultsStore::database() const {
    return QSqlDatabase::database(connection_, false);
}

void ResultsStore::writeRun(const RunRecord& run, const ResultRows& rows) {
    QSqlDatabase db = database();
    const auto fail = [&](const QSqlError& e) {
        // fail rolls back before throwing, so a run is never stored with only part of its rows.
        db.rollback();
        throw KtrError(QStringLiteral("Cannot write to the results database %1: %2")
                           .arg(target_.text(), e.text().trimmed()));
    };
    if (!db.transaction())
        fail(db.lastError());
    QSqlQuery q(db);
    // A station keeps the start time of the first run written for it; later runs leave that time
    // as it is.
    if (!execStatement(q,
                       QStringLiteral("INSERT INTO stations (station, first_seen_ms) VALUES (?, ?)"
                                      " ON CONFLICT (station) DO NOTHING"),
                       {storedText(run.info.station), run.info.startedMs}))
        fail(q.lastError());

    QVariantList runValues;
    for (const QString* t : {&run.info.runId, &run.info.station, &run.info.testFile,
                             &run.info.testFileHash, &run.info.unit, &run.info.serialNumber,
                             &run.info.reporter, &run.info.programVersion})
        runValues << storedText(*t);
    runValues << run.info.startedMs << timeValue(run.end.endedMs) << storedText(run.end.verdict)
              << storedText(run.end.reason);
    // A run written again under the same id changes only its end time, verdict and reason; its
    // start fields keep their first values.
    if (!execStatement(q,
                       QStringLiteral("INSERT INTO runs (") + kRunColumns +
                           QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                                          " ON CONFLICT (run_id) DO UPDATE SET ended_ms ="
                                          " excluded.ended_ms, verdict = excluded.verdict,"
                                          " reason = excluded.reason"),
                       runValues))
        fail(q.lastError());

    // The rows go in statements of many rows each: one round trip to a server per statement,
    // not per row. The statements come in a few sizes, each prepared once per connection (a
    // statement of so many values costs more to prepare than to run): the rows of a batch go
    // in the largest that they fill.
    const QString id = storedText(run.info.runId);
    for (std::size_t first = 0; first < rows.size();) {
        // Starting from the largest size, count is divided by the step until it fits the rows
        // left, and it is at least 1. With a largest size of 100 and a step of 10, 253 rows go as
        // 100, 100, five times 10 and three times 1.
        int count = int(kRowsPerStatement);
        while (std::size_t(count) > rows.size() - first)
            count /= kStatementSizeStep;
        count = std::max(count, 1);
        std::unique_ptr<QSqlQuery>& insert = rowInserts_[count];
        if (!insert) {
            insert = std::make_unique<QSqlQuery>(db);
            if (!insert->prepare(rowsInsert(count))) {
                const QSqlError e = insert->lastError();
                // The query that failed to prepare is not kept in the cache, so the next write
                // prepares it again.
                insert.reset();
                fail(e);
            }
        }
        int at = 0;
        // Positions run from 0 to 13 × count − 1, in the column order of rowsInsert.
        const auto bind = [&](const QVariant& v) { insert->bindValue(at++, v); };
        for (std::size_t i = first; i < first + std::size_t(count); ++i) {
            const ResultRow& r = rows[i];
            bind(id);
            bind(r.reportRow);
            bind(r.step);
            bind(storedText(r.comment));
            bind(storedText(r.lowerLimit));
            bind(storedText(r.reading));
            bind(storedText(r.upperLimit));
            bind(storedText(r.mark));
            bind(storedText(r.reply));
            bind(r.seconds);
            bind(r.atMs);
            bind(storedText(r.stepCell));
            // failed is stored as 0 or 1 to match the partial index on failed = 1.
            bind(r.failed() ? 1 : 0);
        }
        if (!insert->exec())
            fail(insert->lastError());
        first += std::size_t(count);
    }
    if (!db.commit())
        fail(db.lastError());
}

std::vector<RunRecord> ResultsStore::findRuns(const RunFilter& filter, qint64 offset,
                                              int limit) const {
    QVariantList values;
    const QString where = whereOf(filter, values);
    // LIMIT comes before OFFSET in the statement, so limit is bound first.
    values << limit << offset;
    return selectRuns(where + QStringLiteral(" ORDER BY started_ms DESC, run_id DESC LIMIT ? OFFSET ?"),
                      values);
}

std::vector<RunRecord> ResultsStore::findRunsAfter(const RunFilter& filter,
                                                   const std::optional<RunKey>& after, int limit,
                                                   qint64 skip) const {
    // Runs after the key in the newest-first list are older, so they are read downward in the
    // list's own order.
    return findRunsFrom(filter, after, limit, skip, false);
}

std::vector<RunRecord> ResultsStore::findRunsBefore(const RunFilter& filter,
                                                    const std::optional<RunKey>& before, int limit,
                                                    qint64 skip) const {
    // Runs before the key in the newest-first list are newer: they are read upward from the key
    // and then reversed.
    return findRunsFrom(filter, before, limit, skip, true);
}

std::vector<RunRecord> ResultsStore::findRunsFrom(const RunFilter& filter,
                                                  const std::optional<RunKey>& key, int limit,
                                                  qint64 skip, bool upward) const {
    RunFilter f = filter;
    // A key inside the time span bounds the start times more tightly than the span's end it reads
    // towards: that end is left out then, for with both bounds on the start time an engine may
    // scan the index from the span's end and pass over every run beyond the key.
    if (key && !upward && (f.toMs < 0 || key->startedMs < f.toMs))
        f.toMs = -1;
    // Reading upward from a key at 500 in a span from 100, the key bound is tighter, so fromMs is
    // dropped. A key at 50 keeps fromMs, which is then the tighter bound.
    if (key && upward && (f.fromMs < 0 || key->startedMs >= f.fromMs))
        f.fromMs = -1;
    QVariantList values;
    QString where = whereOf(f, values);
    if (key) {
        // Both engines compare row values, and use the index on (started_ms, run_id) for it.
        where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
                 (upward ? QStringLiteral("(started_ms, run_id) > (?, ?)")
                         : QStringLiteral("(started_ms, run_id) < (?, ?)"));
        // The key's id goes through storedText so that it compares against the stored form.
        values << key->startedMs << storedText(key->runId);
    }
    // A negative skip counts as none.
    values << limit << std::max<qint64>(skip, 0);
    const QString order = upward ? QStringLiteral(" ORDER BY started_ms ASC, run_id ASC")
                                 : QStringLiteral(" ORDER BY started_ms DESC, run_id DESC");
    std::vector<RunRecord> runs =
        selectRuns(where + order + QStringLiteral(" LIMIT ? OFFSET ?"), values);
    if (upward)
        std::reverse(runs.begin(), runs.end()); // the list's order: newest first
    return runs;
}

std::vector<RunRecord> ResultsStore::selectRuns(const QString& tail,
                                                const QVariantList& values) const {
    QSqlQuery q(database());
    // The rows are read once, in order, so the driver need not keep the rows already read.
    q.setForwardOnly(true);
    if (!execStatement(
            q, QStringLiteral("SELECT ") + kRunColumns + QStringLiteral(" FROM runs") + tail,
            values))
        throw KtrError(QStringLiteral("Cannot search the results database %1: %2")
                           .arg(target_.text(), q.lastError().text().trimmed()));
    std::vector<RunRecord> runs;
    while (q.next())
        runs.push_back(runFrom(q));
    return runs;
}

qint64 ResultsStore::countRuns(const RunFilter& filter) const {
    QVariantList values;
    const QString where = whereOf(filter, values);
    QSqlQuery q(database());
    // count(*) gives one row when the statement succeeds, so a failed next means a failed
    // statement.
    if (!execStatement(q, QStringLiteral("SELECT count(*) FROM runs") + where, values) || !q.next())
        throw KtrError(QStringLiteral("Cannot search the results database %1: %2")
                           .arg(target_.text(), q.lastError().text().trimmed()));
    return q.value(0).toLongLong();
}

std::optional<RunRecord> ResultsStore::run(const QString& runId) const {
    QSqlQuery q(database());
    if (!execStatement(q,
                       QStringLiteral("SELECT ") + kRunColumns +
                           QStringLiteral(" FROM runs WHERE run_id = ?"),
                       {storedText(runId)}))
        throw KtrError(QStringLiteral("Cannot read the results database %1: %2")
                           .arg(target_.text(), q.lastError().text().trimmed()));
    // A missing run gives nullopt, not an error.
    if (!q.next())
        return std::nullopt;
    return runFrom(q);
}

ResultRows ResultsStore::rows(const QString& runId) const {
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!execStatement(q,
                       QStringLiteral("SELECT report_row, step, comment, lower_limit, reading,"
                                      " upper_limit, mark, reply, seconds, at_ms, step_cell FROM"
                                      " result_rows WHERE run_id = ? ORDER BY report_row"),
                       {storedText(runId)}))
        throw KtrError(QStringLiteral("Cannot read the results database %1: %2")
                           .arg(target_.text(), q.lastError().text().trimmed()));
    ResultRows rows;
    while (q.next()) {
        // The failed column is not read back; writeRun derives it from the row when it writes the
        // row.
        ResultRow r;
        r.reportRow = q.value(0).toInt();
        r.step = q.value(1).toInt();
        r.comment = readText(q.value(2).toString());
        r.lowerLimit = readText(q.value(3).toString());
        r.reading = readText(q.value(4).toString());
        r.upperLimit = readText(q.value(5).toString());
        r.mark = readText(q.value(6).toString());
        r.reply = readText(q.value(7).toString());
        r.seconds = q.value(8).toDouble();
        r.atMs = q.value(9).toLongLong();
        r.stepCell = readText(q.value(10).toString());
        rows.push_back(std::move(r));
    }
    return rows;
}

qint64 ResultsStore::countFailedRows(int step, qint64 fromMs, qint64 toMs) const {
    QSqlQuery q(database());
    // The search fits the partial index on (step, at_ms) of the failed rows; the span is half
    // open, as in whereOf.
    if (!execStatement(
            q,
            QStringLiteral("SELECT count(*) FROM result_rows"
                           " WHERE failed = 1 AND step = ? AND at_ms >= ? AND at_ms < ?"),
            {step, fromMs, toMs}) ||
        !q.next())
        throw KtrError(QStringLiteral("Cannot search the results database %1: %2")
                           .arg(target_.text(), q.lastError().text().trimmed()));
    return q.value(0).toLongLong();
}

QStringList ResultRow::reportCells() const {
    // Without a stepCell the step number is right-justified to two places: step 7 gives " 7", and
    // step 123 stays "123".
    return {stepCell.isEmpty() ? QString::number(step).rightJustified(2) : stepCell, comment, lowerLimit, reading, upperLimit,
            mark};
}

} // namespace ktr
