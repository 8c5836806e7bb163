#pragma once

#include "support/PgServer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

// Fresh results databases on both engines for one test program: SQLite files in a temporary
// folder, and databases on one throw-away PostgreSQL server started at the first need.
class ResultsEngines {
public:
    // Adds the "engine" column and a row per engine to the current test's data.
    static void addRows() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    // A new empty database of `engine` as a results target text, or an empty text after
    // QSKIP-worthy trouble (see skipReason()).
    QString freshTarget(const QString& engine) {
        if (engine == QLatin1String("sqlite"))
            return dir_.filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".sqlite"));
        if (!pg_)
            pg_ = std::make_unique<PgServer>();
        if (!pg_->available())
            return QString();
        return pg_->createDatabase();
    }
    QString skipReason() const {
        return pg_ && !pg_->available() ? pg_->whyNot()
                                        : QStringLiteral("no database could be made");
    }
    PgServer* server() { return pg_.get(); }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<PgServer> pg_;
};

// Writes `runs` runs into an empty results database by the database itself (one run at a time
// would take long on a server): ids "r10000" on, serial numbers "0" to "2" in turn, three runs to
// each start time from `firstStartedMs` on, a second apart. The list's order (newest first, ties
// by id) is then the order of the ids, the last one first. Returns the database's error, if any.
inline QString insertRuns(QSqlDatabase db, int runs, qint64 firstStartedMs) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("INSERT INTO stations VALUES ('station-1', 0)")) ||
        !q.exec(QStringLiteral(
                    "INSERT INTO runs (run_id, station, test_file, test_file_hash, unit,"
                    " serial_number, reporter, started_ms, ended_ms, verdict, reason,"
                    " program_version) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL"
                    " SELECT i + 1 FROM n WHERE i < %1) SELECT 'r' || CAST(10000 + i AS TEXT),"
                    " 'station-1', 't.tst', 'h', 'U', CAST(i % 3 AS TEXT), 'R',"
                    " %2 + (i / 3) * 1000, NULL, 'passed', '', '2.56' FROM n")
                    .arg(runs - 1)
                    .arg(firstStartedMs)))
        return q.lastError().text();
    return QString();
}

// The current test's engine and a fresh database of it; skips when PostgreSQL is not there.
#define FRESH_TARGET(engines, target)                                                         \
    QFETCH(QString, engine);                                                                   \
    const QString target = (engines).freshTarget(engine);                                      \
    if (target.isEmpty())                                                                      \
        QSKIP(qPrintable((engines).skipReason()));
