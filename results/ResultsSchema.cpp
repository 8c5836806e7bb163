#include "results/ResultsSchema.h"

#include "link/KtrError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace ktr {

namespace {

// One step of the schema: the statements that take a database of version `version` - 1 to
// `version`. The SQL is the same for SQLite and PostgreSQL.
struct Migration {
    int version;
    const char* const* statements;
};

// The first tables: stations, runs and their report rows. Times are milliseconds since
// 1970-01-01 UTC, so both engines compare and index them alike.
const char* const kVersion1[] = {
    "CREATE TABLE schema_version (version INTEGER NOT NULL)",
    "INSERT INTO schema_version (version) VALUES (0)",
    "CREATE TABLE stations (station TEXT PRIMARY KEY, first_seen_ms BIGINT NOT NULL)",
    "CREATE TABLE runs (run_id TEXT PRIMARY KEY,"
    " station TEXT NOT NULL REFERENCES stations (station),"
    " test_file TEXT NOT NULL, test_file_hash TEXT NOT NULL, unit TEXT NOT NULL,"
    " serial_number TEXT NOT NULL, reporter TEXT NOT NULL, started_ms BIGINT NOT NULL,"
    " ended_ms BIGINT, verdict TEXT NOT NULL, reason TEXT NOT NULL)",
    "CREATE TABLE result_rows (run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE,"
    " report_row INTEGER NOT NULL, step INTEGER NOT NULL, comment TEXT NOT NULL,"
    " lower_limit TEXT NOT NULL, reading TEXT NOT NULL, upper_limit TEXT NOT NULL,"
    " mark TEXT NOT NULL, reply TEXT NOT NULL, seconds DOUBLE PRECISION NOT NULL,"
    " at_ms BIGINT NOT NULL, step_cell TEXT NOT NULL, PRIMARY KEY (run_id, report_row))",
    nullptr};

// The program's version per run, a failed flag per row, and the indexes of the searches: the
// runs of a serial number (or unit), the runs of a time span, and the failed rows of a step over
// a time span (a partial index holds the failed rows only).
const char* const kVersion2[] = {
    "ALTER TABLE runs ADD COLUMN program_version TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE result_rows ADD COLUMN failed INTEGER NOT NULL DEFAULT 0",
    "UPDATE result_rows SET failed = 1 WHERE mark <> ''",
    "CREATE INDEX runs_by_serial ON runs (serial_number, started_ms)",
    "CREATE INDEX runs_by_unit ON runs (unit, started_ms)",
    "CREATE INDEX runs_by_start ON runs (started_ms)",
    "CREATE INDEX failed_rows_by_step ON result_rows (step, at_ms) WHERE failed = 1",
    nullptr};

// The list of runs, newest first, is read page by page after the last run shown: by start time
// and then id, which this index serves in that order.
const char* const kVersion3[] = {
    "DROP INDEX runs_by_start",
    "CREATE INDEX runs_by_start ON runs (started_ms, run_id)",
    nullptr};

const Migration kMigrations[] = {{1, kVersion1}, {2, kVersion2}, {3, kVersion3}};

[[noreturn]] void fail(const QString& where, const QString& what, const QSqlError& error) {
    throw KtrError(QStringLiteral("Results database %1: %2: %3").arg(where, what, error.text()));
}

void exec(QSqlDatabase& db, const QString& where, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        fail(where, QStringLiteral("cannot update its tables"), q.lastError());
}

bool isPostgres(const QSqlDatabase& db) {
    return db.driverName() == QLatin1String("QPSQL");
}

} // namespace

int ResultsSchema::version(QSqlDatabase& db) {
    if (!db.tables().contains(QStringLiteral("schema_version")))
        return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT max(version) FROM schema_version")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

void ResultsSchema::migrate(QSqlDatabase& db, const QString& where, int toVersion) {
    // The steps run under a lock, so that two stations opening a new database at the same time
    // do not both create the tables.
    exec(db, where, isPostgres(db) ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    try {
        if (isPostgres(db))
            exec(db, where, QStringLiteral("SELECT pg_advisory_xact_lock(7210521)"));
        const int found = version(db);
        if (found > kCurrentVersion)
            throw KtrError(
                QStringLiteral("Results database %1 has schema version %2, newer than this "
                               "program knows (%3). It is left as it is: use a newer program, "
                               "or choose another results database.")
                    .arg(where)
                    .arg(found)
                    .arg(kCurrentVersion));
        for (const Migration& m : kMigrations) {
            if (m.version <= found || m.version > toVersion)
                continue;
            for (const char* const* s = m.statements; *s; ++s)
                exec(db, where, QString::fromLatin1(*s));
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
            q.addBindValue(m.version);
            if (!q.exec())
                fail(where, QStringLiteral("cannot update its tables"), q.lastError());
        }
        exec(db, where, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

} // namespace ktr
